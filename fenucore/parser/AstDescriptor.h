#pragma once

#include <cstdint>
#include <string>
#include <span>
#include <vector>

#include "fenucore/parser/ExpressionVisitor.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Parser {

using kvu::kvuStdString;

// Describes a definition's tree as indented lines, one per node: the
// binding of every name reference, the tail-call marks, and the
// definitions of local contexts. A level of nesting is indented by ":   ";
// definitions carry " : #" and a hexadecimal identifier of the object, by
// which the binding notes name them. Children are entered through
// ogm::withStackSpace, so any depth of tree is described.
class AstDescriptorExpressionVisitor : public DefaultExpressionVisitor_Full {
 public:
  // The lines joined with "\n" (none after the last).
  kvuStdString text() const;
  const std::vector<kvuStdString>& lines() const { return lines_; }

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
  // indentation(level) + "[" + label + "] " + text
  void nodeLine(const char* label, const kvuStdString& text);
  // The node line + " : #" + the definition's identifier.
  void markedLine(const char* label, const kvuStdString& text, const NameDefinition& d);
  // One level deeper: "--- " + text + " ---" and "[" + text + "] ".
  void noteLine(const kvuStdString& text);
  void childLine(const kvuStdString& text);
  void bindingNote(const NameDefinition* definition);
  // The child (nothing for an empty entry) at the given number of levels
  // below the current one.
  void describe(ExpressionImp* child, int32_t levels = 1);
  void describe(NameDefinition& child);
  void describeAll(std::span<ExpressionImp* const> children);
  void bodySection(NameDefinition& d);
  kvuStdString indentation(int32_t level);

  int32_t level_ = 0;
  std::vector<kvuStdString> lines_;
  // The indentation of the deepest level met so far; shallower levels are
  // its prefixes.
  std::string indentation_;
};

}  // namespace FENU_Parser
