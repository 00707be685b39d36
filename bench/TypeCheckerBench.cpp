// Checking generated programs of 1,000 functions: independent ones, and a
// chain of calls that runs with the name order or against it.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "fenucore/parser/Parser.h"
#include "fenucore/parser/tests/TestParserEngine.h"
#include "fenucore/types/TypeChecker.h"

namespace {

using FENU_Interpreter::TypeCheckContext;
using FENU_Interpreter::TypeChecker;
using FENU_Parser::testing::TestParserEngine;

constexpr int kFunctions = 1000;

std::string functionName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "f%04d", i);
  return name;
}

// chain 0: each function on its own; 1: fK calls fK+1 (the callee comes
// later in name order); -1: fK calls fK-1.
std::string checkedProgram(int chain) {
  std::string source = functionName(0) + "(1) where {\n";
  for (int i = 0; i < kFunctions; ++i) {
    int callee = i + chain;
    std::string body = chain == 0 || callee < 0 || callee >= kFunctions ? "x" : functionName(callee) + "(x)";
    source += "  " + functionName(i) + "(x) = " + body + " + 1;\n";
  }
  return source + "}";
}

void BM_CheckProgram(benchmark::State& state) {
  const std::string source = checkedProgram(static_cast<int>(state.range(0)));
  TestParserEngine engine(TestParserEngine::coreNames());
  double attempts = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto program = FENU_Parser::newParserForText(engine, kvu::kvuStdString(source), engine.options())
                       ->parseProgramAndBind();
    auto context = std::make_unique<TypeCheckContext>();
    state.ResumeTiming();
    bool ok = TypeChecker::checkProgramDefinition(*context, *program);
    state.PauseTiming();
    if (!ok) state.SkipWithError("the check failed");
    // Every attempt at a function ends in a success entry or, in a chain
    // checked before its callee, in the problem of the unchecked callee.
    attempts = 0;
    for (const auto& entry : context->records)
      for (const FENU_Interpreter::TypeProblem& problem : entry.second.problems)
        if (!problem.isProblem || problem.text.str().rfind("Cannot normalize", 0) == 0) ++attempts;
    context.reset();
    program.reset();
    state.ResumeTiming();
  }
  state.counters["attempts_per_function"] = attempts / kFunctions;
}
BENCHMARK(BM_CheckProgram)->Arg(0)->Arg(1)->Arg(-1)->Unit(benchmark::kMillisecond);

}  // namespace
