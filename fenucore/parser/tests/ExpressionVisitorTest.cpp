/*
 * Sends expression nodes and definitions through accept() and compares what small recording
 * visitors have received. Each visitor overrides a few operations of
 * DefaultExpressionVisitor_Full; a class without an override must come, through the defaults, to
 * the operation of its base. Going down into a tree is a separate step: it happens where an
 * override of visitCompositeExp calls visitSubExpressions. The records are compared as whole
 * vectors, so a wrong order, a repeated visit or an extra one fails too.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fenucore/parser/tests/TreeMakers.h"
#include "fenucore/types/TypeTextParser.h"

namespace FENU_Parser {
namespace {

using namespace testing;

// Records which operation received what.
class RecordingVisitor : public DefaultExpressionVisitor_Full {
 public:
  void visitTernaryOpExp(TernaryOpExp&) override { seen.push_back("ternary"); }
  void visitFunctionDefinition(FunctionDefinition&) override { seen.push_back("function"); }
  void visitSqlQueryDBExp(SqlQueryDBExp&) override { seen.push_back("query"); }
  std::vector<std::string> seen;
};

// The visitor has no operation for any of the three classes used here. The switch has to arrive as
// a ternary operator, the lambda as a function definition and the query with embedded expressions
// as a plain SQL query, each once.
TEST(ExpressionVisitor, ClassesWithoutAnOperationFallBackToTheirBase) {
  std::unique_ptr<SwitchExp> switchNode(switchOf(nameRef("s"), {intConst(1)}, {intConst(2)}));
  LambdaFunctionDefinition lambda("__lambda1", {"x"}, at(1, 0));
  std::unique_ptr<SqlFenuQueryDBExp> fenuQuery(
      new SqlFenuQueryDBExp({"SELECT ", ""}, {nameRef("x")}, {}, false, at(1, 0)));
  RecordingVisitor visitor;
  switchNode->accept(visitor);
  lambda.accept(visitor);
  fenuQuery->accept(visitor);
  EXPECT_EQ(visitor.seen, (std::vector<std::string>{"ternary", "function", "query"}));
}

// Overrides one root only; the defaults bring every class to it.
class DefinitionRootVisitor : public DefaultExpressionVisitor_Full {
 public:
  void visitNameDefinition(NameDefinition& d) override { names.push_back(d.name().str()); }
  std::vector<std::string> names;
};

class OperatorRootVisitor : public DefaultExpressionVisitor_Full {
 public:
  void visitOperatorExp(OperatorExp& e) override { operators.push_back(e.op()); }
  std::vector<char> operators;
};

TEST(ExpressionVisitor, OneOverriddenRootReceivesEveryDerivedClass) {
  auto library = std::make_shared<LibraryDefinition>("lib", at(1, 0));
  DataType type(FENU_DataTypes::ParseDataType("( Int -> Int )"));
  std::vector<std::unique_ptr<NameDefinition>> definitions;
  definitions.emplace_back(new BinaryFunctionDefinition("binary", type, "help"));
  definitions.emplace_back(new ExtLibraryDef("alias", library, at(1, 0)));
  definitions.emplace_back(new ParameterDefinition("parameter", 1, at(1, 0)));
  definitions.emplace_back(new SystemFunctionNameDefinition("system", type));
  definitions.emplace_back(new LocalNameDefinition("local", at(1, 0)));
  // The name recorded for this one is "Program", not the text given to the constructor.
  definitions.emplace_back(new ProgramDefinition("main.fenu"));
  definitions.emplace_back(new NamedExpDefinition("named", at(1, 0)));
  definitions.emplace_back(new LibraryDefinition("library", at(1, 0)));
  definitions.emplace_back(new BinaryLibraryDefinition("binaryLibrary", at(1, 0)));
  definitions.emplace_back(new FunctionDefinition("function", {}, at(1, 0)));
  definitions.emplace_back(new LambdaFunctionDefinition("lambda", {}, at(1, 0)));
  definitions.emplace_back(new QueryDefinition("query", {}, at(1, 0)));
  definitions.emplace_back(new TransactionDefinition("transaction", {}, at(1, 0)));
  DefinitionRootVisitor definitionVisitor;
  for (auto& d : definitions) d->accept(definitionVisitor);
  EXPECT_EQ(definitionVisitor.names,
            (std::vector<std::string>{"binary", "alias", "parameter", "system", "local", "Program", "named", "library",
                                      "binaryLibrary", "function", "lambda", "query", "transaction"}));

  std::vector<std::unique_ptr<ExpressionImp>> nodes;
  nodes.emplace_back(operatorNode<UnaryOpExp>('-', {intConst(1)}));
  nodes.emplace_back(operatorNode<PostfixUnaryOpExp>('!', {intConst(1)}));
  nodes.emplace_back(binary('+', intConst(1), intConst(2)));
  nodes.emplace_back(ifThenElse(nameRef("c"), intConst(1), intConst(2)));
  nodes.emplace_back(switchOf(nameRef("s"), {}, {}));
  nodes.emplace_back(new RecordSelectorExp(nameRef("r"), kvuStdString("f"), at(1, 0)));
  nodes.emplace_back(new RecordUpdateSelectorExp(nameRef("r"), {"f"}, intConst(1), at(1, 0)));
  nodes.emplace_back(new TupleUpdateSelectorExp(nameRef("t"), {1}, intConst(1), at(1, 0)));
  nodes.emplace_back(call("f", {}));  // not an operator
  OperatorRootVisitor operatorVisitor;
  for (auto& n : nodes) n->accept(operatorVisitor);
  // Nine nodes give eight entries, because the call at the end does not reach visitOperatorExp. An
  // if answers '?' and a switch '@'; the three selectors have no operator character and answer 0.
  EXPECT_EQ(operatorVisitor.operators, (std::vector<char>{'-', '!', '+', '?', '@', 0, 0, 0}));
}

// Walks whole trees, recording the names it meets.
class NameCollector : public DefaultExpressionVisitor_Full {
 public:
  void visitCompositeExp(CompositeExp& e) override { e.visitSubExpressions(*this); }
  void visitNameRefExp(NameRefExp& e) override { names.push_back(e.name().str()); }
  std::vector<std::string> names;
};

// The walk follows the entries: the closure's null is skipped, and the record gives c before d
// because its fields are visited as written, z before y. From the query comes its parameter p but
// not the name "embedded", so a visitor that needs the embedded expressions has to fetch them
// itself.
TEST(ExpressionVisitor, SubExpressionWalksSkipEmptyEntriesAndEmbeddedQueryExpressions) {
  ExpressionImp* arguments[] = {nameRef("a"), nullptr, nameRef("b")};
  std::unique_ptr<ExpressionImp> tree(listOf(
      {new ClosureExp(3, arguments, at(1, 0)), recordOf({{"z", nameRef("c")}, {"y", nameRef("d")}}),
       listOf<ArrayExp>({nameRef("e")}),
       new SqlFenuQueryDBExp({"SELECT ", " FROM t"}, {nameRef("embedded")}, {"p"}, false, at(1, 0))}));
  NameCollector collector;
  tree->accept(collector);
  EXPECT_EQ(collector.names, (std::vector<std::string>{"a", "b", "c", "d", "e", "p"}));

  NameCollector shallow;
  // The qualified call bypasses the override in NameCollector and runs the default operation
  // itself. The cast is needed because the tree is held as an ExpressionImp.
  shallow.DefaultExpressionVisitor_Full::visitCompositeExp(*static_cast<CompositeExp*>(tree.get()));
  EXPECT_TRUE(shallow.names.empty());  // the default does not descend
}

}  // namespace
}  // namespace FENU_Parser
