/*
 * Builds definitions by hand, without parsing a program, and checks what they answer: parameters
 * and arity, local definitions, query bodies, type flags, help texts and library aliases. Helper
 * functions put children into a definition's localContext(), and the definition on top owns what
 * hangs below it, so a test deletes or leaves only that one. A library behind an alias is shared
 * instead and lives until its last holder goes.
 */
#include <gtest/gtest.h>

#include <memory>

#include "fenucore/parser/tests/TreeMakers.h"
#include "fenucore/types/TypeTextParser.h"

namespace FENU_Parser {
namespace {

using namespace testing;

// The names x, y, x give two map entries and arity 2: the second x neither adds an entry nor moves
// the first one from index 1 to 3. Indexes count from 1.
TEST(NameDefinitions, FunctionParametersAreEnteredWithTheirPositions) {
  FunctionDefinition f("f", {"x", "y", "x"}, at(2, 4));
  const ParameterMap* parameters = f.localContext()->parameters();
  ASSERT_NE(parameters, nullptr);
  ASSERT_EQ(parameters->size(), 2u);  // the repeated x is entered once
  EXPECT_EQ(f.localContext()->arity(), 2);
  for (auto [name, index] : {std::pair{"x", 1}, std::pair{"y", 2}}) {
    SCOPED_TRACE(name);
    ParameterDefinition* p = parameters->at(name);
    EXPECT_EQ(p->index(), index);
    EXPECT_TRUE(p->isParameter());
    EXPECT_EQ(p->line(), 2);
    // A parameter's body is a node that refers to the argument by the same index.
    auto* argument = dynamic_cast<ArgumentExp*>(p->body());
    ASSERT_NE(argument, nullptr);
    EXPECT_EQ(argument->index(), index);
  }
  EXPECT_FALSE(f.isParameter());
  EXPECT_TRUE(f.isFunction());
  EXPECT_FALSE(f.isNamedExpression());
  // A named expression has no parameter list at all and answers -1, which keeps it apart from a
  // function with an empty list.
  EXPECT_EQ(NamedExpDefinition("n", at(1, 0)).localContext()->arity(), -1);
}

TEST(NameDefinitions, LocalDefinitionsOfFunctions) {
  FunctionDefinition plain("f", {"x"}, at(1, 0));
  EXPECT_FALSE(plain.hasLocalDefinitions());  // parameters do not count

  FunctionDefinition withWhere("g", {}, at(1, 0));
  namedExp(*withWhere.localContext(), "n", intConst(1));
  EXPECT_TRUE(withWhere.hasLocalDefinitions());

  ProgramDefinition program("p.fenu");
  function(*program.localContext(), "f", {}, intConst(1));
  EXPECT_FALSE(program.hasLocalDefinitions());  // only the function family answers
}

// Both bodies are built on the same definition, so q.body() has to be fetched again after the
// second call.
TEST(NameDefinitions, QueryBodyIsPlainForOneTextAndFenuWithEmbeddedExpressions) {
  QueryDefinition q("q", {"a", "b"}, at(1, 0));
  q.buildQueryBody({"SELECT * FROM t WHERE x = :b"}, {}, true, at(5, 2));
  auto* plain = dynamic_cast<SqlQueryDBExp*>(q.body());
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(dynamic_cast<SqlFenuQueryDBExp*>(q.body()), nullptr);
  EXPECT_EQ(plain->sqlText().str(), "SELECT * FROM t WHERE x = :b");
  // Both parameters of the query are listed, in their order, although the text uses only :b.
  EXPECT_EQ(plain->parameterNames(), (std::vector<kvuStdString>{"a", "b"}));
  EXPECT_TRUE(plain->isTyped());
  EXPECT_EQ(plain->sourcePosition()->line, 5);

  NameRefExp* embedded = nameRef("limit");
  // One expression between two texts: the second text is empty because nothing follows the
  // expression.
  q.buildQueryBody({"SELECT * FROM t LIMIT ", ""}, {embedded}, false, at(5, 2));
  auto* fenu = dynamic_cast<SqlFenuQueryDBExp*>(q.body());
  ASSERT_NE(fenu, nullptr);
  EXPECT_EQ(fenu->sqlTexts().size(), 2u);
  ASSERT_EQ(fenu->embeddedExpressions().size(), 1u);
  EXPECT_EQ(fenu->embeddedExpressions()[0].expression, embedded);
  EXPECT_TRUE(fenu->embeddedExpressions()[0].texts.empty());
  EXPECT_EQ(fenu->embeddedExpressions()[0].number, 0);
  EXPECT_TRUE(q.isQuery());
}

TEST(NameDefinitions, TypeFlagsAndHelpTexts) {
  DataType type(FENU_DataTypes::ParseDataType("( Int -> String )"));
  NamedExpDefinition named("n", at(1, 0));
  ParameterDefinition parameter("x", 1, at(1, 0));
  BinaryFunctionDefinition binary("b", type, "Converts.");
  auto target = std::make_shared<LibraryDefinition>("lib", at(1, 0));
  ExtLibraryDef alias("L", target, at(1, 0));
  EXPECT_EQ(named.typeFlags(), 0);
  EXPECT_EQ(parameter.typeFlags(), 2);
  EXPECT_EQ(binary.typeFlags(), 1);
  EXPECT_EQ(alias.typeFlags(), 1);
  // Neither a binary function nor an alias takes on the set value: both still answer 1.
  binary.setTypeFlags(11);
  alias.setTypeFlags(11);
  EXPECT_EQ(binary.typeFlags(), 1);
  EXPECT_EQ(alias.typeFlags(), 1);

  EXPECT_STREQ(binary.helpText(), "Converts.");
  EXPECT_EQ(binary.dataType()->GetText().str(), "(Int -> String)");
  named.setComment("A documented name.");
  // A comment on a named expression is kept but does not become its help text, unlike the text
  // given to the binary function.
  EXPECT_STREQ(named.helpText(), "");
  EXPECT_EQ(named.comment().str(), "A documented name.");
  EXPECT_EQ(target->versionText().str(), "");
  EXPECT_EQ(BinaryLibraryDefinition("bin", at(1, 0)).versionText().str(), "");
}

TEST(NameDefinitions, LibraryAliasForwardsToItsTargetAndKeepsItAlive) {
  auto target = std::make_shared<LibraryDefinition>("lib", at(1, 0));
  target->dataType().assign(FENU_DataTypes::ParseDataType("Int"));
  function(*target->localContext(), "h", {}, intConst(1));
  // The weak pointer observes the library without holding it, so after target.reset() the alias is
  // its only owner.
  std::weak_ptr<LocalNameDefinition> watch = target;
  {
    ExtLibraryDef alias("L", target, at(1, 0));
    target.reset();
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(alias.localContext(), watch.lock()->localContext());
    EXPECT_EQ(alias.body(), nullptr);
    EXPECT_EQ(alias.dataType()->GetText().str(), "Int");
    EXPECT_NE(alias.localContext()->findExported("h"), nullptr);
  }
  EXPECT_TRUE(watch.expired());
  EXPECT_THROW(ExtLibraryDef("L", nullptr, at(1, 0)), std::invalid_argument);
}

TEST(NameDefinitions, DeletingTheTopDefinitionFreesTheTree) {
  // Leaks would show under the address sanitizer.
  auto* program = new ProgramDefinition("p.fenu");
  // The tree mixes functions, a named expression, calls and a query with an embedded expression,
  // so deletion passes through each of these kinds.
  FunctionDefinition* f = function(*program->localContext(), "f", {"x"}, binary('+', nameRef("x"), intConst(1)));
  namedExp(*f->localContext(), "n", call("g", {nameRef("x")}));
  function<QueryDefinition>(*program->localContext(), "q", {}, nullptr)->buildQueryBody({"SELECT "}, {nameRef("e")},
                                                                                       false, at(1, 0));
  program->setBody(call("f", {intConst(2)}));
  delete program;
}

}  // namespace
}  // namespace FENU_Parser
