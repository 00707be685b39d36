#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/evaluator/tests/support/HandGraph.h"

namespace {

using FENU_Evaluator::EvCell;
using FENU_Evaluator::StackPolicy_StackSaverOff;
using fenu_test::HandGraph;
using Policy = StackPolicy_StackSaverOff;

// f(x) = x + 1, cached or not, and a call of it with the argument of the
// frame around it.
struct Program {
  explicit Program(bool cached) {
    body = HandGraph::add(HandGraph::argument(1), HandGraph::integer(1));
    EvCell* f = graph.definition();
    if (cached) {
      HandGraph::define(f, FENU_Evaluator::newCachedFunctionCell(body));
    } else {
      HandGraph::define(f, body);
      body = nullptr;
    }
    call = graph.root(HandGraph::call<Policy>(f, {HandGraph::argument(1)}));
  }
  ~Program() {
    if (body != nullptr) EvCell::releaseAndFree(body);
  }

  // The call with the frame argument x.
  int64_t run(FENU_Evaluator::EvaluationState& state, int64_t x) {
    state.pushMoved(FENU_Evaluator::EvIntegerCell(x));
    state.pushFrame(1);
    const int64_t value = call->asInt();
    state.popFrame();
    return value;
  }

  HandGraph graph;
  EvCell* body;  // owned here when cached: the memo does not own it
  EvCell* call;
};

// The same argument each time: one tree level visited, no lock.
void BM_CachedFunctionHit(benchmark::State& state) {
  fenu_test::ActiveContext active;
  Program program(true);
  for (auto _ : state)
    if (program.run(active.state(), 7) != 8) state.SkipWithError("wrong result");
}
BENCHMARK(BM_CachedFunctionHit);

// A new argument each time (scrambled, so that the tree stays shallow as
// it would for arguments in no particular order): the insertion under the
// mutex, the key copy and the body.
void BM_CachedFunctionMiss(benchmark::State& state) {
  fenu_test::ActiveContext active;
  Program program(true);
  uint64_t i = 0;
  for (auto _ : state) {
    const auto x = static_cast<int64_t>((++i * 0x9E3779B97F4A7C15ull) >> 1);
    if (program.run(active.state(), x) != x + 1) state.SkipWithError("wrong result");
  }
}
BENCHMARK(BM_CachedFunctionMiss)->Iterations(300'000);

// The plain call of the same body.
void BM_UncachedFunction(benchmark::State& state) {
  fenu_test::ActiveContext active;
  Program program(false);
  for (auto _ : state)
    if (program.run(active.state(), 7) != 8) state.SkipWithError("wrong result");
}
BENCHMARK(BM_UncachedFunction);

// Eight threads hitting one entry of one memo.
std::unique_ptr<Program> shared;

void BM_CachedFunctionHitThreaded(benchmark::State& state) {
  fenu_test::ActiveContext active;
  if (state.thread_index() == 0) {
    shared = std::make_unique<Program>(true);
    shared->run(active.state(), 7);  // the entry, and the proxies collapsed
  }
  for (auto _ : state)
    if (shared->run(active.state(), 7) != 8) state.SkipWithError("wrong result");
  if (state.thread_index() == 0) shared.reset();
}
BENCHMARK(BM_CachedFunctionHitThreaded)->Threads(8)->UseRealTime();

}  // namespace
