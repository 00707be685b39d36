// C++ text from the evaluation graphs of checked programs: the forms of
// each cell kind, the problems that keep a function interpreted, failures
// reaching callers, the names of the run, and the text compiled against
// the SDK's headers alone.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/evaluator/EvaluatorOptions.h"
#include "fenucore/interpreter/tests/support/ProgramBuildFixture.h"
#include "fenucore/jit/tests/CompilerRun.h"
#include "fenucore/jit/CppSource_AegVisitor.h"
#include "fenucore/util/StringOperations.h"
#include "fenucore/util/TemporaryFiles.h"

namespace {

using FENU_Evaluator::AegJitFunction;
using FENU_Evaluator::AegJitModule;

constexpr uint16_t kKeepGraph = 0x1000;

std::string joined(const std::vector<kvu::kvuStdString>& texts) {
  std::string out;
  for (const kvu::kvuStdString& t : texts) out += (out.empty() ? "" : "|") + t.str();
  return out;
}

// The text with each line's indentation dropped and the lines run together: the form
// without the layout of one line per node.
std::string squeezed(const std::string& text) {
  std::string out;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    out += kvu::trimLeft(std::string_view(text).substr(from, end - from));
    from = end + 1;
  }
  return out;
}

const AegJitFunction* functionNamed(const AegJitModule& m, const std::string& cppName) {
  for (const AegJitFunction& f : m.functions)
    if (f.cppName.str() == cppName) return &f;
  return nullptr;
}

// "name: problems" of each refused function, "," between.
std::string refusals(const AegJitModule& m) {
  std::string out;
  for (const auto& r : m.refused) out += (out.empty() ? "" : ", ") + r.fenuName.str() + ": " + joined(r.problems);
  return out;
}

std::string cppNames(const AegJitModule& m) {
  std::string out;
  for (const AegJitFunction& f : m.functions) out += (out.empty() ? "" : " ") + f.cppName.str();
  return out;
}

class AegJitGenerator : public fenu_test::ProgramBuildFixture {
 protected:
  void SetUp() override {
    ProgramBuildFixture::SetUp();
    useOptions(kKeepGraph);  // the loader keeps the cell information
  }

  // The module of the program's graph; extendable: the stack flag of the
  // options its evaluation uses.
  AegJitModule generate(const std::string& source, bool extendable = false) {
    auto program = load(source, ++seconds_);
    if (program == nullptr) return {};
    programs_.push_back(program);
    FENU_Evaluator::EvCell* root = build(*program);
    if (root == nullptr) {
      ADD_FAILURE() << "no cell";
      return {};
    }
    FENU_Evaluator::EvaluatorOptions options;
    if (extendable) options.flags = FENU_Evaluator::EvaluatorOptions::kStackSettings;
    return FENU_Evaluator::generateAegModule(*root, modules().cellOrigins, options);
  }

  int seconds_ = 0;
  std::vector<std::shared_ptr<FENU_Parser::LocalNameDefinition>> programs_;
};

constexpr const char* kFib = "fib(32) where { fib(n) = if n < 2 then n else fib(n - 1) + fib(n - 2); }";

TEST_F(AegJitGenerator, FibText) {
  fenu_test::ActiveRuntimeProgram active(service_);
  const AegJitModule m = generate(kFib);
  ASSERT_EQ(m.functions.size(), 1u) << m.generatorText;
  const AegJitFunction& fib = m.functions[0];
  EXPECT_EQ(fib.cppName.str(), "_fenuaeg_fib");
  EXPECT_EQ(fib.fenuName.str(), "fib");
  EXPECT_EQ(fib.declaration.str(), "fInteger _fenuaeg_fib( fInteger n )");
  EXPECT_EQ(fib.typeText.str(), "(Int -> Int)");
  EXPECT_EQ(fib.definition.str(),
            "// Fenu type = (Int -> Int)\n"
            "fInteger _fenuaeg_fib( fInteger n )\n"
            "{\n"
            "   return \n"
            "   (\n"
            "      (\n"
            "         n\n"
            "      )<(\n"
            "         (fInteger)2\n"
            "      )\n"
            "   )?(\n"
            "      n\n"
            "   ):(\n"
            "      (\n"
            "         _fenuaeg_fib(\n"
            "            (\n"
            "               n\n"
            "            )-(\n"
            "               (fInteger)1\n"
            "            )\n"
            "         )\n"
            "      )+(\n"
            "         _fenuaeg_fib(\n"
            "            (\n"
            "               n\n"
            "            )-(\n"
            "               (fInteger)2\n"
            "            )\n"
            "         )\n"
            "      )\n"
            "   )\n"
            "   ;\n"
            "}\n");
  EXPECT_EQ(m.cppText.str(), "static " + fib.declaration.str() + ";\n\n" + fib.definition.str() + "\n");
  EXPECT_EQ(refusals(m), "");
  // The cells of the main call and of the two recursive calls: raw copies
  // of one body.
  ASSERT_EQ(fib.cells.size(), 3u);
  for (FENU_Evaluator::EvCell* cell : fib.cells) {
    EXPECT_EQ(cell->classIdentity(), fib.cells[0]->classIdentity());
    EXPECT_EQ(cell->payload(), fib.cells[0]->payload());
  }

  // A new build of the same program (other cells, other addresses) gives
  // the same text.
  EXPECT_EQ(generate(kFib).cppText.str(), m.cppText.str());
}

