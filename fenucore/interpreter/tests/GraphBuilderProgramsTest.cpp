// ctest: release -- tail calls and deep stacks, which the optimised build must keep too
// Whole programs from source text: checked, built by the graph builder and
// run with the Core library's operators, conditionals and element access.
#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "fenucore/evaluator/CachedCells.h"
#include "fenucore/evaluator/CellClassName.h"
#include "fenucore/evaluator/TransactionCells.h"
#include "fenucore/evaluator/tests/support/SmallStackThread.h"
#include "fenucore/interpreter/GraphBuilderCalls.h"
#include "fenucore/interpreter/GraphWalks.h"
#include "fenucore/interpreter/tests/support/ProgramBuildFixture.h"
#include "fenucore/interpreter/tests/support/TestOperatorLibrary.h"
#include "fenucore/parser/AegPrinters.h"
#include "fenucore/parser/CellOrigins.h"

namespace {

using FENU_Evaluator::EvCell;
using fenu_test::findDefinition;

class GraphBuilderPrograms : public fenu_test::ProgramBuildFixture {
 protected:
  // The readable class names of the cells the graph reaches.
  static std::set<std::string> classesIn(EvCell& root) {
    std::set<std::string> names;
    FENU_Interpreter::walkGraph(root, [&](EvCell& cell) {
      names.insert(FENU_Evaluator::formatCellClassName(FENU_Evaluator::demangledTypeName(typeid(cell).name())));
      return false;
    });
    return names;
  }
};

TEST_F(GraphBuilderPrograms, FibOf25RecursesThroughItsPlaceholder) {
  fenu_test::ActiveRuntimeProgram active(service_);
  EXPECT_EQ(buildAndRun("fib(25) where { fib(n) = if n < 2 then n else fib(n - 1) + fib(n - 2); }", 1), "75025");
}

TEST_F(GraphBuilderPrograms, APolymorphicFunctionRunsAtIntAndAtString) {
  fenu_test::ActiveRuntimeProgram active(service_);
  auto program = load("{# twice(2), twice(\"ab\"), twice(5) #} where { twice(x) = x + x; }");
  ASSERT_NE(program, nullptr);
  EvCell* cell = build(*program);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(run(*cell), "{# 4, 'abab', 10 #}");
  EXPECT_EQ(cellsOf(findDefinition(*program, "twice")), 2u);
}

TEST_F(GraphBuilderPrograms, TheLanguagesFormsBuildAndRun) {
  struct Case {
    const char* what;
    const char* source;
    const char* value;
  } cases[] = {
      {"where blocks, local and module-level",
       "f(3) + k where { k = 10; f(x) = a * b where { a = x + 1; b = a + k; } }", "66"},
      {"a lambda", "apply(\\x: x * 2, 5) where { apply(f, v) = f(v); }", "10"},
      {"a partial application", "h(g(_, 2, _)) where { g(a, b, c) = a * 100 + b * 10 + c; h(f) = f(1, 3); }",
       "123"},
      {"a list", "[1, 2, x] where { x = 3; }", "[1, 2, 3]"},
      {"an array", "[# 1, 2 + 3 #]", "[# 1, 5 #]"},
      {"a record selector", "r.b where { r = { a: 1, b: \"x\" }; }", "'x'"},
      {"a record update", "r ^ a (5) where { r = { a: 1, b: \"x\" }; }", "{ a: 5, b: 'x' }"},
      {"a tuple element", "t.2 where { t = {# 1, \"y\" #}; }", "'y'"},
      {"a tuple update", "t ^ 1 (7) where { t = {# 1, \"y\" #}; }", "{# 7, 'y' #}"},
      {"if", "if 1 < 2 then \"yes\" else \"no\"", "'yes'"},
      {"switch", "{# s(1), s(4), s(9) #} where { s(x) = switch x { case 1, 2: 10; case 3: case 4: 20; default: 30 }; }",
       "{# 10, 20, 30 #}"},
  };
  fenu_test::ActiveRuntimeProgram active(service_);
  int seconds = 0;
  for (const Case& c : cases) EXPECT_EQ(buildAndRun(c.source, ++seconds), c.value) << c.what;
}

// A tail call replaces its caller's frame: a million steps run on a 256 KiB
// thread. Without tail calls the same loop builds plain function cells.
TEST_F(GraphBuilderPrograms, AMillionStepTailLoopRunsInConstantStack) {
  const char* source = "loop(N, 0) where { loop(n, acc) = if n == 0 then acc else loop(n - 1, acc + 1); }";
  struct Case {
    uint16_t options;
    const char* steps;
    const char* loopCall;  // the class of the loop's call of itself
  } cases[] = {
      {0, "1000000", "class FENU_Evaluator::EvTailCallFunctionCell<2,class FENU_Evaluator::StackPolicy_StackSaverOff>"},
      {FENU_Interpreter::kOptionStackSaver, "1000000",
       "class FENU_Evaluator::EvTailCallFunctionCell<2,class FENU_Evaluator::StackPolicy_StackSaverOn>"},
      {FENU_Interpreter::kOptionNoTailCalls, "10000",
       "class FENU_Evaluator::EvFunctionCell<2,class FENU_Evaluator::StackPolicy_StackSaverOff>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loopCall);
    useOptions(c.options);
    std::string text = source;
    text.replace(text.find('N'), 1, c.steps);
    auto program = load(text);
    ASSERT_NE(program, nullptr);
    const bool tailCalls = (c.options & FENU_Interpreter::kOptionNoTailCalls) == 0;
    bool ran = false;
    auto buildAndEvaluate = [&] {
      fenu_test::ActiveRuntimeProgram active(service_);
      EvCell* cell = build(*program);
      ASSERT_NE(cell, nullptr);
      const std::set<std::string> classes = classesIn(*cell);
      EXPECT_EQ(classes.count(c.loopCall), 1u);
      const bool anyTailCall = std::any_of(classes.begin(), classes.end(), [](const std::string& name) {
        return name.find("EvTailCallFunctionCell") != std::string::npos;
      });
      EXPECT_EQ(anyTailCall, tailCalls);
      EvCell* value = cell->evaluateToNew();
      EXPECT_EQ(fenu_test::cellText(*value), c.steps);
      EvCell::releaseAndFree(value);
      ran = true;
    };
    // Plain calls nest one native frame per step: they run on this thread.
    if (tailCalls)
      ASSERT_TRUE(fenu_test::onSmallStackThread(buildAndEvaluate));
    else
      buildAndEvaluate();
    EXPECT_TRUE(ran);
  }
}

// A transaction is its function's body under a transaction cell that
// names the parameters in their order; it needs a database to run.
TEST_F(GraphBuilderPrograms, ATransactionNamesItsParametersInOrder) {
  fenu_test::ActiveRuntimeProgram active(service_);
  auto program = load("t(2, 3) where { t(b, a) = transaction { delete from t where k = :a and j = :b; }; }");
  ASSERT_NE(program, nullptr);
  EvCell* cell = build(*program);
  ASSERT_NE(cell, nullptr);
  auto* t = dynamic_cast<FENU_Evaluator::EvTransactionCell*>(cellOf(findDefinition(*program, "t")));
  ASSERT_NE(t, nullptr);
  const std::vector<kvu::kvuStdString>& names = t->data()->parameterNames();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].str(), "b");
  EXPECT_EQ(names[1].str(), "a");
  EXPECT_NE(run(*cell).find("[err 2014]"), std::string::npos);
}

