/*
 * Checks the indented text that describes a syntax tree: a node has a line of its own and its
 * children follow one step deeper, marked by ":   ". Trees are built by hand, and where a test
 * needs bindings it calls bindNames or sets the definition itself before asking for the text.
 * Definitions are described through astDescriptionText, single expressions through described. Both
 * results pass through masked, so the expected lines can show which reference belongs to which
 * definition without knowing the real identifiers.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "fenucore/parser/AstDescriptor.h"
#include "fenucore/parser/SyntaxTreeTexts.h"
#include "fenucore/parser/tests/TestParserEngine.h"
#include "fenucore/parser/tests/TreeMakers.h"
#include "fenucore/types/TypeTextParser.h"

namespace FENU_Parser {
namespace {

using namespace testing;

// Every "#" + hexadecimal identifier becomes #H1, #H2, ... in order of
// first appearance.
std::string masked(const std::string& text) {
  static const std::regex identifier("#[0-9a-f]+");
  std::map<std::string, std::string> names;
  std::string out;
  auto last = text.cbegin();
  // The search runs over the untouched input while the result grows in out, so an inserted #H1 is
  // never matched again. last marks the end of the previous match; the text from there to the next
  // match is copied unchanged.
  for (std::sregex_iterator it(text.begin(), text.end(), identifier), end; it != end; ++it) {
    out.append(last, (*it)[0].first);
    // The number is computed before the insertion, so the first identifier finds an empty map and
    // gets 1. For an identifier seen before, try_emplace ignores the new name and returns the old
    // entry: #a1 #b2 #a1 becomes #H1 #H2 #H1.
    auto [entry, added] = names.try_emplace(it->str(), "#H" + std::to_string(names.size() + 1));
    out += entry->second;
    last = (*it)[0].second;
  }
  out.append(last, text.cend());
  return out;
}

// The line break goes before every line but the first, so a comparison with the result also
// demands that the description does not end in one.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i > 0 ? "\n" : "") + lines[i];
  return text;
}

std::string described(ExpressionImp& e) {
  AstDescriptorExpressionVisitor descriptor;
  e.accept(descriptor);
  return masked(descriptor.text().str());
}

// A reference and its definition must show the same identifier: f in the body is bound to #H2, and
// the definition of f carries #H2 too. A parameter is shown by position and name instead, here 1
// and x.
TEST(AstDescriptor, WorkedExample) {
  ProgramDefinition program("prog.fenu");
  setType(program, "Int");
  program.setBody(call("f", {intConst(2)}));
  FunctionDefinition* f = function(*program.localContext(), "f", {"x"}, binary('+', nameRef("x"), intConst(1)));
  setType(*f, "( Int -> Int )");
  program.bindNames();
  program.detectTailCalls();

  EXPECT_EQ(masked(astDescriptionText(program).str()), joined({
                                                           "[ProgramDefinition] Program : Int : #H1",
                                                           ":   [FunctionExp] f",
                                                           ":   :   --- Bound to: NameDefinition [#H2] ---",
                                                           ":   :   [IntConstExp] 2",
                                                           ":   --- public definitions ---",
                                                           ":   [FunctionDefinition] f( x ) : (Int -> Int) : #H2",
                                                           ":   :   [BinaryOpExp] +",
                                                           ":   :   :   [NameRefExp] x",
                                                           ":   :   :   :   --- Bound to: ParameterDefinition :: 1 :: x ---",
                                                           ":   :   :   [IntConstExp] 1",
                                                           ":   --- end definitions ---",
                                                       }));
}

// No types are set, so the header lines read Undefined. #H3 first appears at the call of g inside
// f and again at the definition of g, which ties the two together.
TEST(AstDescriptor, TailCallNote) {
  ProgramDefinition program("prog.fenu");
  program.setBody(call("f", {intConst(2)}));
  function(*program.localContext(), "f", {"x"}, call("g", {nameRef("x")}));
  function(*program.localContext(), "g", {"y"}, nameRef("y"));
  program.bindNames();
  program.detectTailCalls();
  // The comparison stops before the body of g. If that line were absent, find would return npos
  // and substr would yield the whole text instead of throwing.
  const std::string text = masked(astDescriptionText(program).str());
  // The call in the program body is not a tail call; the one in f is.
  EXPECT_EQ(text.substr(0, text.find("\n:   :   [NameRefExp] y")),
            joined({
                "[ProgramDefinition] Program : Undefined : #H1",
                ":   [FunctionExp] f",
                ":   :   --- Bound to: NameDefinition [#H2] ---",
                ":   :   [IntConstExp] 2",
                ":   --- public definitions ---",
                ":   [FunctionDefinition] f( x ) : Undefined : #H2",
                ":   :   [FunctionExp] g",
                ":   :   :   --- Tail call ---",
                ":   :   :   --- Bound to: NameDefinition [#H3] ---",
                ":   :   :   [NameRefExp] x",
                ":   :   :   :   --- Bound to: ParameterDefinition :: 1 :: x ---",
                ":   [FunctionDefinition] g( y ) : Undefined : #H3",
            }));
}

// tree is a plain pointer that owns its nodes: the loop in NodeLines puts it into a unique_ptr, so
// cases must not share nodes.
struct DescriptionCase {
  const char* what;
  ExpressionImp* tree;
  std::vector<std::string> lines;
};

// The trees are described without bindNames, so their name references read UNBOUND!. A node
// without a detail of its own still has a blank after the bracket, and the expected lines must
// contain it.
TEST(AstDescriptor, NodeLines) {
  // A null place is a hole in the partial application and is shown as [_].
  std::vector<ExpressionImp*> places{nullptr, intConst(2)};
  // Some details differ from what the builders are given: fields passed as b, a come out as a, b;
  // the operator code 'L' prints as <=; a quote gets a backslash and a line break becomes the
  // octal \012. The SQL query shows its text but no line for the expression passed with it.
  const DescriptionCase cases[] = {
      {"partial application with a hole",
       makePartialApplication(nameRef("f"), places, at(1, 0)),
       {"[PartialApplicationExp] ", ":   [NameRefExp] f", ":   :   --- Bound to: UNBOUND! ---", ":   [_] ",
        ":   [IntConstExp] 2"}},
      {"record fields in name order, two levels down",
       recordOf({{"b", intConst(1)}, {"a", recordOf({{"d", intConst(3)}, {"c", intConst(4)}})}}),
       {"[RecordExp] ", ":   [a] ", ":   :   [RecordExp] ", ":   :   :   [c] ", ":   :   :   :   [IntConstExp] 4",
        ":   :   :   [d] ", ":   :   :   :   [IntConstExp] 3", ":   [b] ", ":   :   [IntConstExp] 1"}},
      {"switch",
       switchOf(intConst(0), {}, {}),
       {"[OperatorExp] ::", ":   [IntConstExp] 0", ":   [ListExp] ", ":   [ListExp] "}},
      {"if then else",
       ifThenElse(new BoolConstExp(true), new FloatConstExp(0.5), new NilConstExp()),
       {"[OperatorExp] ?", ":   [BoolConstExp] true", ":   [FloatConstExp] 0.5", ":   [NilConstExp] nil"}},
      {"escaped string", stringConst("a'b\n"), {"[StringConstExp] 'a\\'b\\012'"}},
      {"application: the function first",
       application(qualifiedRef("L", "g"), {intConst(1), new ArgumentExp(2)}),
       {"[ApplicationExp] ", ":   [NameRefExp] L::g", ":   :   --- Bound to: UNBOUND! ---", ":   [IntConstExp] 1",
        ":   [ArgumentExp] 2"}},
      {"operators",
       binary('L', operatorNode<UnaryOpExp>('-', {intConst(1)}), operatorNode<PostfixUnaryOpExp>('!', {intConst(2)})),
       {"[BinaryOpExp] <=", ":   [UnaryOpExp] -", ":   :   [IntConstExp] 1", ":   [PostfixUnaryOpExp] !",
        ":   :   [IntConstExp] 2"}},
      {"collections",
       listOf({listOf<ArrayExp>({intConst(1)}), listOf<TupleExp>({intConst(2)})}),
       {"[ListExp] ", ":   [ArrayExp] ", ":   :   [IntConstExp] 1", ":   [TupleExp] ", ":   :   [IntConstExp] 2"}},
      {"selectors",
       new RecordUpdateSelectorExp(new RecordSelectorExp(intConst(1), kvuStdString("f"), at(1, 0)), {"a", "b"},
                                   new TupleUpdateSelectorExp(intConst(2), {1, 2}, intConst(3), at(1, 0)), at(1, 0)),
       {"[RecordUpdateSelectorExp] ^a^b", ":   [RecordSelectorExp] f", ":   :   [IntConstExp] 1",
        ":   [TupleUpdateSelectorExp] ^1^2", ":   :   [IntConstExp] 2", ":   :   [IntConstExp] 3"}},
      {"queries",
       listOf({new SqlFenuQueryDBExp({"SELECT ", ""}, {intConst(1)}, {}, false, at(1, 0)),
               new SqlCommandDBExp("DELETE FROM t")}),
       {"[ListExp] ", ":   [SqlQueryDBExp] sql query {SELECT }", ":   [SqlCommandDBExp] DELETE FROM t"}},
      {"node of no described class", new ClosureExp(0, nullptr, at(1, 0)), {"[UNKNOWN!] "}},
  };
  for (const DescriptionCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Frees the tree at the end of each round, also after a failed comparison, since EXPECT_EQ
    // does not leave the loop.
    std::unique_ptr<ExpressionImp> tree(c.tree);
    EXPECT_EQ(described(*tree), joined(c.lines));
  }
}

TEST(AstDescriptor, SystemFunctionBinding) {
  // Declared first so that the engine outlives the reference, which is bound to a definition
  // looked up in it.
  TestParserEngine engine{{{"length", "( String -> Int )"}}};
  NameRefExp reference("length", at(1, 0));
  reference.setDefinition(engine.findSystemName("length"));
  // Two blanks stand between "::" and the bracket.
  EXPECT_EQ(described(reference),
            joined({"[NameRefExp] length", ":   --- Bound to: SystemFunctionNameDefinition ::  [#H1] ---"}));
}

TEST(AstDescriptor, DefinitionLines) {
  ProgramDefinition program("p.fenu");
  setType(program, "Int");
  program.setBody(intConst(1));
  NameContext& module = *program.localContext();
  // Library definitions have no body: no definitions are shown.
  LibraryDefinition* lib = library(module, "L");
  // Would show up below L if the description went into the library; only [UNDEFINED!] is expected
  // there.
  function(*lib->localContext(), "hidden", {}, intConst(0));
  // The signature lists the parameters by name.
  FunctionDefinition* f = function(module, "f", {"b", "a"}, intConst(2));
  setType(*f, "( Int * Int -> Int )");
  // n goes into the local context of f, so it is listed one step deeper, between the private
  // definitions line and the end line of f, while f itself is a public definition of the program.
  NamedExpDefinition* n = namedExp(*f->localContext(), "n", intConst(3));
  setType(*n, "Int");
  // Stands outside the program and is described separately, so its numbering starts again at #H1.
  // Its line shows no type although one is given.
  BinaryFunctionDefinition binaryFunction("bf", DataType(FENU_DataTypes::ParseDataType("( Int -> Int )")), "");
  EXPECT_EQ(masked(astDescriptionText(program).str()), joined({
                                                           "[ProgramDefinition] Program : Int : #H1",
                                                           ":   [IntConstExp] 1",
                                                           ":   --- public definitions ---",
                                                           ":   [TypedNameDefinition] L : Undefined : #H2",
                                                           ":   :   [UNDEFINED!] ",
                                                           ":   [FunctionDefinition] f( a, b ) : (Int * Int -> Int) : #H3",
                                                           ":   :   [IntConstExp] 2",
                                                           ":   :   --- private definitions ---",
                                                           ":   :   [TypedNameDefinition] n : Int : #H4",
                                                           ":   :   :   [IntConstExp] 3",
                                                           ":   :   --- end definitions ---",
                                                           ":   --- end definitions ---",
                                                       }));
  EXPECT_EQ(masked(astDescriptionText(binaryFunction).str()), joined({"[NameDefinition] bf : #H1", ":   [UNDEFINED!] "}));
}

TEST(AstDescriptor, EmptyAndSingleLineTexts) {
  EXPECT_EQ(AstDescriptorExpressionVisitor().text().str(), "");
  IntConstExp one(1);
  EXPECT_EQ(described(one), "[IntConstExp] 1");
}

}  // namespace
}  // namespace FENU_Parser