// With the extendable stack, every function that calls one of the
// program's functions checks the stack first (mutual recursion too); a
// function that calls none does not.
TEST_F(AegJitGenerator, StackCheckWithTheExtendableStack) {
  fenu_test::ActiveRuntimeProgram active(service_);
  const AegJitModule fib = generate(kFib, true);
  ASSERT_EQ(fib.functions.size(), 1u) << fib.generatorText;
  const std::string text = fib.functions[0].definition.str();
  EXPECT_EQ(text.substr(0, text.find("   return")),
            "// Fenu type = (Int -> Int)\nfInteger _fenuaeg_fib( fInteger n )\n{\n"
            "   JIT_AEG_RECURSIVE_PROLOGUE(  _fenuaeg_fib( n ),  _fenuaeg_fib, n  )\n");
  EXPECT_EQ(text.substr(text.rfind("   )\n")), "   )\n   ;\n   JIT_AEG_RECURSIVE_EPILOGUE()\n}\n");

  const AegJitModule m = generate(
      "even(10) + leaf(1) where { even(n) = if n == 0 then 1 else odd(n - 1);"
      " odd(n) = if n == 0 then 0 else even(n - 1); leaf(x) = x * 2; }",
      true);
  EXPECT_EQ(cppNames(m), "_fenuaeg_even _fenuaeg_leaf _fenuaeg_odd");
  for (const AegJitFunction& f : m.functions) {
    const bool checks = f.definition.str().find("JIT_AEG_RECURSIVE_PROLOGUE(  " + f.cppName.str() + "( n ),  " +
                                                f.cppName.str() + ", n  )") != std::string::npos;
    EXPECT_EQ(checks, f.fenuName.str() != "leaf") << f.definition;
    EXPECT_EQ(f.definition.str().find("EPILOGUE") != std::string::npos, checks);
  }
  // Without the flag, a directly recursive function has neither line.
  EXPECT_EQ(generate(kFib).functions[0].definition.str().find("JIT_AEG"), std::string::npos);
}

