// C++ text of chosen functions from checked programs: the forms of each
// node kind, the problems of what has no C++ form, the names of the run,
// and the text compiled against the SDK's headers alone.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "fenucore/interpreter/tests/support/ProgramBuildFixture.h"
#include "fenucore/jit/tests/CompilerRun.h"
#include "fenucore/jit/AstJitCppSourceGeneratorExpressionVisitor.h"
#include "fenucore/jit/AstJitExpressionVisitor.h"
#include "fenucore/jit/CppConstants.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/types/DataType.h"
#include "fenucore/types/TypeTextParser.h"
#include "fenucore/util/TemporaryFiles.h"

namespace {

using FENU_Parser::AstJitCppSourceGeneratorExpressionVisitor;
using FENU_Parser::NameDefinition;

// Loads small Fenu programs, turns chosen functions of them into C++ text and compares the text
// and the noted problems with exact strings. In the fixture, generate() is the shared path: load,
// optionally replace a type, choose the functions, let one definition accept the generator, then
// read text and problems. The tests choose a function before they visit it, because calls in the
// text use the names that choosing gave out. Two tests take definitions from
// AstJitExpressionVisitor instead of finding them by name, and the last one hands the joined text
// to g++.
std::string joinedProblems(const AstJitCppSourceGeneratorExpressionVisitor& g) {
  std::string text;
  // The bar goes before the second and later problems only, so a run without problems gives "" and
  // one problem stands without a bar. Equal problems are not merged.
  for (const kvu::kvuStdString& p : g.problems()) text += (text.empty() ? "" : "|") + p.str();
  return text;
}

class AstJitGenerator : public fenu_test::ProgramBuildFixture {
 protected:
  // The text of function name of the program, every function of it chosen
  // in the order of names, and the problems noted ("|" between them).
  struct Generated {
    std::string text, problems;
  };
  // type, when given, replaces the function's inferred type (the checker
  // leaves element access polymorphic).
  Generated generate(const std::string& source, const std::string& name, const std::vector<std::string>& chosen,
                     const char* type = nullptr) {
    // The counter gives each load within a test a number of its own, as generate() runs once for
    // each row.
    auto program = load(source, ++seconds_);
    // A failed load comes back as text, so the row fails and its message shows "not loaded". Rows
    // that do not compare the text fail too, as they expect a problem and get "".
    if (program == nullptr) return {"not loaded", ""};
    programs_.push_back(program);
    // This must happen before the visit: the signature is written from the definition's type. With
    // "( Array[Int] -> Int )" the parameter becomes "const fArrayInt* a".
    if (type != nullptr)
      fenu_test::findDefinition(*program, name)->dataType() =
          FENU_DataTypes::DataType(FENU_DataTypes::ParseDataType(type));
    AstJitCppSourceGeneratorExpressionVisitor g;
    // Callees must be listed as well as the function itself: with f and g chosen, g() in f's body
    // reads _fenufn_g(). Each name has to exist in the program, since the result is dereferenced.
    for (const std::string& c : chosen) g.chooseFunction(*fenu_test::findDefinition(*program, c));
    fenu_test::findDefinition(*program, name)->accept(g);
    return {g.text().str(), joinedProblems(g)};
  }

