#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "fenucore/parser/ExpressionVisitor.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Parser {

using kvu::kvuStdString;

// Writes a syntax tree or a definition back as program text: a rendering
// of the tree, not a copy of the source (no layout, comments or
// parentheses; operators from their codes; internal function names as the
// tree holds them). A nesting budget cuts deep expressions short with
// "...": at budget 0 the guarded nodes (operators, selectors, element
// access, partial applications, queries) and argument lists are
// abbreviated; -1 is unlimited.
//
// Every visit replaces the text. Inside one visit the texts of the nodes
// are appended to one buffer in written order, so a tree of n nodes is
// written in time linear in its text, and children are entered through
// ogm::withStackSpace, so any depth of tree prints.
class SourceGeneratorExpressionVisitor : public DefaultExpressionVisitor_Full {
 public:
  explicit SourceGeneratorExpressionVisitor(int32_t depth) : depth_(depth) {}

  // A copy of the text of the node or definition visited last.
  kvuStdString text() const { return output_; }
  void setOutput(const kvuStdString& text) { output_ = text; }

  void visitExpressionImp(ExpressionImp& e) override;
  void visitBoolConstExp(BoolConstExp& e) override;
  void visitIntConstExp(IntConstExp& e) override;
  void visitFloatConstExp(FloatConstExp& e) override;
  void visitStringConstExp(StringConstExp& e) override;
  void visitNilConstExp(NilConstExp& e) override;
  void visitArgumentExp(ArgumentExp& e) override;
  void visitNameRefExp(NameRefExp& e) override;
  void visitSqlCommandDBExp(SqlCommandDBExp& e) override;
  void visitRecordExp(RecordExp& e) override;
  void visitListExp(ListExp& e) override;
  void visitArrayExp(ArrayExp& e) override;
  void visitTupleExp(TupleExp& e) override;
  void visitFunctionExp(FunctionExp& e) override;
  void visitApplicationExp(ApplicationExp& e) override;
  void visitPartialApplicationExp(PartialApplicationExp& e) override;
  void visitOperatorExp(OperatorExp& e) override;
  void visitUnaryOpExp(UnaryOpExp& e) override;
  void visitPostfixUnaryOpExp(PostfixUnaryOpExp& e) override;
  void visitBinaryOpExp(BinaryOpExp& e) override;
  void visitRecordSelectorExp(RecordSelectorExp& e) override;
  void visitRecordUpdateSelectorExp(RecordUpdateSelectorExp& e) override;
  void visitTupleUpdateSelectorExp(TupleUpdateSelectorExp& e) override;
  void visitSqlQueryDBExp(SqlQueryDBExp& e) override;

  void visitNameDefinition(NameDefinition& d) override;
  void visitTypedNameDefinition(TypedNameDefinition& d) override;
  void visitProgramDefinition(ProgramDefinition& d) override;
  void visitFunctionDefinition(FunctionDefinition& d) override;

 private:
  class Visit;

  // Appends the text of a child (nothing for an empty entry).
  void write(ExpressionImp* child);
  void write(NameDefinition& child);
  // The elements at one level less of budget, joined by ","; "..." at 0.
  void writeJoined(std::span<ExpressionImp* const> elements);
  void writeJoined(ExpressionImp* const* elements, int count);
  // Budget 0: "..." and false. Otherwise one level of budget is taken
  // until the matching leaveGuard.
  bool enterGuard();
  void leaveGuard() { ++depth_; }
  void writeTypeLine(const NameDefinition& d);
  void writeNameDefinition(NameDefinition& d);
  void writeBody(NameDefinition& d);
  void writeWhereBlock(NameDefinition& d);

  kvuStdString output_;
  int32_t depth_;
  int32_t nesting_ = 0;  // visits entered and not yet left
};

}  // namespace FENU_Parser
