#include <benchmark/benchmark.h>

#include <cstdint>

#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/IntArgumentFrame.h"
#include "fenucore/evaluator/PrimitiveCells.h"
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

// fib through dynamic calls of a reference to fib: each call evaluates the
// function value, applies it to a frame and takes the result off the stack.
void BM_FibThroughDynamicCalls(benchmark::State& state) {
  fenu_test::ActiveContext active;
  HandGraph graph;
  EvCell* fib = graph.definition();
  auto recursive = [&](int64_t minus) {
    return HandGraph::dynamicCall<StackPolicy_StackSaverOff>(
        HandGraph::functionReference(fib), {HandGraph::sub(HandGraph::argument(1), HandGraph::integer(minus))});
  };
  HandGraph::define(fib, HandGraph::conditional(HandGraph::lessThan(HandGraph::argument(1), HandGraph::integer(2)),
                                                HandGraph::argument(1), HandGraph::add(recursive(1), recursive(2))));
  EvCell* main = graph.root(HandGraph::call<StackPolicy_StackSaverOff>(fib, {HandGraph::integer(state.range(0))}));
  const int64_t expected = plainFib(state.range(0));
  for (auto _ : state)
    if (main->asInt() != expected) state.SkipWithError("wrong result");
}
BENCHMARK(BM_FibThroughDynamicCalls)->Arg(25)->Unit(benchmark::kMillisecond);

// add(10, _) applied to 1 .. 10^6 the way a library function applies a
// function value (a frame of one argument, applyAsInt), against a call cell
// add(10, x) asked for its Int in the same frames.
int64_t applyToEach(EvCell& f, int64_t n, bool curried) {
  FENU_Evaluator::EvaluationState& s = FENU_Evaluator::currentEvaluationState();
  int64_t sum = 0;
  for (int64_t i = 1; i <= n; ++i) {
    s.pushMoved(FENU_Evaluator::EvIntegerCell(i));
    s.pushFrame(1);
    sum += curried ? f.applyAsInt() : f.asInt();
    s.popFrame();
  }
  return sum;
}

void BM_CurriedAdd(benchmark::State& state) {
  fenu_test::ActiveContext active;
  HandGraph graph;
  EvCell* add = graph.definition();
  HandGraph::define(add, HandGraph::add(HandGraph::argument(1), HandGraph::argument(2)));
  const bool curried = state.range(0) != 0;
  EvCell* f = nullptr;
  if (curried) {
    EvCell* application = graph.root(HandGraph::partialApplication<StackPolicy_StackSaverOff>(
        HandGraph::functionReference(add), {HandGraph::integer(10), HandGraph::missing(1)}));
    f = graph.root(application->evaluateToNew());
  } else {
    f = graph.root(HandGraph::call<StackPolicy_StackSaverOff>(add, {HandGraph::integer(10), HandGraph::argument(1)}));
  }
  constexpr int64_t n = 1'000'000;
  for (auto _ : state)
    if (applyToEach(*f, n, curried) != 10 * n + n * (n + 1) / 2) state.SkipWithError("wrong result");
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CurriedAdd)->ArgName("curried")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// fn(i) or fn(i, i) for i = 0 .. n - 1, summed: a frame pushed and popped
// per application, or one frame of Int arguments kept for the loop.
template <unsigned N>
int64_t applyToSteps(FENU_Evaluator::EvaluationState& s, EvCell& fn, int64_t n, bool kept) {
  int64_t sum = 0;
  if (kept) {
    FENU_Evaluator::IntArgumentFrame<N> frame(s);
    for (int64_t i = 0; i < n; ++i) {
      for (unsigned k = 1; k <= N; ++k) frame.set(k, i);
      sum += frame.applyAsInt(fn);
    }
    frame.pop();
    return sum;
  }
  for (int64_t i = 0; i < n; ++i) {
    for (unsigned k = 1; k <= N; ++k) s.pushMoved(FENU_Evaluator::EvIntegerCell(i));
    s.pushFrame(N);
    sum += fn.applyAsInt();
    s.popFrame();
  }
  return sum;
}

// A function value of one or two Int arguments applied from C++ as the
// iteration built-ins and the sequence kernels apply one, with a frame per
// application ("kept" 0) or one kept frame ("kept" 1). The value is a
// reference to f(x) = g(x, 1) or f(x, y) = g(x, y), g(x, y) = x + y, so
// that the call of g is a call cell of the policy P.
template <class P>
void BM_ApplyFunctionValue(benchmark::State& state) {
  fenu_test::ActiveContext active;
  FENU_Evaluator::EvaluationState& s = active.state();
  HandGraph graph;
  const bool twoArguments = state.range(0) == 2;
  const bool kept = state.range(1) != 0;
  EvCell* g = graph.definition();
  HandGraph::define(g, HandGraph::add(HandGraph::argument(1), HandGraph::argument(2)));
  EvCell* f = graph.definition();
  HandGraph::define(f, HandGraph::call<P>(g, {HandGraph::argument(1),
                                              twoArguments ? HandGraph::argument(2) : HandGraph::integer(1)}));
  EvCell* fn = graph.root(HandGraph::functionReference(f));
  constexpr int64_t n = 1'000'000;
  auto run = [&](int64_t steps) {
    return twoArguments ? applyToSteps<2>(s, *fn, steps, kept) : applyToSteps<1>(s, *fn, steps, kept);
  };
  run(1);  // collapses the proxy copies
  const int64_t expected = twoArguments ? n * (n - 1) : n * (n - 1) / 2 + n;
  for (auto _ : state)
    if (run(n) != expected) state.SkipWithError("wrong result");
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ApplyFunctionValue<StackPolicy_StackSaverOff>)
    ->ArgNames({"arguments", "kept"})
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyFunctionValue<StackPolicy_StackSaverOn>)
    ->ArgNames({"arguments", "kept"})
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// One evaluation of add(10, _): a curried value with a block of its own,
// released again.
void BM_PartialApplicationEvaluation(benchmark::State& state) {
  fenu_test::ActiveContext active;
  HandGraph graph;
  EvCell* add = graph.definition();
  HandGraph::define(add, HandGraph::add(HandGraph::argument(1), HandGraph::argument(2)));
  EvCell* application = graph.root(HandGraph::partialApplication<StackPolicy_StackSaverOff>(
      HandGraph::functionReference(add), {HandGraph::integer(10), HandGraph::missing(1)}));
  for (auto _ : state) EvCell::releaseAndFree(application->evaluateToNew());
}
BENCHMARK(BM_PartialApplicationEvaluation);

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
