/*
 * Builds expression and definition trees by hand, turns them back into source text and compares
 * the result with an exact string, down to spaces, tabs and semicolons. Expressions go through a
 * visitor that takes a depth budget, where -1 leaves the text uncut and small budgets replace
 * deeper parts with dots. Definitions add a type comment, a parameter list and an indented where
 * block around the expression text. A change to the layout of the generated text therefore has to
 * be repeated in the strings here.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fenucore/parser/SourceGenerator.h"
#include "fenucore/parser/SyntaxTreeTexts.h"
#include "fenucore/parser/tests/TreeMakers.h"
#include "fenucore/types/TypeTextParser.h"

namespace FENU_Parser {
namespace {

using namespace testing;

// A new visitor for each call means the whole budget is available at the root of e. The text can
// be read once accept has returned.
std::string sourceAt(ExpressionImp& e, int32_t depth) {
  SourceGeneratorExpressionVisitor generator(depth);
  e.accept(generator);
  return generator.text().str();
}

ExpressionImp* floatConst(double value) { return new FloatConstExp(value); }

// The SQL text is appended after construction through the list that sqlTexts() exposes. The typed
// flag decides whether the output starts with "typed sql query" or "sql query".
SqlQueryDBExp* sqlQuery(const char* text, bool typed) {
  auto* query = new SqlQueryDBExp({}, typed, at(1, 0));
  query->sqlTexts().push_back(text);
  return query;
}

// A null entry in places marks an argument left open and is printed as an underscore, so a, null,
// c gives f(a,_,c).
PartialApplicationExp* partial(ExpressionImp* function, std::vector<ExpressionImp*> places) {
  return makePartialApplication(function, places, at(1, 0));
}

// tree is a raw pointer that the test loop takes over and deletes, so a row can be used once and
// two rows must not share a tree.
struct ExpressionCase {
  const char* what;
  ExpressionImp* tree;
  int32_t depth;
  const char* text;
};

TEST(SourceGenerator, ExpressionTexts) {
  // A named string, so that the view handed to NameRefExp refers to something that stays alive
  // until the loop is done.
  const kvuStdString nullName = kvuStdString::nullString();
  // The budget drops by one per level. With 2, f has 2, g has 1 and h has 0, so h keeps its name
  // but its arguments become dots: f(g(h(...))). With 1, the outer + is printed, its left operand
  // a * b is at 0 and turns into dots, and c stays because names are not cut. An empty list at 0
  // still prints as [...]. In strings, a quote gets a backslash and a newline becomes the octal
  // \012.
  const ExpressionCase cases[] = {
      // No parentheses: the grouping is not kept.
      {"grouping", binary('*', binary('+', nameRef("a"), nameRef("b")), nameRef("c")), -1, "a + b * c"},
      {"word operator", binary('a', nameRef("x"), nameRef("y")), -1, "x && y"},
      {"comparison", binary('=', nameRef("a"), nameRef("b")), -1, "a == b"},
      {"not equal", binary('N', nameRef("a"), nameRef("b")), -1, "a != b"},
      {"float 1.0", floatConst(1.0), -1, "1"},
      {"float 0.1", floatConst(0.1), -1, "0.1"},
      {"float 1e20", floatConst(1e20), -1, "1e+20"},
      {"int", intConst(-42), -1, "-42"},
      {"bool", new BoolConstExp(false), -1, "false"},
      {"nil", new NilConstExp(), -1, "nil"},
      {"string", stringConst("it's\n"), -1, "'it\\'s\\012'"},
      {"argument", new ArgumentExp(3), -1, "_a3"},
      {"null name", new NameRefExp(nullName.view(), at(1, 0)), -1, "Null"},
      {"qualified name", qualifiedRef("L", "x"), -1, "L::x"},
      {"if then else", ifThenElse(nameRef("c"), nameRef("a"), nameRef("b")), -1, "?(c,a,b)"},
      {"switch", switchOf(nameRef("s"), {intConst(1)}, {intConst(2)}), -1, "::(s,[1],[2])"},
      {"element access", call("__get_element__", {nameRef("a"), nameRef("i")}), -1, "(a)[i]"},
      {"operator function", call("__operator_bin_+", {nameRef("a"), nameRef("b")}), -1, "__operator_bin_+(a,b)"},
      {"qualified call", qualifiedCall("L", "f", {intConst(1), intConst(2)}), -1, "L::f(1,2)"},
      {"application", application(nameRef("g"), {intConst(1), intConst(2)}), -1, "g(1,2)"},
      {"partial application", partial(nameRef("f"), {nameRef("a"), nullptr, nameRef("c")}), -1, "f(a,_,c)"},
      {"unary", operatorNode<UnaryOpExp>('-', {nameRef("x")}), -1, "- x"},
      {"postfix", operatorNode<PostfixUnaryOpExp>('!', {nameRef("x")}), -1, "x!"},
      {"list", listOf({intConst(1), intConst(2)}), -1, "[1,2]"},
      {"array", listOf<ArrayExp>({intConst(1), intConst(2)}), -1, "[#1,2#]"},
      {"tuple", listOf<TupleExp>({intConst(1), stringConst("a")}), -1, "{#1,'a'#}"},
      {"record fields in name order", recordOf({{"b", intConst(1)}, {"a", intConst(2)}}), -1, "{a:2,b:1}"},
      {"record selector", new RecordSelectorExp(nameRef("x"), kvuStdString("f"), at(1, 0)), -1, "x$f"},
      {"record update", new RecordUpdateSelectorExp(nameRef("x"), {"a", "b"}, nameRef("v"), at(1, 0)), -1,
       "x^a^b(v)"},
      {"tuple update", new TupleUpdateSelectorExp(nameRef("t"), {1, 2}, nameRef("v"), at(1, 0)), -1, "t^1^2(v)"},
      {"query", sqlQuery("SELECT a FROM t", false), -1, "sql query {SELECT a FROM t}"},
      {"typed query", sqlQuery("SELECT a FROM t", true), -1, "typed sql query {SELECT a FROM t}"},
      {"query with embedded expression",
       new SqlFenuQueryDBExp({"SELECT a FROM t WHERE b = ", ""}, {nameRef("x")}, {}, true, at(1, 0)), -1,
       "typed sql query {SELECT a FROM t WHERE b = }"},
      {"command", new SqlCommandDBExp("DELETE FROM t"), -1, "sql_command {DELETE FROM t}"},
      {"node without a text", new ClosureExp(0, nullptr, at(1, 0)), -1, "[ERROR! No visitor defined!]"},
      // Budgets: argument lists and guarded nodes are cut, names and
      // constants stay.
      {"budget 2", call("f", {call("g", {call("h", {call("k", {nameRef("x")})})})}), 2, "f(g(h(...)))"},
      {"budget 1 empty call", call("f", {}), 1, "f()"},
      {"budget 0 call", call("f", {intConst(1)}), 0, "f(...)"},
      {"budget 0 empty list", listOf({}), 0, "[...]"},
      {"budget 0 record", recordOf({{"a", intConst(1)}}), 0, "{...}"},
      {"budget 0 binary", binary('+', intConst(1), intConst(2)), 0, "..."},
      {"budget 0 constant", intConst(7), 0, "7"},
      {"budget 0 name", nameRef("x"), 0, "x"},
      {"budget 1 binary", binary('+', binary('*', nameRef("a"), nameRef("b")), nameRef("c")), 1, "... + c"},
      {"budget 1 element access", call("__get_element__", {call("f", {nameRef("a")}), nameRef("i")}), 1,
       "(f(...))[i]"},
  };
  for (const ExpressionCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Frees the tree at the end of each round. The check below does not stop the test on failure,
    // so the trees of later rows are still reached and freed.
    std::unique_ptr<ExpressionImp> tree(c.tree);
    EXPECT_EQ(sourceAt(*tree, c.depth), c.text);
  }
}

TEST(SourceGenerator, ShortTextCutsBelowTwoLevels) {
  std::unique_ptr<ExpressionImp> deep(call("f", {call("g", {call("h", {call("k", {nameRef("x")})})})}));
  std::unique_ptr<ExpressionImp> flat(binary('+', nameRef("a"), intConst(1)));
  // The short form gives the same text as a budget of 2 in the table above, while the full form
  // keeps k(x). A tree as shallow as flat comes out the same in both.
  EXPECT_EQ(expressionSourceTextShort(*deep).str(), "f(g(h(...)))");
  EXPECT_EQ(expressionSourceText(*deep).str(), "f(g(h(k(x))))");
  EXPECT_EQ(expressionSourceTextShort(*flat).str(), expressionSourceText(*flat).str());
}

TEST(SourceGenerator, EveryVisitReplacesTheText) {
  std::unique_ptr<ExpressionImp> first(binary('+', nameRef("a"), nameRef("b")));
  std::unique_ptr<ExpressionImp> second(nameRef("c"));
  SourceGeneratorExpressionVisitor generator(-1);
  // One visitor is used twice on purpose: the second accept must leave "c" alone and not append it
  // to "a + b".
  first->accept(generator);
  second->accept(generator);
  EXPECT_EQ(generator.text().str(), "c");
  generator.setOutput("set");
  EXPECT_EQ(generator.text().str(), "set");
}

TEST(SourceGenerator, Definitions) {
  ModuleNameContext module;
  FunctionDefinition* noParameters = function(module, "f", {}, intConst(1));
  // Definitions that get no setType call, such as g and h, print "Undefined" in their type line.
  setType(*noParameters, "Int");
  FunctionDefinition* twoParameters = function(module, "g", {"a", "b"}, binary('+', nameRef("a"), nameRef("b")));
  // Placed by position, not by name.
  FunctionDefinition* reversed = function(module, "h", {"b", "a"}, nameRef("a"));
  NamedExpDefinition* named = namedExp(module, "n", intConst(2));
  setType(*named, "Int");
  // A null body is allowed and prints as *** UNDEFINED ***, still followed by the semicolon.
  NamedExpDefinition* undefined = namedExp(module, "u", nullptr);
  BinaryFunctionDefinition binaryFunction("bf", DataType(FENU_DataTypes::ParseDataType("( Int -> Int )")), "help");
  ProgramDefinition program("main.fenu");
  program.setBody(call("f", {}));
  setType(program, "Int");

  EXPECT_EQ(definitionSourceText(*noParameters).str(), "// Type: Int\nf() = 1;");
  EXPECT_EQ(definitionSourceText(*twoParameters).str(), "// Type: Undefined\ng( a, b ) = a + b;");
  EXPECT_EQ(definitionSourceText(*reversed).str(), "// Type: Undefined\nh( b, a ) = a;");
  EXPECT_EQ(definitionSourceText(*named).str(), "// Type: Int\nn = 2;");
  EXPECT_EQ(definitionSourceText(*undefined).str(), "// Type: Undefined\nu = *** UNDEFINED ***;");
  // A definition of no typed class has no type line.
  EXPECT_EQ(definitionSourceText(binaryFunction).str(), "bf = *** UNDEFINED ***;");
  // A program prints just its body after the type line, with no name, equals sign or closing
  // semicolon.
  EXPECT_EQ(definitionSourceText(program).str(), "// Type: Int\nf()");
}

// Makes a named expression that is listed under "// Public", whereas those made with namedExp come
// out under "// Private". The link is set in both directions: the definition gets its parent
// context and the context gets the definition.
NamedExpDefinition* publicNamedExp(NameContext& into, const char* name, ExpressionImp* body, const char* type) {
  auto* definition = new NamedExpDefinition(name, at(1, 0));
  definition->setBody(body);
  setType(*definition, type);
  definition->setParentContext(&into);
  into.addDefinition(definition);
  return definition;
}

TEST(SourceGenerator, WhereBlocks) {
  NamedExpDefinition single("y", at(1, 0));
  single.setBody(nameRef("x"));
  publicNamedExp(*single.localContext(), "x", intConst(1), "Int");
  // With a where block, the semicolon moves from the end of the body to after the closing brace,
  // and that brace is indented like the block's contents.
  EXPECT_EQ(definitionSourceText(single).str(),
            "// Type: Undefined\ny = x\nwhere {\n\t// Public\n\t// Type: Int\n\tx = 1;\n\t};");

  // Private before public, names ascending in each; a where block inside a
  // where block is indented once more.
  ModuleNameContext module;
  FunctionDefinition* f = function(module, "f", {"p"}, nameRef("b"));
  // The type is parsed and printed anew, so the spaces inside the parentheses are gone in the
  // expected text.
  setType(*f, "( Int -> Int )");
  NameContext& local = *f->localContext();
  // b is added before a, so the expected order a, b shows sorting by name and not by insertion.
  NamedExpDefinition* b = namedExp(local, "b", nameRef("c"));
  setType(*b, "Int");
  publicNamedExp(*b->localContext(), "c", intConst(3), "Int");
  setType(*namedExp(local, "a", intConst(1)), "Int");
  // A function made this way is listed as public without further setup, so h follows the private a
  // and b under its own heading.
  function(local, "h", {}, nameRef("p"));
  EXPECT_EQ(definitionSourceText(*f).str(),
            "// Type: (Int -> Int)\n"
            "f( p ) = b\n"
            "where {\n"
            "\t// Private\n"
            "\t// Type: Int\n"
            "\ta = 1;\n"
            "\t// Type: Int\n"
            "\tb = c\n"
            "\twhere {\n"
            "\t\t// Public\n"
            "\t\t// Type: Int\n"
            "\t\tc = 3;\n"
            "\t\t};\n"
            "\t// Public\n"
            "\t// Type: Undefined\n"
            "\th() = p;\n"
            "\t};");
}

}  // namespace
}  // namespace FENU_Parser
