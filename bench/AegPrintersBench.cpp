// The printers of an evaluation graph over a chain of user functions, each
// calling the next (fenucore/parser/tests/AegGraphs.h): the work grows with
// the number of functions.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "fenucore/parser/AegPrinters.h"
#include "fenucore/parser/tests/AegGraphs.h"

namespace {

template <class Print>
void printChain(benchmark::State& state, Print print) {
  fenu_test::PrintedGraph graph;
  FENU_Evaluator::EvCell& root = *graph.chain(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    kvu::kvuStdString text = print(root);
    bytes += text.length();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.SetComplexityN(state.range(0));
}

void BM_AegProgramSourceOfChain(benchmark::State& state) { printChain(state, FENU_Evaluator::aegProgramSource); }
BENCHMARK(BM_AegProgramSourceOfChain)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_AegTreeTextOfChain(benchmark::State& state) { printChain(state, FENU_Evaluator::aegTreeText); }
BENCHMARK(BM_AegTreeTextOfChain)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