// A module-level expression that reaches a value of the request is kept
// per program context; one that does not is computed once for the process.
TEST_F(GraphBuilderPrograms, ModuleLevelExpressionsAreKeptPerRequestOnlyWhenTheyReachRequestState) {
  auto program = load("{# t, t, k #} where { t = testTicks() + 0; k = testExtra(21); }");
  ASSERT_NE(program, nullptr);
  EvCell* cell = nullptr;
  std::vector<std::string> values;
  for (int request = 0; request < 2; ++request) {
    fenu_test::ActiveRuntimeProgram active(service_);
    if (cell == nullptr) cell = build(*program);
    ASSERT_NE(cell, nullptr);
    values.push_back(run(*cell));
  }
  auto* t = dynamic_cast<FENU_Evaluator::EvCachedNamedExpressionCell*>(cellOf(findDefinition(*program, "t")));
  auto* k = dynamic_cast<FENU_Evaluator::EvCachedNamedExpressionCell*>(cellOf(findDefinition(*program, "k")));
  ASSERT_TRUE(t != nullptr && k != nullptr);
  EXPECT_EQ(t->scope(), FENU_Evaluator::CachedValueScope::kRequest);
  EXPECT_EQ(k->scope(), FENU_Evaluator::CachedValueScope::kProcess);
  EXPECT_EQ(t->cachedValue(), nullptr);
  ASSERT_NE(k->cachedValue(), nullptr);
  // Within a request both uses of t see one value; the next request a new one.
  const int64_t last = fenu_test::testTicksCount();
  EXPECT_EQ(values[0], "{# " + std::to_string(last - 1) + ", " + std::to_string(last - 1) + ", 42 #}");
  EXPECT_EQ(values[1], "{# " + std::to_string(last) + ", " + std::to_string(last) + ", 42 #}");
}