  int seconds_ = 0;
  // Shared ownership keeps the loaded trees alive until the fixture ends, not just for one call of
  // generate().
  std::vector<std::shared_ptr<FENU_Parser::LocalNameDefinition>> programs_;
};

// The rows show the bracketing rule: each operand gets parentheses of its own, whatever the
// precedence. (a + b) * 3 becomes ((a)+(b))*(fInteger(3)). A named expression adds one more pair,
// so x + k with k = 5 reads (x)+((fInteger(5))).
TEST_F(AstJitGenerator, Goldens) {
  const struct {
    const char* what;
    const char* source;
    const char* name;
    std::vector<std::string> chosen;
    // Null leaves the text uncompared; the rows that do so expect a problem instead.
    const char* text;
    // Null means the same as "", no problem expected.
    const char* problems;
    const char* type = nullptr;
  } cases[] = {
      {"two parameters, ((a)+(b))*(c)", "f(1, 2) where { f(a, b) = (a + b) * 3; }", "f", {"f"},
       "// Type: (Int * Int -> Int)\nfInteger _fenufn_f( fInteger a, fInteger b )\n{ \n    return "
       "((a)+(b))*(fInteger(3));\n}",
       ""},
      {"no parameters, a call without arguments", "f() where { f() = g() - 1; g() = 42; }", "f", {"f", "g"},
       "// Type: ( -> Int)\nfInteger _fenufn_f()\n{ \n    return (_fenufn_g())-(fInteger(1));\n}", ""},
      {"fib, ?: and a call of a chosen function",
       "fib(10) where { fib(n) = if n < 2 then n else fib(n - 1) + fib(n - 2); }", "fib", {"fib"},
       "// Type: (Int -> Int)\nfInteger _fenufn_fib( fInteger n )\n{ \n    return ((n)<(fInteger(2))) ? (n) : "
       "((_fenufn_fib((n)-(fInteger(1))))+(_fenufn_fib((n)-(fInteger(2)))));\n}",
       ""},
      {"-(a), Bool and Float constants", "f(2.0) where { f(a) = if true then -a else 2.5; }", "f", {"f"},
       "// Type: (Float -> Float)\nfFloat _fenufn_f( fFloat a )\n{ \n    return (fBool(true)) ? (-(a)) : "
       "(fFloat(2.5));\n}",
       ""},
      {"a Float constant is a C++ literal", "f(1.0) where { f(a) = a * 2.0 + 100000.0; }", "f", {"f"},
       "// Type: (Float -> Float)\nfFloat _fenufn_f( fFloat a )\n{ \n    return "
       "((a)*(fFloat(2.0)))+(fFloat(1e+05));\n}",
       ""},
      {"a string constant, escaped", "f('x') where { f(s) = s + 'a\"b\\\\c' + strLeft(s, 1); }", "f", {"f"},
       "// Type: (String -> String)\nfString _fenufn_f( fString s )\n{ \n    return "
       "((s)+(fString{\"a\\\"b\\\\c\"}))+(strLeft(s,fInteger(1)));\n}",
       ""},
      {"a named expression written in place", "f(1) where { k = 5; f(x) = x + k; }", "f", {"f"},
       "// Type: (Int -> Int)\nfInteger _fenufn_f( fInteger x )\n{ \n    return (x)+((fInteger(5)));\n}", ""},
      {"an array parameter", "f([# 1 #]) where { f(a) = a[0] + 1; }", "f", {"f"},
       "// Type: (Array[Int] -> Int)\nfInteger _fenufn_f( const fArrayInt* a )\n{ \n    return "
       "(__get_element__(a,fInteger(0)))+(fInteger(1));\n}",
       nullptr, "( Array[Int] -> Int )"},
      {"a switch", "f(1) where { f(x) = switch x { case 1: 10; default: 20 }; }", "f", {"f"}, nullptr,
       "Unknown operator ::"},
      {"a list literal", "f(1) where { f(x) = [x]; }", "f", {"f"}, nullptr, "List literal"},
      {"an empty list", "f(1) where { f(x) = if x > 0 then [] else [x]; }", "f", {"f"}, nullptr,
       "List literal|List literal"},
      {"** has no C++ operator", "f(2) where { f(x) = x ** 2 + x %% 3; }", "f", {"f"}, nullptr,
       "Unknown operator **|Unknown operator %%"},
      {"an argument's problem is the call's", "f(1) where { f(a) = g(a, r.x); g(p, q) = p + q; r = { x: 1 }; }",
       "f", {"f", "g"}, nullptr, "Record selector"},
      {"a request-dependent built-in", "f(5) where { f(n) = random(n) + 1; }", "f", {"f"}, nullptr,
       "Undeterministic built-in!"},
  };
  fenu_test::ActiveRuntimeProgram active(service_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Generated g = generate(c.source, c.name, c.chosen, c.type);
    if (c.text != nullptr) {
      EXPECT_EQ(g.text, c.text);
    }
    // Order and repeats count: x ** 2 + x %% 3 reports ** before %%, and the two branches [] and
    // [x] report "List literal" twice.
    EXPECT_EQ(g.problems, c.problems != nullptr ? c.problems : "") << g.text;
  }
}

// Two chosen functions of one name get names of their own; a definition
// without a body reads "*** UNDEFINED ***".
TEST_F(AstJitGenerator, NamesOfTheRun) {
  fenu_test::ActiveRuntimeProgram active(service_);
  // Both functions named go take and return an Int and differ only in their bodies, y + 1 and y *
  // 2, which is how the checks below tell them apart.
  auto program = load("f(1) + h(2) where { f(x) = go(x) where { go(y) = y + 1; } h(x) = go(x) where { go(y) = y * 2; } }", 1);
  ASSERT_NE(program, nullptr);
  const FENU_Parser::AstJitExpressionVisitor selection(*program);
  std::vector<NameDefinition*> gos;
  for (NameDefinition* d : selection.chosen())
    if (d->name() == "go") gos.push_back(d);
  // The checks below index both entries and rely on the order of chosen(): f's go first, h's go
  // second.
  ASSERT_EQ(gos.size(), 2u);
  AstJitCppSourceGeneratorExpressionVisitor g;
  EXPECT_EQ(g.chooseFunction(*gos[0]).str(), "_fenufn_go");
  EXPECT_EQ(g.chooseFunction(*gos[1]).str(), "_fenufn_go_2");
  // Choosing a definition again returns the name it already has and does not use up a further
  // number.
  EXPECT_EQ(g.chooseFunction(*gos[0]).str(), "_fenufn_go");
  gos[1]->accept(g);
  EXPECT_NE(g.text().str().find("fInteger _fenufn_go_2( fInteger y )"), std::string::npos) << g.text();

  // The call of h's go in h's text names the second.
  NameDefinition* h = fenu_test::findDefinition(*program, "h");
  // The selection would refuse h for its where block; the generator writes whichever definition it
  // is given.
  g.chooseFunction(*h);
  h->accept(g);
  EXPECT_NE(g.text().str().find("return _fenufn_go_2(x);"), std::string::npos) << g.text();
  const auto& calls = selection.callsOf();
  ASSERT_EQ(calls.count(gos[1]), 1u);
  // The recorded call node leads back to the definition it calls. bodyText gives the expression
  // alone, without signature or return.
  EXPECT_EQ(g.bodyText(*(*calls.at(gos[1]).begin())->definition()).str(), "(y)*(fInteger(2))");

  // A built-in has no body.
  auto builtins = load("f('ab') where { f(s) = strLen(s); }", 2);
  ASSERT_NE(builtins, nullptr);
  const FENU_Parser::AstJitExpressionVisitor calls2(*builtins);
  for (const auto& [definition, nodes] : calls2.callsOf())
    if (definition->name() == "strLen") {
      EXPECT_EQ(g.bodyText(*definition).str(), "*** UNDEFINED ***");
    }
}

// A name that is not in the table comes back unchanged, as "Array[Int]" and "strLeft" show.
TEST(AstCppNames, TheTable) {
  EXPECT_EQ(FENU_Parser::astCppNames().size(), 4u);
  EXPECT_EQ(FENU_Parser::astCppName("Float").str(), "fFloat");
  EXPECT_EQ(FENU_Parser::astCppName("Array[Int]").str(), "Array[Int]");
  EXPECT_EQ(FENU_Parser::astCppName("strLeft").str(), "strLeft");
}

// A whole number keeps ".0", because a plain 2 would be an int in C++. Negative zero keeps its
// sign, and infinity and NaN, which have no literal, are written through numeric_limits.
TEST(CppConstants, FloatTexts) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {2.0, "2.0"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {1e5, "1e+05"},
      {-0.0, "-0.0"},
      {1e-300, "1e-300"},
      {std::numeric_limits<double>::infinity(), "std::numeric_limits<double>::infinity()"},
      {-std::numeric_limits<double>::infinity(), "-std::numeric_limits<double>::infinity()"},
      {std::nan(""), "std::numeric_limits<double>::quiet_NaN()"},
  };
  // Comparing texts lets the NaN row work, as NaN does not equal itself.
  for (const auto& c : cases) EXPECT_EQ(FENU_Jit::cppFloatText(c.value).str(), c.text);
}

