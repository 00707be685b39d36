#include <benchmark/benchmark.h>

#include <cstdint>

#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/evaluator/tests/support/HandGraph.h"
#include "fenucore/evaluator/tests/support/RecordingCells.h"
#include "fenucore/memory/ExtendableStack.h"

namespace {

using FENU_Evaluator::EvCell;
using FENU_Evaluator::StackPolicy_StackSaverOff;
using FENU_Evaluator::StackPolicy_StackSaverOn;
using fenu_test::HandGraph;

[[gnu::noinline]] int64_t plainFib(int64_t n) { return n < 2 ? n : plainFib(n - 1) + plainFib(n - 2); }

void BM_PlainFib(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(plainFib(state.range(0)));
}
BENCHMARK(BM_PlainFib)->Arg(25)->Arg(30)->Unit(benchmark::kMillisecond);

// fib through call cells made by the factories, with the Core library's
// operators and conditional.
template <class P>
void BM_FibThroughCells(benchmark::State& state) {
  ogm::ExtendableStack::initThread();
  fenu_test::ActiveContext active;
  HandGraph graph;
  EvCell* main = graph.root(HandGraph::call<P>(graph.fib<P>(), {HandGraph::integer(state.range(0))}));
  const int64_t expected = plainFib(state.range(0));
  for (auto _ : state)
    if (main->asInt() != expected) state.SkipWithError("wrong result");
}
BENCHMARK(BM_FibThroughCells<StackPolicy_StackSaverOff>)->Arg(25)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FibThroughCells<StackPolicy_StackSaverOn>)->Arg(25)->Arg(30)->Unit(benchmark::kMillisecond);

// loop(n, acc) by tail calls: the time per step; an error when the native
// stack, the evaluation stack or the frame stack grew.
template <class P>
void BM_TailLoop(benchmark::State& state) {
  fenu_test::ActiveContext active;
  FENU_Evaluator::EvaluationState& s = active.state();
  HandGraph graph;
  const int64_t n = state.range(0);
  EvCell* main = graph.root(HandGraph::call<P>(graph.loop<P>(), {HandGraph::integer(n), HandGraph::integer(0)}));
  main->asInt();  // collapses the proxy copies
  const std::size_t capacity = s.capacity();
  for (auto _ : state) {
    fenu_test::threadFrameSpread().reset();
    if (main->asInt() != n * (n + 1) / 2) state.SkipWithError("wrong result");
    if (fenu_test::threadFrameSpread().spread() >= 512 || s.capacity() != capacity || s.frameCount() != 1)
      state.SkipWithError("a stack grew");
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TailLoop<StackPolicy_StackSaverOff>)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TailLoop<StackPolicy_StackSaverOn>)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// sum(n) = n + sum(n - 1), 200,000 deep under the stack saver: the blocks
// entered per run.
void BM_DeepSumOnBlocks(benchmark::State& state) {
  ogm::ExtendableStack& stack = ogm::ExtendableStack::initThread();
  fenu_test::ActiveContext active;
  HandGraph graph;
  const int64_t n = state.range(0);
  EvCell* main = graph.root(
      HandGraph::call<StackPolicy_StackSaverOn>(graph.sum<StackPolicy_StackSaverOn>(), {HandGraph::integer(n)}));
  const uint64_t entered = stack.counters().entered;
  for (auto _ : state)
    if (main->asInt() != n * (n + 1) / 2) state.SkipWithError("wrong result");
  state.counters["blocks"] =
      static_cast<double>(stack.counters().entered - entered) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DeepSumOnBlocks)->Arg(200'000)->Unit(benchmark::kMillisecond);

}  // namespace