// Functions met during a build are built after it; an expression that
// calls one the program met first still sees its finished graph, so only
// what really reaches request state is kept per request.
TEST_F(GraphBuilderPrograms, AnExpressionCallingAFunctionTheProgramMetFirstSeesItsFinishedGraph) {
  struct Case {
    const char* source;
    const char* value;
    FENU_Evaluator::CachedValueScope scope;
  } cases[] = {
      {"{# f(1), k #} where { f(x) = g(x) + 1; g(y) = y * 2; k = f(20); }", "{# 3, 41 #}",
       FENU_Evaluator::CachedValueScope::kProcess},
      {"{# f(1) > 0, k > 0 #} where { f(x) = g(x) + 1; g(y) = testTicks() + y; k = f(20); }", "{# true, true #}",
       FENU_Evaluator::CachedValueScope::kRequest},
  };
  int seconds = 0;
  for (const Case& c : cases) {
    fenu_test::ActiveRuntimeProgram active(service_);
    auto program = load(c.source, ++seconds);
    ASSERT_NE(program, nullptr) << c.source;
    EvCell* cell = build(*program);
    ASSERT_NE(cell, nullptr) << c.source;
    EXPECT_EQ(run(*cell), c.value) << c.source;
    auto* k = dynamic_cast<FENU_Evaluator::EvCachedNamedExpressionCell*>(cellOf(findDefinition(*program, "k")));
    ASSERT_NE(k, nullptr) << c.source;
    EXPECT_EQ(k->scope(), c.scope) << c.source;
  }
}

// The program source printed from a real build names every definition
// from the cell origins.
TEST_F(GraphBuilderPrograms, TheGraphSourceOfABuiltProgramNamesItsDefinitions) {
  useOptions(FENU_Interpreter::kOptionKeepCellOrigins);
  fenu_test::ActiveRuntimeProgram active(service_);
  auto program = load("f(1) where { f(x) = x + 1; }");
  ASSERT_NE(program, nullptr);
  EvCell* cell = build(*program);
  ASSERT_NE(cell, nullptr);
  const std::lock_guard<FENU_Interpreter::ProgramLoader> lock(loader());
  const FENU_Evaluator::CurrentCellOrigins origins(&modules().cellOrigins);
  EXPECT_EQ(FENU_Evaluator::aegProgramSource(*cell).str(),
            "// Program\n"
            "f(\n"
            "   1\n"
            ")\n"
            "where {\n"
            "   // f : (Int -> Int)\n"
            "   f ( x ) =\n"
            "      __operator_bin_+(\n"
            "         x,\n"
            "         1\n"
            "      );\n"
            "};\n");
}

// Once built, one graph is evaluated by many threads at once.
TEST_F(GraphBuilderPrograms, ThreadedABuiltGraphRunsOnManyThreadsAtOnce) {
  auto program = load("fib(15) where { fib(n) = if n < 2 then n else fib(n - 1) + fib(n - 2); }");
  ASSERT_NE(program, nullptr);
  EvCell* cell = nullptr;
  {
    fenu_test::ActiveRuntimeProgram active(service_);
    cell = build(*program);
  }
  ASSERT_NE(cell, nullptr);
  std::vector<std::thread> threads;
  std::vector<std::string> values(4);
  for (std::size_t i = 0; i < values.size(); ++i)
    threads.emplace_back([&, i] {
      ogm::ExtendableStack::initThread();
      fenu_test::ActiveRuntimeProgram active(service_);
      EvCell* value = cell->evaluateToNew();
      values[i] = fenu_test::cellText(*value);
      EvCell::releaseAndFree(value);
    });
  for (std::thread& thread : threads) thread.join();
  for (const std::string& value : values) EXPECT_EQ(value, "610");
}

}  // namespace
