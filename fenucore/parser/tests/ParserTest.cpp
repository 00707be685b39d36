/*
 * Parses short sources against a test engine and compares the trees, written as text, the error
 * numbers and the libraries that the parser asks for. The fixture makes a new parser for each
 * source from one engine and one set of options, so libraries or options set earlier in a test
 * hold for its later parsers. Derived fixtures pick out SQL definitions or bind names after
 * parsing. Tests of deep or long sources run on a thread with a small stack, where recursion that
 * grew with the source would show.
 */
#include "fenucore/parser/Parser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fenucore/parser/FrontEndExceptions.h"
#include "fenucore/parser/NameContexts.h"
#include "fenucore/parser/SyntaxTreeTexts.h"
#include "fenucore/parser/tests/DeepTrees.h"
#include "fenucore/parser/tests/TestParserEngine.h"
#include "fenucore/parser/tests/TreeText.h"
#include "fenucore/types/TypeTextParser.h"

namespace FENU_Parser::testing {
namespace {

class ParserTest : public ::testing::Test {
 protected:
  // The parser gets the options as they stand at this call, so a test has to change them before it
  // asks for a parser.
  std::unique_ptr<Parser> parserFor(const std::string& source) {
    return newParserForText(engine, kvuStdString(source), options);
  }
  Parser::DefinitionPtr<ProgramDefinition> program(const std::string& source) {
    return parserFor(source)->parseProgram();
  }
  std::string body(const std::string& source) { return treeText(program(source)->body()); }

  // The message number and sub-code a program or library fails with.
  std::pair<int, int> failure(const std::string& source, bool library = false) {
    // Success is reported as 0 and 0; an error without a sub-code carries -1 in its place.
    try {
      if (library)
        parserFor(source)->parseLibrary();
      else
        program(source);
    } catch (const kvu::Exception& e) {
      return {e.code, e.subCode};
    }
    return {0, 0};
  }

  // A library "x" exporting f, loadable under the given key.
  void offerLibrary(const std::string& key, const char* source = "library x { f(a) = a + 1; }") {
    engine.addLibrary(key, source);
  }

