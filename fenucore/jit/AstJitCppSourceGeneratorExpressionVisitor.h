#pragma once

// The C++ text of one Fenu function definition of the syntax tree, written
// against the JIT runtime (JitMapping.h): text() holds the text of the node
// visited last, problems() what could not be translated. A function with
// problems is left to the interpreter; nothing here throws for a node it
// cannot translate.
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "fenucore/parser/ExpressionVisitor.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Parser {

// The four rows of the syntax tree's names: the value types.
const std::map<kvu::kvuStdString, kvu::kvuStdString>& astCppNames();
// The C++ name of name in astCppNames, or name itself.
kvu::kvuStdString astCppName(const kvu::kvuStdString& name);

class AstJitCppSourceGeneratorExpressionVisitor : public DefaultExpressionVisitor_Full {
 public:
  AstJitCppSourceGeneratorExpressionVisitor();

  const kvu::kvuStdString& text() const noexcept { return text_; }
  const std::vector<kvu::kvuStdString>& problems() const noexcept { return problems_; }

  // A function chosen for this run: its C++ name, "_fenufn_" + its name, or
  // with "_2", "_3" ... when another chosen function has that name. Calls
  // of it and its own header use that name. Held by this generator only:
  // another run (another program) has its own.
  const kvu::kvuStdString& chooseFunction(const NameDefinition& definition);
  // The C++ name of a chosen function; null for another definition.
  const kvu::kvuStdString* chosenName(const NameDefinition* definition) const;

  // The body's text, or "*** UNDEFINED ***" for a definition without one.
  kvu::kvuStdString bodyText(const NameDefinition& definition);
  // The texts of the arguments joined by ","; the problems of each are
  // this generator's too.
  kvu::kvuStdString argumentsText(const CompositeExp& call);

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
  struct ChosenNames {
    std::map<const NameDefinition*, kvu::kvuStdString> byDefinition;
    std::set<kvu::kvuStdString> used;
  };
  // A generator for the arguments of a call, sharing the chosen names.
  explicit AstJitCppSourceGeneratorExpressionVisitor(std::shared_ptr<ChosenNames> names);

  void addProblem(const kvu::kvuStdString& problem) { problems_.push_back(problem); }
  void visit(ExpressionImp& e);
  // The text of operand i of the operator node.
  kvu::kvuStdString operandText(OperatorExp& e, int i);
  kvu::kvuStdString functionName(const kvu::kvuStdString& name, const NameDefinition* definition) const;

  kvu::kvuStdString text_;
  std::vector<kvu::kvuStdString> problems_;
  std::shared_ptr<ChosenNames> names_;
};

}  // namespace FENU_Parser
