// Programs through the interpreter job and the test host, as a host runs
// them: a generated program of n definitions checked (read, bind,
// type-check, build; nothing evaluated) cold and warm, and fib(25) from
// source text beside the hand-built call graphs of CoreLibraryBench.
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/BenchDirectory.h"
#include "fenucore/interpreter/InterpreterJob.h"
#include "fenucore/interpreter/tests/support/TestHost.h"

namespace {

using FENU_Interpreter::InterpreterJobOptions;
using fenu_bench::BenchDirectory;

// n definitions, each calling the one before: plain calls, where blocks,
// lambdas through a higher-order helper, and a polymorphic helper used at
// Bool, at String and at the definitions' own types.
std::string generatedProgram(int n) {
  std::string text = "d" + std::to_string(n - 1) +
                     "(1) where {\n  pick(a, b) = a;\n  apply(f, v) = f(v);\n  d0(x) = pick(x, true);\n";
  for (int k = 1; k < n; ++k) {
    const std::string self = "d" + std::to_string(k);
    const std::string before = "d" + std::to_string(k - 1);
    switch (k % 3) {
      case 0: text += "  " + self + "(x) = " + before + "(x);\n"; break;
      case 1: text += "  " + self + "(x) = " + before + "(y) where { y = pick(x, \"s\"); };\n"; break;
      default: text += "  " + self + "(x) = apply(\\a: " + before + "(a), x);\n"; break;
    }
  }
  return text + "}\n";
}

InterpreterJobOptions checkOptions() {
  InterpreterJobOptions options;
  options.check = true;
  return options;
}

// Every iteration a new service reads and builds the program: the read
// phase (parse, bind, type-check) and the build phase per definition.
void BM_CheckProgramCold(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  BenchDirectory directory;
  const std::string text = generatedProgram(n);
  double readSeconds = 0, buildSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto host = std::make_unique<fenu_test::TestHost>(directory.path);
    host->write("main.fenu", text);
    state.ResumeTiming();
    auto job = host->runFile("main.fenu", checkOptions());
    if (!job->succeeded()) {
      state.SkipWithError(job->messageText.c_str());
      break;
    }
    readSeconds += job->readSeconds;
    buildSeconds += job->buildSeconds;
    state.PauseTiming();
    job.reset();
    host.reset();
    state.ResumeTiming();
  }
  const double runs = static_cast<double>(state.iterations()) * n;
  state.counters["read_per_def"] = readSeconds / runs;
  state.counters["build_per_def"] = buildSeconds / runs;
}
BENCHMARK(BM_CheckProgramCold)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same request again on one service: the file is unchanged, so the
// module and its cells come from the caches.
void BM_CheckProgramWarm(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  BenchDirectory directory;
  fenu_test::TestHost host(directory.path);
  host.write("main.fenu", generatedProgram(n));
  if (!host.runFile("main.fenu", checkOptions())->succeeded()) {
    state.SkipWithError("the program does not check");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(host.runFile("main.fenu", checkOptions()));
  state.counters["per_def"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CheckProgramWarm)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// fib(25) as a program: each iteration is the whole warm job (the module
// and graph cached), the evaluation's own time as a counter.
void BM_InterpreterFib25(benchmark::State& state) {
  BenchDirectory directory;
  fenu_test::TestHost host(directory.path);
  host.write("fib.fenu", "fib(25) where { fib(n) = if n < 2 then n else fib(n - 1) + fib(n - 2); }");
  double evaluationSeconds = 0;
  for (auto _ : state) {
    auto job = host.runFile("fib.fenu");
    if (job->output.content.str() != "75025") {
      state.SkipWithError(job->messageText.c_str());
      break;
    }
    evaluationSeconds += job->evaluationSeconds;
  }
  state.counters["evaluation"] = evaluationSeconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_InterpreterFib25)->Unit(benchmark::kMillisecond);

}  // namespace