TEST_F(AegJitGenerator, Goldens) {
  const struct {
    const char* what;
    const char* source;
    const char* cppName;  // the function compiled, its text squeezed; or null
    const char* text;
    const char* refused = "";  // "name: problem|problem" of the refused functions
  } cases[] = {
      {"==", "f(1, 2) where { f(x, y) = x == y; }", "_fenuaeg_f",
       "// Fenu type = (Int * Int -> Bool)fBool _fenuaeg_f( fInteger x, fInteger y ){return (x)==(y);}"},
      {"Float, jitlib::sqrt", "f(2.0) where { f(x) = -sqrt(x) * 2.5 + 100000.0; }", "_fenuaeg_f",
       "// Fenu type = (Float -> Float)fFloat _fenuaeg_f( fFloat x ){return ((-(jitlib::sqrt(x)))*((fFloat)2.5))+("
       "(fFloat)1e+05);}"},
      {"two string constants, escaped", "f('a') where { f(s) = if s == 'q\"\\\\' then s else s + 'b'; }",
       "_fenuaeg_f",
       "// Fenu type = (String -> String)fString _fenuaeg_f( fString s ){static fString __sstr_0{\"q\\\"\\\\\"};"
       "static fString __sstr_1{\"b\"};return ((s)==(__sstr_0))?(s):((s)+(__sstr_1));}"},
      {"an Int array constant read: the std::array itself", "f(1) where { f(i) = [# 1, 2, 3 #][i] + i; }",
       "_fenuaeg_f",
       "// Fenu type = (Int -> Int)fInteger _fenuaeg_f( fInteger i ){static std::array<fInteger,3> __localvar_0 { "
       "(fInteger)1, (fInteger)2, (fInteger)3};return (jitlib::get_element(__localvar_0,i))+(i);}"},
      {"an Int array constant as a value: a view", "f(1) where { f(x) = [# 1, x - x #]; g(x) = [# 4 #]; }",
       nullptr, nullptr, "f: Arrays not supported!"},
      {"an array result", "f(1) where { f(x) = if x > 0 then [# 7 #] else [# 8 #]; }", "_fenuaeg_f",
       "// Fenu type = (Int -> Array[Int])const fArrayInt* _fenuaeg_f( fInteger x ){static std::array<fInteger,1> "
       "__localvar_0 { (fInteger)7};static std::array<fInteger,1> __localvar_1 { (fInteger)8};return ((x)>("
       "(fInteger)0))?(FENU_Jit::view(__localvar_0)):(FENU_Jit::view(__localvar_1));}"},
      {"a String array constant: its strings first", "f(1) where { f(i) = [# 'a', 'b' #][i]; }", "_fenuaeg_f",
       "// Fenu type = (Int -> String)fString _fenuaeg_f( fInteger i ){static fString __sstr_0{\"a\"};static "
       "fString __sstr_1{\"b\"};static std::array<fString,2> __localvar_0 { __sstr_0, __sstr_1};return "
       "jitlib::get_element(__localvar_0,i);}"},
      {"no parameters", "g(2) where { g(x) = f() + x; f() = 7; }", "_fenuaeg_f",
       "// Fenu type = ( -> Int)fInteger _fenuaeg_f( ){return (fInteger)7;}"},
      {"Bool constants", "f(2) where { f(x) = if true then x else ~x; }", "_fenuaeg_f",
       "// Fenu type = (Int -> Int)fInteger _fenuaeg_f( fInteger x ){return ((fBool)true)?(x):(~(x));}"},
      // One row per refusal.
      {"a type without a C++ name", "f([1]) where { f(l) = 1 + 0; }", nullptr, nullptr,
       "f: Function type not supported!"},
      {"a switch", "f(1) where { f(x) = switch x { case 1: 10; default: 20 }; }", nullptr, nullptr,
       "f: Name __sopSystemSwitch not defined in C++!"},
      {"a built-in without a row", "f(1) where { f(x) = x + strLen('ab'); }", nullptr, nullptr,
       "f: Name length not defined in C++!"},
      {"a record", "f(1) where { f(a) = a + r.x; r = { x: 1 }; }", nullptr, nullptr, "f: Records not supported!|Records not supported!"},
      {"a request-dependent built-in", "f(1) where { f(x) = x + random(3); }", nullptr, nullptr,
       "f: Undeterministic built-in!"},
      {"empty and non-constant arrays", "f(1) where { f(x) = if x > 0 then [# #] else [# x #]; }", nullptr, nullptr,
       "f: Empty arrays not supported!|Arrays not supported!"},
      {"a where block inside a function", "f(1) where { f(x) = y + x where { y = x * 2; } }", nullptr, nullptr,
       "f: Local definitions inside a function not supported!"},
      {"a parameter with a C++ meaning", "f(1) where { f(std) = std + 1; }", nullptr, nullptr,
       "f: Parameter name std not usable in C++!"},
      {"== on arrays (C++ would compare addresses)", "f([# 1 #], [# 2 #]) where { f(a, b) = a == b; }", nullptr,
       nullptr, "f: Operator == not supported at type ('1 * '1 -> Bool)!"},
      {"a body that is only a parameter", "f(1) where { f(x) = x; }", nullptr, nullptr,
       "x: No function of its own for x!"},
  };
  fenu_test::ActiveRuntimeProgram active(service_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const AegJitModule m = generate(c.source);
    if (c.cppName != nullptr) {
      const AegJitFunction* f = functionNamed(m, c.cppName);
      ASSERT_NE(f, nullptr) << m.generatorText;
      EXPECT_EQ(squeezed(f->definition.str()), c.text);
    } else {
      EXPECT_EQ(m.functions.size(), 0u) << m.cppText;
    }
    EXPECT_EQ(refusals(m), c.refused) << m.generatorText;
  }
}

// The problem of a type stands just before the function's text.
TEST_F(AegJitGenerator, ProblemLineBeforeItsFunction) {
  fenu_test::ActiveRuntimeProgram active(service_);
  const AegJitModule m = generate("f([1]) where { f(l) = 1 + 0; }");
  EXPECT_NE(m.generatorText.str().find("### Function type not supported!\n// Fenu type = (List[Int] -> Int)\n"),
            std::string::npos)
      << m.generatorText;
}

