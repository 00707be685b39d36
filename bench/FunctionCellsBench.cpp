#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/evaluator/FunctionCellFactories.h"
#include "fenucore/evaluator/FunctionCells.h"

namespace {

using FENU_Evaluator::EvCell;
using FENU_Evaluator::StackPolicy_StackSaverOff;

constexpr int kCopyBatch = 256;

// A call cell of the arity with empty arguments, made by its factory and
// given up again: two pool cells taken and given back.
void BM_FunctionCellFactory(benchmark::State& state) {
  const auto arity = static_cast<uint32_t>(state.range(0));
  EvCell body;
  EvCell* cells[kCopyBatch];
  for (auto _ : state) {
    for (auto& cell : cells) cell = FENU_Evaluator::newFunctionCell<StackPolicy_StackSaverOff>(body, arity);
    benchmark::DoNotOptimize(cells);
    for (EvCell* cell : cells) EvCell::releaseAndFree(cell);
  }
  state.SetItemsProcessed(state.iterations() * kCopyBatch);
}
BENCHMARK(BM_FunctionCellFactory)->Arg(0)->Arg(2)->Arg(16);

// Copies of one curried value of two held arguments, made and released by
// every thread: one atomic increment each, one decrement each on release.
using Curried2 = FENU_Evaluator::EvCurriedFunctionCell<2, StackPolicy_StackSaverOff>;
alignas(16) std::byte sharedValue[16];

void BM_CurriedValueCopy(benchmark::State& state) {
  // Thread 0 makes the value before the threads start together and gives it
  // up after they all stopped.
  static EvCell function;
  if (state.thread_index() == 0) new (sharedValue) Curried2(function);
  alignas(16) std::byte copies[kCopyBatch][16];
  for (auto _ : state) {
    for (auto& copy : copies) EvCell::rawCopy(copy, *reinterpret_cast<EvCell*>(sharedValue))->afterCopy();
    benchmark::DoNotOptimize(copies);
    for (auto& copy : copies) reinterpret_cast<EvCell*>(copy)->release();
  }
  if (state.thread_index() == 0) reinterpret_cast<EvCell*>(sharedValue)->release();
  state.SetItemsProcessed(state.iterations() * kCopyBatch);
}
BENCHMARK(BM_CurriedValueCopy)->ThreadRange(1, 8);

}  // namespace