  TestParserEngine engine{TestParserEngine::coreNames()};
  FenuParserEngineInterface::Options options;
};

// Looks among the public definitions first and then among the private ones, and gives null when
// the name is in neither. The result may therefore be one that findExported() does not give.
NameDefinition* definitionIn(NameDefinition& owner, const char* name) {
  NameContext& context = *owner.localContext();
  for (DefinitionMap* map : {&context.definitions(), &context.privateDefinitions()}) {
    auto found = map->find(name);
    if (found != map->end()) return found->second;
  }
  return nullptr;
}

// The tree is prefix notation: the operator or function first, then its arguments, as in (+ 1 2).
struct FormCase {
  const char* source;
  const char* tree;
};

// Neighbouring rows differ in small details. x.f without parentheses stays a node of its own, (. x
// f), while x.f() is the call (f x) with x as first argument. Placeholders make a partial
// application that keeps their places, but f(_, _) fixes nothing and is just f. Tuple elements are
// picked through a function with the number in its name, so x->1->2 nests two calls. A lambda is
// replaced by a generated name, and values captured after # or in brackets turn that name into a
// partial application.
TEST_F(ParserTest, ExpressionFormsBuildTheirTrees) {
  // Case labels are collected in groups: "case 1, 2" and "case 3: case 4" give [[1 2] [3 4]]. The
  // groups match the results [a b c] by position, and the one left over is the default.
  const FormCase cases[] = {
      {"0x1F", "31"},
      {"1.", "1"},
      {"2.5E-3", "0.0025"},
      {"'it''s'", "\"it's\""},
      {"\"a\"\n  \"b\"", "\"ab\""},
      {"nil", "nil"},
      {"true", "true"},
      {"html template <p><# name #></p><#>", "(+ (+ \"<p>\" name) \"</p>\")"},
      {"m::f(x)", "(m::f x)"},
      {"m::x", "m::x"},
      {"operator +(a, b)", "(__operator_bin_+ a b)"},
      {"operator <= (a, b)", "(__operator_bin_<= a b)"},
      {"operator !(a)", "(__operator_un_pre_! a)"},
      {"__operator_un_post_ $(a)", "(__operator_un_post_$ a)"},
      {"(g)(1)", "(apply g 1)"},
      {"f(1)(2)", "(apply (f 1) 2)"},
      {"f()", "(f)"},
      {"f(_, b)", "(partial f _ b)"},
      {"m::f(a, _)", "(partial m::f a _)"},
      {"f(_, _)", "f"},
      {"x.operator +", "x.__operator_bin_+"},
      {"x.f", "(. x f)"},
      {"x.f()", "(f x)"},
      {"x.f(y)", "(f x y)"},
      {"x.m::f(y)", "(m::f x y)"},
      {"x.(g)(y)", "(apply g x y)"},
      {"x.1", "(__get_tuple_element_1__ x)"},
      {"x->1", "(__get_tuple_element_1__ x)"},
      {"x->1->2", "(__get_tuple_element_2__ (__get_tuple_element_1__ x))"},
      {"x.21", "(__get_tuple_element_21__ x)"},
      {"x$1", "(__get_tuple_element_1__ x)"},
      {"x$f", "(. x f)"},
      {"x$", "(post$ x)"},
      {"(x$)", "(post$ x)"},
      {"x$ + 1", "(+ (post$ x) 1)"},
      {"x => f(y)", "(f x y)"},
      {"x => f", "(. x f)"},
      {"x => 2", "(__get_tuple_element_2__ x)"},
      {"x^a^b(v)", "(^ x a.b v)"},
      {"x^1^2(v)", "(^ x 1.2 v)"},
      {"e[i]", "(__get_element__ e i)"},
      {"e[:j]", "(__slice_prefix__ e j)"},
      {"e[i:]", "(__slice_suffix__ e i)"},
      {"e[i:j]", "(__slice_segment__ e i j)"},
      {"e[1][2]", "(__get_element__ (__get_element__ e 1) 2)"},
      {"[]", "[]"},
      {"[a, b,]", "[a b]"},
      {"[a, b]", "[a b]"},
      {"[##]", "[# #]"},
      {"[#1, 2#]", "[# 1 2 #]"},
      {"{#a, b,#}", "{# a b #}"},
      {"{a: 1, b: 2}", "{a: 1 b: 2}"},
      {"{a = 1; b = 2}", "{a: 1 b: 2}"},
      {"{a 1, b 2}", "{a: 1 b: 2}"},
      {"{a: 1, b: 2,}", "{a: 1 b: 2}"},
      {"if c then a else b", "(if c a b)"},
      {"switch x { case 1, 2: a; case 3: case 4: b; default: c }", "(switch x [[1 2] [3 4]] [a b c])"},
      {"switch x { case 1 2; default c; }", "(switch x [[1]] [2 c])"},
      {"\\x: x", "__lambda_0"},
      {"lambda x, y: x", "__lambda_0"},
      {"\\x # k: x", "(partial __lambda_0 _ k)"},
      {"\\x [k, j]: x", "(partial __lambda_0 _ k j)"},
      {"$*", "(cmdLineArgs)"},
      {"$@", "(cmdLineArgs)"},
      {"$#", "(cmdLineArgsCount)"},
      {"(e where { a = 1; })", "(subdef_2)"},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(body(c.source), c.tree);
  }
}

// Not all groupings here are the usual ones. ** groups to the left, so 2 ** 3 ** 2 is (2 ** 3) **
// 2. | binds tighter than +, and a << b * c groups as (a << b) * c. A call or an index binds
// tighter than a minus sign before it. => takes the whole expression to its left, even an if, but
// only the call to its right: a => f(b) + 1 adds 1 to f(a, b).
TEST_F(ParserTest, OperatorPrecedenceAndGrouping) {
  const FormCase cases[] = {
      {"a + b * c", "(+ a (* b c))"},
      {"a - b - c", "(- (- a b) c)"},
      {"x : y : z", "(: x (: y z))"},
      {"-f(x)", "(pre- (f x))"},
      {"-a[1]", "(pre- (__get_element__ a 1))"},
      {"-x.f", "(pre- (. x f))"},
      {"-a * b", "(* (pre- a) b)"},
      {"a * -b + c", "(+ (* a (pre- b)) c)"},
      {"*f(x)", "(pre* (f x))"},
      {"*(f)(x)", "(apply (pre* f) x)"},
      {"%a.b", "(. (pre% a) b)"},
      {"-*x", "(pre- (pre* x))"},
      {"a + b => f(c)", "(f (+ a b) c)"},
      {"a => f(b) + 1", "(+ (f a b) 1)"},
      {"x => 2", "(__get_tuple_element_2__ x)"},
      {"2 ** 3 ** 2", "(** (** 2 3) 2)"},
      {"a << b * c", "(* (<< a b) c)"},
      {"a % b + c % d", "(+ (% a b) (% c d))"},
      {"a | b + c", "(+ (| a b) c)"},
      {"a .. b : c", "(: (.. a b) c)"},
      {"a ++ b : c", "(++ a (: b c))"},
      {"a ++ b < c", "(< (++ a b) c)"},
      {"a < b && c || d", "(|| (&& (< a b) c) d)"},
      {"a and b or c", "(or (and a b) c)"},
      {"a = b", "(== a b)"},
      {"a == b", "(== a b)"},
      {"a != b", "(!= a b)"},
      {"a <> b", "(!= a b)"},
      {"not x", "(pre! x)"},
      {"!x", "(pre! x)"},
      {"~x", "(pre~ x)"},
      {"if c then a else b + 1", "(if c a (+ b 1))"},
      {"if c then a else b => f(y)", "(f (if c a b) y)"},
      {"1 +\n\n 2", "(+ 1 2)"},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(body(c.source), c.tree);
  }
}

// The source groups to the left: && on the outside, the word and inside it, <= innermost. The
// codes A and a keep the two spellings apart, although both take one catalogue type.
TEST_F(ParserTest, OperatorNodesNameTheirFunctionByTheWrittenForm) {
  auto parsed = program("a <= b and c && d");
  auto& outer = dynamic_cast<BinaryOpExp&>(*parsed->body());
  EXPECT_EQ(outer.op(), 'A');
  EXPECT_EQ(dynamic_cast<BinaryOpExp&>(*outer.entries()[0]).op(), 'a');
  // The type is the catalogue's type of "__operator_bin_&&" (both words).
  EXPECT_EQ(outer.dataType()->GetText(), engine.findLibraryFunction("__operator_bin_&&", 2)->Get()->GetText());
  auto& compare = dynamic_cast<BinaryOpExp&>(*dynamic_cast<BinaryOpExp&>(*outer.entries()[0]).entries()[0]);
  EXPECT_EQ(compare.op(), 'L');
  EXPECT_EQ(compare.dataType()->GetText(), engine.findLibraryFunction("__operator_bin_<=", 2)->Get()->GetText());
  // Every node of an operator shares the catalogue's type object: nodes only
  // read it (the checker works on copies), so a long chain holds one.
  EXPECT_EQ(compare.dataType().Get(), engine.findLibraryFunction("__operator_bin_<=", 2)->Get());
}

TEST_F(ParserTest, ProgramDeclarationsAndDefinitions) {
  offerLibrary("x");
  offerLibrary("d/x.flib");
  offerLibrary("bin");
  offerLibrary("dbl");
  offerLibrary("conf");
  offerLibrary("q");
  offerLibrary("x3");
  // The #! line takes no part in the program. Aliases come from two places: the declarations at
  // the top and the definitions whose body starts with the word library.
  const std::string source =
      "#!/usr/bin/clfenu -x\n"
      "import x;\n"
      "import m = \"d\\\\x.flib\";\n"
      "using x2 = x;\n"
      "import b = extern cpp bin;\n"
      "import d = db dbl;\n"
      "import p = param conf;\n"
      "main(1) where {\n"
      "  main(a) = f(a) + g where { g = 2; }\n"
      "  h() = 1;\n"
      "  k = cached 1;\n"
      "  c(y) = cached y + 1;\n"
      "  t(y) = typed\n + y;\n"
      "  l1 = library file \"x\";\n"
      "  l2 = library extern c \"bin\";\n"
      "  l3 = library db \"dbl\";\n"
      "  conf = library param;\n"
      "  l4 = library param q;\n"
      "  x3 = library;\n"
      "}";
  auto parsed = program(source);
  EXPECT_EQ(treeText(parsed->body()), "(main 1)");
  for (const char* alias : {"x", "m", "x2", "b", "d", "p"})
    EXPECT_NE(dynamic_cast<ExtLibraryDef*>(definitionIn(*parsed, alias)), nullptr) << alias;
  auto& context = static_cast<ModuleNameContext&>(*parsed->localContext());
  // The six declarations all make aliases, but only using puts its library on the import list.
  ASSERT_EQ(context.imports().size(), 1u);
  EXPECT_EQ(context.imports()[0]->name(), "x2");
  EXPECT_EQ(context.parent(), &engine.rootContext());

  auto* main = dynamic_cast<FunctionDefinition*>(definitionIn(*parsed, "main"));
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(treeText(main->body()), "(+ (f a) g)");
  EXPECT_NE(dynamic_cast<NamedExpDefinition*>(definitionIn(*main, "g")), nullptr);
  auto* h = dynamic_cast<FunctionDefinition*>(definitionIn(*parsed, "h"));
  ASSERT_NE(h, nullptr);
  // h() with empty parentheses is a function of arity 0; k without them is a named expression,
  // even though both take no arguments.
  EXPECT_EQ(h->localContext()->arity(), 0);
  EXPECT_EQ(treeText(definitionIn(*parsed, "k")->body()), "1");
  EXPECT_NE(dynamic_cast<NamedExpDefinition*>(definitionIn(*parsed, "k")), nullptr);
  EXPECT_TRUE(dynamic_cast<FunctionDefinition&>(*definitionIn(*parsed, "c")).isCached());
  // No query follows typed here, so it is read as an ordinary name and added to y.
  EXPECT_EQ(treeText(definitionIn(*parsed, "t")->body()), "(+ typed y)");
  for (const char* alias : {"l1", "l2", "l3", "conf", "l4", "x3"})
    EXPECT_NE(dynamic_cast<ExtLibraryDef*>(definitionIn(*parsed, alias)), nullptr) << alias;

  // "/" and "\" both separate folders; a "flib" file is not asked for as a
  // binary library; kinds go to their own loads.
  const std::vector<std::string> expected = {
      "binary:x", "file:d/x.flib", "binary:x", "binary:bin", "db:dbl", "param:conf", "binary:x",
      "binary:bin", "db:dbl", "param:conf", "param:q", "binary:x3"};
  // Loads follow the source order, and binary x is asked for at each of its three uses rather than
  // remembered. A library definition that gives no name, such as x3, is asked for by its alias.
  EXPECT_EQ(engine.loads, expected);
}

TEST_F(ParserTest, ImportAliasesAndLibraryLookup) {
  offerLibrary("lib/util.flib");
  offerLibrary("util.flib");
  auto parsed = program("import \"lib/util.flib\"; import u = util; 1");
  // The alias of a quoted path is its file name without folder and extension: lib/util.flib gives
  // util.
  EXPECT_NE(definitionIn(*parsed, "util"), nullptr);
  EXPECT_NE(definitionIn(*parsed, "u"), nullptr);
  // util has no extension: binary, source file, then the ".flib" retry.
  const std::vector<std::string> expected = {"file:lib/util.flib", "binary:util", "file:util", "file:util.flib"};
  EXPECT_EQ(engine.loads, expected);
  engine.loads.clear();
  EXPECT_EQ(failure("import nothere; 1"), std::make_pair(1229, -1));
  EXPECT_EQ(engine.loads, (std::vector<std::string>{"binary:nothere", "file:nothere", "file:nothere.flib"}));
  EXPECT_EQ(failure("import util; import util; 1"), std::make_pair(1211, 3));
  EXPECT_EQ(failure("import \"util.flib\" 1"), std::make_pair(1207, 5));
  offerLibrary(".flib");
  // This library can be loaded, but its file name less the extension leaves no alias.
  EXPECT_EQ(failure("import \".flib\"; 1"), std::make_pair(1214, 6));
  EXPECT_EQ(failure("import ;"), std::make_pair(1228, -1));
}

TEST_F(ParserTest, LibraryFiles) {
  offerLibrary("x");
  auto parser = parserFor(
      "library n { f(a) = g(a); h = \\v: v; } where { g(a) = a * 2; k = 1; }");
  auto library = parser->parseLibrary();
  EXPECT_EQ(library->name(), "n");
  const NameContext& context = *library->localContext();
  // Only f and h are public. What stands after where goes to the private map and is not found from
  // outside.
  EXPECT_EQ(context.definitions().size(), 2u);
  EXPECT_EQ(context.findExported("g"), nullptr);
  EXPECT_NE(context.privateDefinitions().count("g"), 0u);
  EXPECT_NE(context.privateDefinitions().count("k"), 0u);
  // The lambda of the named expression h is claimed by the library.
  EXPECT_NE(context.privateDefinitions().count("__lambda_f"), 0u);
  EXPECT_EQ(parserFor("library { f = 1; }")->parseLibrary()->name(), "library");

  EXPECT_EQ(failure("library n { f = 1; } x", true), std::make_pair(1201, 5));
  EXPECT_EQ(failure("library n { f = 1; } where { g = 1; } x", true), std::make_pair(1201, 5));
  EXPECT_EQ(failure("f = 1;", true), std::make_pair(1208, -1));
  // The sub-code tells where the header went wrong: after the keyword, after the name, or at a
  // token other than the brace.
  EXPECT_EQ(failure("library", true), std::make_pair(1209, 1));
  EXPECT_EQ(failure("library n", true), std::make_pair(1209, 2));
  EXPECT_EQ(failure("library n f", true), std::make_pair(1209, 3));
  EXPECT_EQ(failure("library n {", true), std::make_pair(1212, 1));
  EXPECT_EQ(failure("library n { f = 1; f = 2; }", true), std::make_pair(1211, 1));
  EXPECT_EQ(failure("", true), std::make_pair(1208, -1));
}

TEST_F(ParserTest, DocumentationCommentsBecomeHelpTexts) {
  options.documentationComments = true;
  offerLibrary("x");
  auto library = parserFor("/// The library.\nlibrary l {\n  /** Adds one. */\n  f(a) = a + 1;\n}")->parseLibrary();
  // A /// comment keeps its leading blank and its line break; the block form keeps just what
  // stands between its marks.
  EXPECT_EQ(library->comment(), " The library.\n");
  EXPECT_EQ(definitionIn(*library, "f")->comment(), " Adds one. ");
  auto parsed = program("1 where {\n  g = 1;\n  /// Imported.\n  h = 2;\n}");
  // The comment stands between the two definitions and goes to the one after it, not to g.
  EXPECT_EQ(definitionIn(*parsed, "g")->comment(), "");
  EXPECT_EQ(definitionIn(*parsed, "h")->comment(), " Imported.\n");
  auto imported = program("/// Uses x.\nimport x; 1");
  EXPECT_EQ(definitionIn(*imported, "x")->comment(), " Uses x.\n");
}

TEST_F(ParserTest, DefinitionTerminators) {
  // A function with local definitions or lambdas, and a query, need no ";".
  EXPECT_NO_THROW(program("1 where { f(a) = a where { b = 1; } g(a) = \\x: x q() = query { select 1 } h = 2; }"));
  EXPECT_EQ(failure("1 where { f = 1 g = 2; }"), std::make_pair(1207, 2));
  // The closing brace of a transaction does not end the definition as that of a query does.
  EXPECT_EQ(failure("1 where { t() = transaction { delete from t; } g = 2; }"), std::make_pair(1207, 2));
  // A function and a named expression of one name live in different maps.
  EXPECT_NO_THROW(program("1 where { f(a) = a; f = 2; }"));
}

struct ErrorCase {
  const char* source;
  int number;
  int subCode;
};

// One number can be raised from several places, and the sub-code tells them apart: an unclosed {
// gives 1212 with 5, while [# closed by a plain ] gives 1212 with 4. The rows thus fix the place
// of an error and not just its kind. Some sources stop too early, others have a wrong token in the
// middle. x.1.2 is refused although x->1->2 is accepted.
TEST_F(ParserTest, ErrorsCarryTheirCodes) {
  const ErrorCase cases[] = {
      {"", 1202, 2},
      {"\n\n", 1202, 2},
      {"#!x", 1202, 2},
      {"#!/usr/bin/clfenu -q\n", 1202, 2},
      {"# 1", 1234, 2},
      {"1 2", 1201, 6},
      {"1;;", 1201, 6},
      {"x where { a = 1 b = 2; }", 1207, 2},
      {"x where { a = 1; a = 2; }", 1211, 3},
      {"x where { f(a, a) = 1; }", 1220, -1},
      {"x where { f(a b) = 1; }", 1221, 1},
      {"x where { f(1) = 1; }", 1219, -1},
      {"x where { f }", 1205, 2},
      {"x where { 1 }", 1214, -1},
      {"x where { f", 1215, -1},
      {"x where { f = 1;", 1233, -1},
      {"x where f = 1;", 1232, -1},
      {"{a: 1, b = 2}", 1255, 1},
      {"{a:1,a:2}", 1250, 1},
      {"{}", 1214, 2},
      {"{a: 1", 1212, 5},
      {"{#1, 2", 1212, 5},
      {"{# #}", 1234, 2},
      {"[#1, 2]", 1212, 4},
      {"switch 1 { case 1: 2; }", 1256, -1},
      {"switch 1 { default: 2 }", 1246, -1},
      {"switch 1 { 1: 2; }", 1247, -1},
      {"switch 1 case", 1226, 2},
      {"switch 1 { case 1: 2 }", 1207, 4},
      {"[1, 2", 1235, 2},
      {"e[1", 1235, 1},
      {"e[:]", 1234, 2},
      {"(g)(_,_)", 1253, 1},
      {"(1", 1221, 2},
      {"(", 1236, -1},
      {"f(a", 1221, 3},
      {"f(_ a)", 1221, 2},
      {"x.1.2", 1237, 1},
      {"x.", 1237, 3},
      {"x^", 1237, 5},
      {"x =>", 1237, 8},
      {"x.lib::f", 1251, 2},
      {"f(1).operator +", 1251, 2},
      {"m::1", 1237, 2},
      {"x^a", 1251, 1},
      {"x^a b", 1252, 1},
      {"x^a^1(v)", 1214, 3},
      {"x^0(v)", 1251, 1},
      {"if", 1239, -1},
      {"if c a", 1240, -1},
      {"if c then a", 1241, -1},
      {"if c then", 1206, 7},
      {"int", 1234, 2},
      {"1 +", 1234, 1},
      {"-", 1234, 1},
      {"1 :: 2", 1243, 1},
      {"\\x y", 1221, 1},
      {"\\x [k] y", 1234, 1},
      {"x where { lib(a) = library \"x\"; }", 1217, -1},
      {"x where { lib = library db; }", 1228, -1},
      {"x where { lib = library; }", 1229, -1},
      {"x where { q() = query select 1 }", 1226, -1},
      {"x where { q() = query { insert into t } }", 1227, -1},
      {"x where { q() = query { select 1 ; } }", 1212, 3},
      {"x where { t() = transaction 1 }", 1222, -1},
      {"x where { t() = transaction {", 1224, -1},
      {"x where { t() = transaction { delete from t;", 1223, -1},
      {"x where { t() = transaction { delete from t }", 1207, 3},
      {"x where { t() = transaction { } }", 1244, -1},
      {"x where { t() = transaction { set 1 = 2; } }", 1225, 1},
      {"x where { t() = transaction { reset 1; } }", 1225, 2},
      {"x where { t() = transaction { set x 2; } }", 1205, 3},
      {"x where { f() = cached", 1206, 2},
      {"x where { q() = typed", 1206, 3},
      {"x where { q() = untyped", 1206, 4},
      {"x where { q() = sql", 1206, 5},
      {"x where { q(k) = query { select * from t where k = :(k) } }", 1513, 1},
      {"x where { t(k) = transaction { delete from t where k = :(k); } }", 1513, 2},
      // The lexer's error, not a parse of the cut-off text "10 - 1".
      {"10 - 1 @ 5", 1002, -1},
      {"x$ \"a\"", 1201, 6},
      {"\"open", 1003, -1},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(failure(c.source), std::make_pair(c.number, c.subCode));
  }
}

TEST_F(ParserTest, OperatorsTheCatalogueLacksAreRefused) {
  // This engine knows the binary + and nothing else, so the other operators in these sources have
  // no function to stand for.
  TestParserEngine bare(std::vector<std::pair<std::string, std::string>>{{"__operator_bin_+", "( Int * Int -> Int )"}});
  auto parse = [&](const char* source) -> std::pair<int, int> {
    try {
      newParserForText(bare, source, options)->parseProgram();
    } catch (const kvu::Exception& e) {
      return {e.code, e.subCode};
    }
    return {0, 0};
  };
  EXPECT_EQ(parse("1 + 2"), std::make_pair(0, 0));
  EXPECT_EQ(parse("1 | 2"), std::make_pair(1243, 1));
  EXPECT_EQ(parse("-1"), std::make_pair(1242, -1));
  EXPECT_EQ(parse("x$"), std::make_pair(1242, -1));
  // The conditional is looked up like an operator too and gets its own sub-code.
  EXPECT_EQ(parse("if a then b else c"), std::make_pair(1243, 2));
}

TEST_F(ParserTest, ArityLimits) {
  auto names = [](const char* prefix, int n) {
    std::string list;
    for (int i = 1; i <= n; ++i) list += (i > 1 ? ", " : "") + std::string(prefix) + std::to_string(i);
    return list;
  };
  EXPECT_NO_THROW(program("f(" + names("a", 16) + ")"));
  EXPECT_EQ(failure("f(" + names("a", 17) + ")"), std::make_pair(1238, -1));
  // x becomes the first argument, so 16 written ones make 17.
  EXPECT_EQ(failure("x.f(" + names("a", 16) + ")"), std::make_pair(1238, -1));
  EXPECT_NO_THROW(program("f(_, " + names("a", 15) + ")"));
  // A placeholder counts towards the limit: one and 16 names make 17, refused with a number of its
  // own.
  EXPECT_EQ(failure("f(_, " + names("a", 16) + ")"), std::make_pair(1245, -1));
  EXPECT_NO_THROW(program("1 where { f(" + names("a", 16) + ") = 1; }"));
  EXPECT_EQ(failure("1 where { f(" + names("a", 17) + ") = 1; }"), std::make_pair(1218, -1));
  // Own and captured parameters of a lambda share the limit: 10 and 7 make 17.
  EXPECT_EQ(failure("\\" + names("a", 10) + " # " + names("k", 7) + ": 1"), std::make_pair(1218, -1));
}

TEST_F(ParserTest, ErrorMessagesEchoTheLine) {
  try {
    program("f(x) where {\n\tf(a) = a 1;\n}");
    FAIL();
  } catch (const ParserException& e) {
    EXPECT_EQ(std::string(e.what()),
              "Parser error\n    Separator ';' expected! [err 1207:2]\n    Line 2:  f(a) = a 1;\n"
              "                  ___/");
    EXPECT_EQ(e.line, 2);
    // Columns count from 0 and a tab counts as one: in the second line the tab is 0, f is 1 and
    // the unexpected 1 is 10. Lines count from 1.
    EXPECT_EQ(e.column, 10);
  }
  try {
    program("x where { q(k) = query { select :(k) } }");
    FAIL();
  } catch (const ParserException& e) {
    EXPECT_EQ(std::string(e.what()).substr(0, 100),
              "Parser error\n    Function not supported, yet: expression embedded in SQL text! [err 1513:1]\n"
              "    Line");
  }
}

TEST_F(ParserTest, LexicalErrorsAreReportedAndRaised) {
  auto parser = parserFor("1 + 'never closed");
  // The source is read into tokens when the parser is made, so the message is there before parsing
  // starts; the exception waits until parseProgram().
  EXPECT_NE(parser->reporter().getAllMessages().str().find("String not closed!"), std::string::npos);
  EXPECT_THROW(parser->parseProgram(), TokenException);
}

TEST_F(ParserTest, ProgramFilesKeepTheirPath) {
  char path[] = "/tmp/fenu_parser_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string text = "\xEF\xBB\xBFmain where {\r\n  main = 1 +;\r\n}\r\n";
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  auto parser = newParserForFile(engine, path, options);
  EXPECT_EQ(parser->sourceName(), path);
  try {
    parser->parseProgram();
    // FAIL() would leave the function here and the file behind; ADD_FAILURE() goes on to the
    // removal at the end.
    ADD_FAILURE();
  } catch (const ParserException& e) {
    EXPECT_EQ(std::string(e.what()).substr(0, 14 + std::strlen(path) + 1), "Parser error [" + std::string(path) + "]");
    EXPECT_EQ(e.code, 1234);
    EXPECT_EQ(e.line, 2);
  }
  std::ofstream(path, std::ios::binary) << "1 + 2";
  auto program = newParserForFile(engine, path, options)->parseProgramAndBind();
  EXPECT_EQ(program->sourcePath(), path);
  EXPECT_EQ(treeText(program->body()), "(+ 1 2)");
  std::remove(path);
}

TEST_F(ParserTest, MissingFileIsAnEmptySource) {
  auto parser = newParserForFile(engine, "/nonexistent/dir/x.fenu", options);
  // A file that can't be opened raises nothing at this point. The parser has no source name and
  // fails later like one for an empty text, with 1202.
  EXPECT_TRUE(parser->sourceName().empty());
  try {
    parser->parseProgram();
    FAIL();
  } catch (const ParserException& e) {
    EXPECT_EQ(e.code, 1202);
  }
}

// ---- SQL ----

class ParserSqlTest : public ParserTest {
 protected:
  // The body of the definition q of the program "q where { <definition> }".
  std::string definitionBody(const std::string& definition) {
    // The tree is kept in the member so that a test can look at its nodes after the text. The next
    // call replaces it, so nodes must be fetched again.
    parsed = program("q where { " + definition + " }");
    return treeText(definitionIn(*parsed, "q")->body());
  }
  Parser::DefinitionPtr<ProgramDefinition> parsed;
};

// The SQL text is put together from tokens with one blank between them and one at the end.
// Comments and line breaks are lost, while letter case and quotes are kept.
TEST_F(ParserSqlTest, QueryTextIsSpelledFromTheTokens) {
  EXPECT_EQ(definitionBody("q(key) = query { select * from t where k >= :key }"),
            "(query \"select * from t where k >= :key \")");
  EXPECT_NE(dynamic_cast<SqlQueryDBExp*>(definitionIn(*parsed, "q")->body()), nullptr);
  EXPECT_EQ(definitionBody("q() = query { SELECT a, 'it''s' -- a comment; }\n from t }"),
            "(query \"SELECT a , 'it''s' from t \")");
  // Comparison and negation come out in one spelling, != as <> and ! as not, while && and || stay
  // as written.
  EXPECT_EQ(definitionBody("q() = query { Select a from t where a <> 1 and b != 2 or not c && d || !e }"),
            "(query \"Select a from t where a <> 1 and b <> 2 or not c && d || not e \")");
  // true becomes the comparison (1=1) in the result, and == becomes =.
  EXPECT_EQ(definitionBody("q() = query { values(true, 1.5, x == y) }"),
            "(query \"values ( (1=1) , 1.5 , x = y ) \")");
  EXPECT_EQ(definitionBody("q() = query { with a as (select 1) select * from a } where { z = 1; }"),
            "(query \"with a as ( select 1 ) select * from a \")");
  // A line break between ':' and '(' keeps the colon as text.
  EXPECT_EQ(definitionBody("q() = query { select :\n(1) }"), "(query \"select : ( 1 ) \")");
}

TEST_F(ParserSqlTest, TypedQueriesAskTheEngine) {
  engine.queryAnswer = true;
  // The engine answers with a function type. The body takes only its result, List[Int], since the
  // key belongs to the definition's parameters.
  engine.queryAnswerType = DataType(FENU_DataTypes::ParseDataType("( Int -> List[Int] )"));
  definitionBody("q(key) = typed query { select k from t where k = :key }");
  EXPECT_EQ(engine.queryQuestions, 1);
  EXPECT_EQ(engine.askedSql, "select k from t where k = :key ");
  ASSERT_EQ(engine.askedParameterNames.size(), 1u);
  EXPECT_EQ(definitionIn(*parsed, "q")->body()->dataType()->GetText(), "List[Int]");

  definitionBody("q() = query { select 1 }");
  // The count stays at 1: a query without typed does not ask the engine unless the option is set.
  EXPECT_EQ(engine.queryQuestions, 1);
  options.typedQueries = true;
  definitionBody("q() = query { select 1 }");
  EXPECT_EQ(engine.queryQuestions, 2);
  // The word untyped overrides the option, so no question is asked and the body gets a general row
  // type.
  definitionBody("q() = untyped query { select 1 }");
  EXPECT_EQ(engine.queryQuestions, 2);
  EXPECT_EQ(definitionIn(*parsed, "q")->body()->dataType()->GetText(), "List[Map[String][String]]");
}

TEST_F(ParserSqlTest, Transactions) {
  EXPECT_EQ(definitionBody("q(k) = transaction { delete from t where k = :k; };"),
            "(sql \"delete from t where k = :k \")");
  // Statements are joined by and, nested to the right as a and (b and c). set and reset become
  // calls that take the variable's name as a string.
  EXPECT_EQ(definitionBody("q(k) = sql transaction { INSERT into t values(:k); set x = k + 1; reset x; };"),
            "(and (sql \"INSERT into t values ( :k ) \") (and (__set_session_var__ \"x\" (+ k 1)) "
            "(__reset_session_var__ \"x\")))");
  // Inside the comment neither ; nor } counts, so the where after it still belongs to the update.
  // A call such as other(k) can stand as a statement.
  EXPECT_EQ(definitionBody("q(k) = transaction { update t set a = 1 -- ; }\n where b = 2; other(k); } where { z = 1; }"),
            "(and (sql \"update t set a = 1 where b = 2 \") (other k))");
}

// ---- nesting ----

std::string repeated(const std::string& text, std::size_t n) {
  std::string out;
  out.reserve(text.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += text;
  return out;
}

TEST_F(ParserTest, NestingIsLimited) {
  // open and close are repeated n times around inner: the first shape with n = 2 gives ((1)).
  struct Shape {
    const char* open;
    const char* inner;
    const char* close;
  };
  const Shape shapes[] = {{"(", "1", ")"}, {"[", "", "]"}, {"{a: ", "1", "}"}, {"f(", "1", ")"},
                          {"if c then ", "1", " else 2"}, {"\\x: ", "x", ""}};
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.open);
    const auto nestedText = [&](std::size_t n) {
      return repeated(shape.open, n) + shape.inner + repeated(shape.close, n);
    };
    // The limit has to hold on a small stack as well, so the deepest accepted text is parsed, and
    // its tree deleted, there.
    onSmallStackThread([&] {
      EXPECT_NO_THROW(program(nestedText(kMaxParserNesting)));
      EXPECT_EQ(failure(nestedText(kMaxParserNesting + 1)), std::make_pair(1258, -1));
    });
  }
  // Over a million open parentheses are refused for their depth, before the parser can reach the
  // end and miss the closing ones.
  EXPECT_EQ(failure(repeated("(", 1 << 20)), std::make_pair(1258, -1));
}

TEST_F(ParserTest, LongChainsTakeNoNesting) {
  // The length of a chain does not count as nesting. The first tree is still 100000 nodes deep,
  // and its deletion at the end of this function has to manage on the small stack too.
  onSmallStackThread([&] {
    auto negated = program(repeated("- ", 100000) + "1");
    int depth = 0;
    for (ExpressionImp* e = negated->body(); dynamic_cast<UnaryOpExp*>(e) != nullptr;
         e = static_cast<UnaryOpExp*>(e)->entries()[0])
      ++depth;
    EXPECT_EQ(depth, 100000);
    EXPECT_NO_THROW(program("x" + repeated(".a", 100000)));
    EXPECT_NO_THROW(program("x" + repeated("[1]", 100000)));
    EXPECT_NO_THROW(program(repeated("1 : ", 100000) + "[]"));
  });
}

TEST_F(ParserTest, LongGeneratedProgramsParseBindAndPrint) {
  std::string chain = "1";
  // Each step adds four characters, so the source has 1 + 99999 * 4 = 399997 of them. i % 10 keeps
  // the numbers to one digit.
  for (int i = 2; i <= 100000; ++i) chain += " + " + std::to_string(i % 10);
  std::string page = "html template <ul>";
  for (int i = 0; i < 10000; ++i) page += "<li><# n #></li>";
  page += "</ul><#> where { n = \"x\"; }";
  onSmallStackThread([&] {
    auto sum = parserFor(chain)->parseProgramAndBind();
    // The printed sum is as long as the source, so no parentheses were added.
    EXPECT_EQ(expressionSourceText(*sum->body()).length(), chain.length());
    auto html = parserFor(page)->parseProgramAndBind();
    const std::string text = expressionSourceText(*html->body()).str();
    // The closing tag of one item and the opening tag of the next are one text in the source and
    // stay one string when printed.
    EXPECT_EQ(text.substr(0, 24), "'<ul><li>' + n + '</li><");
    EXPECT_EQ(text.substr(text.length() - 19), " + n + '</li></ul>'");
  });
}

// ---- parse and bind ----

class ParserBindingTest : public ParserTest {
 protected:
  Parser::DefinitionPtr<ProgramDefinition> bound(const std::string& source) {
    return parserFor(source)->parseProgramAndBind();
  }
  std::string bindingError(const std::string& source) {
    try {
      bound(source);
    } catch (const kvu::Exception& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(ParserBindingTest, ProgramsBind) {
  auto factorial = bound(
      "fact(5) where {\n"
      "  fact(n) = acc(n, 1);\n"
      "  acc(n, a) = if n <= 1 then a else acc(n - 1, a * n);\n"
      "}");
  auto* acc = dynamic_cast<FunctionDefinition*>(definitionIn(*factorial, "acc"));
  ASSERT_NE(acc, nullptr);
  // The recursive call stands in tail position of the else branch.
  auto& conditional = dynamic_cast<TernaryOpExp&>(*acc->body());
  auto& call = dynamic_cast<FunctionExp&>(*conditional.entries()[2]);
  EXPECT_EQ(call.definition(), acc);
  EXPECT_TRUE(call.isTailCall());

  auto captured = bound(
      "f(3) where {\n"
      "  add(a, b) = a + b;\n"
      "  f(k) = {# map(\\x # k: x + k, [1, 2]), map(add(_, 100), [k]) #};\n"
      "}");
  auto* f = definitionIn(*captured, "f");
  // The lambda is entered under f, the definition whose body contains it, and not at the top.
  auto* lambda = dynamic_cast<LambdaFunctionDefinition*>(definitionIn(*f, "__lambda_1c"));
  ASSERT_NE(lambda, nullptr) << treeText(f->body());
  // One parameter is the lambda's own x, the other the captured k.
  EXPECT_EQ(lambda->localContext()->arity(), 2);
  EXPECT_EQ(treeText(f->body()),
            "{# (map (partial __lambda_1c _ k) [1 2]) (map (partial add _ 100) [k]) #}");
  auto& map = dynamic_cast<FunctionExp&>(*dynamic_cast<TupleExp&>(*f->body()).elements()[0]);
  auto& partial = dynamic_cast<PartialApplicationExp&>(*map.entries()[0]);
  // The function is the last entry of a partial application. The placeholder takes no entry, so
  // the first one is k.
  EXPECT_EQ(dynamic_cast<NameRefExp&>(*partial.entries().back()).definition(), lambda);
  EXPECT_TRUE(dynamic_cast<NameRefExp&>(*partial.entries()[0]).definition()->isParameter());
}

TEST_F(ParserBindingTest, LibrariesBindThroughTheirAliases) {
  offerLibrary("x");
  EXPECT_NO_THROW(bound("using x; f(1)"));
  // import leaves the names behind the alias; without x:: they are unknown, as the next line
  // shows.
  EXPECT_NO_THROW(bound("import x; x::f(1)"));
  EXPECT_NE(bindingError("import x; f(1)").find("Unknown function: f"), std::string::npos);
  offerLibrary("lib", "library lib { g(a) = h(a); } where { h(a) = \\v # a: v + a; }");
  auto library = parserFor("library lib { g(a) = h(a); } where { h(a) = \\v # a: v + a; }")->parseLibraryAndBind();
  EXPECT_NE(library->localContext()->findExported("g"), nullptr);
}

TEST_F(ParserBindingTest, BindingErrors) {
  EXPECT_EQ(bindingError("x"), "Unknown name: x [Line 1:0] [err 1501:1001]");
  try {
    bound("a where { a = b + 1; b = a * 2; }");
    FAIL();
  } catch (const NameException& e) {
    EXPECT_EQ(e.code, 1516);
  }
  // x.23 parses like x.21, but binding finds no function for element 23.
  EXPECT_NE(bindingError("1 where { f(a) = x.23; }").find("__get_tuple_element_23__"), std::string::npos);
}

TEST(ParserThreadedTest, ParsersOnSeveralThreadsShareTheTables) {
  const kvuStdString source(
      "f(3) where { f(n) = switch n { case 1: [n <= 2 && true]; default: if n > 1 then [n] else [] }; }");
  std::vector<std::thread> threads;
  // The vector has its full size before the first thread starts and is not resized, so each thread
  // can write its own element without a lock.
  std::vector<std::string> trees(4);
  for (std::size_t i = 0; i < trees.size(); ++i) {
    threads.emplace_back([&, i] {
      try {
        TestParserEngine engine(TestParserEngine::coreNames());
        auto parsed = newParserForText(engine, source, engine.options())->parseProgramAndBind();
        trees[i] = treeText(definitionIn(*parsed, "f")->body());
      } catch (const std::exception& e) {
        // An exception that left the thread would end the whole process; its text is stored
        // instead and shows in the comparison.
        trees[i] = e.what();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& tree : trees) EXPECT_EQ(tree, "(switch n [[1]] [[(&& (<= n 2) true)] (if (> n 1) [n] [])])");
}

}  // namespace
}  // namespace FENU_Parser::testing