// A function calling one that cannot be compiled stays interpreted, the
// callee generated after it or before it, and across two calls; the
// functions it does not reach are compiled.
TEST_F(AegJitGenerator, FailuresReachCallers) {
  fenu_test::ActiveRuntimeProgram active(service_);
  const char* functions = " a(x) = b(x) + 1; b(x) = c(x) * 2; c(x) = x + random(3); d(x) = x - 1; }";
  for (const std::string main : {"a(1) + d(1) where {", "c(1) + b(2) + a(3) + d(4) where {"}) {
    SCOPED_TRACE(main);
    const AegJitModule m = generate(main + functions);
    EXPECT_EQ(cppNames(m), "_fenuaeg_d");
    EXPECT_EQ(refusals(m), "a: , b: , c: Undeterministic built-in!");
  }
}

// Two local functions of one name have names of their own, in their
// headers and in the calls of them.
TEST_F(AegJitGenerator, TwoLocalFunctionsOfOneName) {
  fenu_test::ActiveRuntimeProgram active(service_);
  const AegJitModule m = generate(
      "f(1) + h(2) where { f(x) = go(x) where { go(y) = y + 1; } h(x) = go(x) where { go(y) = y * 2; } }");
  EXPECT_EQ(cppNames(m), "_fenuaeg_f _fenuaeg_go _fenuaeg_go_2 _fenuaeg_h");
  EXPECT_EQ(squeezed(functionNamed(m, "_fenuaeg_go_2")->definition.str()),
            "// Fenu type = (Int -> Int)fInteger _fenuaeg_go_2( fInteger y ){return (y)*((fInteger)2);}");
  EXPECT_EQ(squeezed(functionNamed(m, "_fenuaeg_h")->definition.str()),
            "// Fenu type = (Int -> Int)fInteger _fenuaeg_h( fInteger x ){return _fenuaeg_go_2(x);}");
}

// The main expression is walked through its where block and through
// cells that have no C++ form; it is never compiled itself.
TEST_F(AegJitGenerator, MainExpressionReachesFunctions) {
  fenu_test::ActiveRuntimeProgram active(service_);
  EXPECT_EQ(cppNames(generate("x + 1 where { x = fib(10); fib(n) = if n < 2 then n else fib(n - 1) + fib(n - 2); }")),
            "_fenuaeg_fib");
  const AegJitModule m = generate("{# f(1), [g(2)] #} where { f(x) = x + 1; g(x) = x * 2; }");
  EXPECT_EQ(cppNames(m), "_fenuaeg_f _fenuaeg_g");
  EXPECT_EQ(refusals(m), "");
}

// A module of Int, Float, String and array functions with the stack check
// compiles against the SDK's headers alone.
TEST_F(AegJitGenerator, GeneratedTextCompilesAgainstTheSdk) {
  fenu_test::ActiveRuntimeProgram active(service_);
  const AegJitModule m = generate(
      "{# fib(10), hyp(3.0, 4.0), tag('x', 2), at(1), arr(0), go(1) #} where {"
      " fib(n) = if n < 2 then n else fib(n - 1) + fib(n - 2);"
      " hyp(a, b) = sqrt(a * a + b * b) / 2.0 + 1000000.0 * 0.5;"
      " tag(s, n) = if n > 0 && s != 'a\\nb' then strLeft(s, n) + strRight(s, 0 - n) else s + 'q';"
      " at(i) = [# 'a', 'b' #][i] + asString([# 1.5, 2.5 #][i]);"
      " arr(x) = if x > 0 then [# x - x + 1 #] else [# 2, 3 #];"
      " go(n) = if n > 0 then go(n - 1) + fib(n) % 7 else 0; }",
      true);
  EXPECT_EQ(cppNames(m), "_fenuaeg_at _fenuaeg_fib _fenuaeg_go _fenuaeg_hyp _fenuaeg_tag");
  EXPECT_EQ(refusals(m), "arr: Arrays not supported!");
  const std::string source =
      "#include <fenucore/jit/JitMapping.h>\n\nusing namespace FENU_ExternLib;\nusing namespace FENU_Jit;\n\n" +
      m.cppText.str();
  const std::string path = kvu::makeUniqueFileName("jit_graph_", ".cpp", true);
  ASSERT_NE(path, "");
  std::ofstream(path) << source;
  EXPECT_EQ(fenu_test::runCompiler({"g++", "-std=c++20", "-fsyntax-only", "-Wall", "-Werror", "-Wno-unused-function", "-I",
                         FENU_JIT_SDK_INCLUDE, path}),
            0)
      << source;
}

}  // namespace