// The generated text of an Int, a Float and a String function compiles
// against the SDK's headers alone.
TEST_F(AstJitGenerator, GeneratedTextCompilesAgainstTheSdk) {
  fenu_test::ActiveRuntimeProgram active(service_);
  auto program = load(
      "{# fib(10), hyp(3.0, 4.0), tag('x', 2), at([# 1.5 #], 0) #} where {"
      " fib(n) = if n < 2 then n else fib(n - 1) + fib(n - 2);"
      " hyp(a, b) = sqrt(a * a + b * b) / 2.0;"
      " tag(s, n) = if n > 0 && s != 'a\\nb' then strLeft(s, n) + strRight(s, 0 - n) else s + 'q';"
      " at(a, i) = a[i] * 2.0; }",
      1);
  ASSERT_NE(program, nullptr);
  const FENU_Parser::AstJitExpressionVisitor selection(*program);
  // An array function, its type given (the checker leaves element access
  // polymorphic, so the choice refuses it).
  NameDefinition* at = fenu_test::findDefinition(*program, "at");
  at->dataType() = FENU_DataTypes::DataType(FENU_DataTypes::ParseDataType("( Array[Float] * Int -> Float )"));
  // The selection ran before the type was given, so chosen() lacks this function and it is added
  // just once.
  std::vector<NameDefinition*> chosen = selection.chosen();
  chosen.push_back(at);
  AstJitCppSourceGeneratorExpressionVisitor g;
  // All names are given out before the first visit, so a text may call a function that comes later
  // in the list.
  for (NameDefinition* d : chosen) g.chooseFunction(*d);
  std::string source = "#include <fenucore/jit/JitMapping.h>\n\nusing namespace FENU_ExternLib;\nusing namespace FENU_Jit;\n\n";
  int functions = 0;
  for (NameDefinition* d : chosen) {
    d->accept(g);
    // The text is taken after each visit, before the next definition replaces it. No declarations
    // are written ahead: here the only call between generated functions is fib's call of itself.
    source += g.text().str() + "\n\n";
    ++functions;
  }
  EXPECT_EQ(joinedProblems(g), "");
  // The four are fib, hyp and tag from the selection, and at, added by hand.
  EXPECT_EQ(functions, 4) << source;
  const std::string path = kvu::makeUniqueFileName("jit_syntax_", ".cpp", true);
  ASSERT_NE(path, "");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before g++ reads it.
  std::ofstream(path) << source;
  // With -Werror a mere warning also gives a nonzero status. The one -I names the SDK, so a header
  // needed from elsewhere in the source tree would not be found.
  EXPECT_EQ(fenu_test::runCompiler({"g++", "-std=c++20", "-fsyntax-only", "-Wall", "-Werror", "-I", FENU_JIT_SDK_INCLUDE, path}), 0)
      << source;
}

}  // namespace
