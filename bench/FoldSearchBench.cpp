// The chunked fold over 10^7 Int cells with a cheap native function, on 1,
// 2, 4 and 8 workers, against the plain C++ loop; contains and findEqFirst
// over 10^6 Int cells against std::find over a std::vector<int64_t> (and
// over 16-byte pairs of a class word and the number, the size of a cell),
// and over an Int array's numbers;
// and countRep against counting into a std::map.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <new>
#include <vector>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/libraries/sequence/SequenceAlgorithms.h"

namespace {

using namespace FENU_Evaluator;
using FENU_Libraries::CellRun;
using FENU_Libraries::SequenceAlgorithms;

// Summing 0 to n - 1 gives n * (n - 1) / 2, here 49,999,995,000,000, which needs 64 bits, so the
// sums are int64_t.
constexpr int64_t kFoldCount = 10000000;
constexpr int64_t kSearchCount = 1000000;
// Has no common factor with 7919, so (i * 7919) % kDistinct takes each value from 0 to 999 once in
// any 1000 consecutive i, and 1000 times over the 10^6 elements.
constexpr int64_t kDistinct = 1000;

// A function value in C++ of two Int arguments: their sum.
class NativeSum final : public EvCell {
 public:
  // Both arguments come from the current evaluation state and the object has no fields, so one
  // instance on the caller's stack serves the whole fold. payloadInt() is read without a type test
  // here: the elements and the start value must be Int cells, as they are in BM_ArrayFoldParallel.
  EvCell* applyToNew() override {
    EvaluationState& state = currentEvaluationState();
    return new (allocateCells<1>()) EvIntegerCell(state.argument(1).payloadInt() + state.argument(2).payloadInt());
  }
};

// Element i holds i % modulo, so modulo must not be 0: with 3 the cells are 0, 1, 2, 0 and so on,
// and with modulo equal to n, as the callers pass it, they are 0 to n - 1. The caller gets one
// reference and has to give it back with releaseReference().
EvArrayCellData_Cell* intCellData(int64_t n, int64_t modulo) {
  EvArrayCellData_Cell* data = EvArrayCellData_Cell::create(n);
  // Placement new constructs each cell directly in the array's storage, before anything reads it.
  for (int64_t i = 0; i < n; ++i) new (&data->element(static_cast<uint64_t>(i))) EvIntegerCell(i % modulo);
  data->addReference();
  return data;
}

// An array cell over the data, which it shares.
EvCell* arrayOver(EvArrayCellData_Cell* data) { return new (allocateCells<1>()) EvArrayCell_Cell(data); }

void BM_PlainFoldLoop(benchmark::State& state) {
  std::vector<int64_t> source(kFoldCount);
  for (int64_t i = 0; i < kFoldCount; ++i) source[static_cast<std::size_t>(i)] = i;
  for (auto _ : state) {
    int64_t sum = 0;
    for (int64_t x : source) sum += x;
    // Makes the sum count as used; otherwise the compiler could drop the whole loop.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kFoldCount);
}

void BM_ArrayFoldParallel(benchmark::State& state) {
  // The benchmark argument is the worker count. The context is declared before any cell is made,
  // so it is destroyed last, after the cells were given back.
  fenu_test::ActiveContext active({}, static_cast<int>(state.range(0)));
  EvArrayCellData_Cell* source = intCellData(kFoldCount, kFoldCount);
  NativeSum fn;
  for (auto _ : state) {
    // Each iteration passes a new start cell of 0; the loop itself releases only the result.
    EvCell* sum = SequenceAlgorithms::arrayFold_parallel(*source, 0, fn, new (allocateCells<1>()) EvIntegerCell(0));
    // The payload has to be read before the next line frees the cell.
    benchmark::DoNotOptimize(sum->payload());
    EvCell::releaseAndFree(sum);
  }
  // Gives back the reference from intCellData, which kept the elements alive through all
  // iterations.
  source->releaseReference();
  state.SetItemsProcessed(state.iterations() * kFoldCount);
}

// The searched value is the last element: every element is looked at.
void BM_StdFind(benchmark::State& state) {
  std::vector<int64_t> source(kSearchCount);
  for (int64_t i = 0; i < kSearchCount; ++i) source[static_cast<std::size_t>(i)] = i;
  const int64_t wanted = kSearchCount - 1;
  for (auto _ : state) benchmark::DoNotOptimize(std::find(source.begin(), source.end(), wanted));
  state.SetItemsProcessed(state.iterations() * kSearchCount);
}

void BM_PairFind(benchmark::State& state) {
  struct Pair {
    uint64_t kind;
    int64_t value;
  };
  std::vector<Pair> source(kSearchCount);
  // Every kind is 1, so the first half of the predicate never rejects an element. What is measured
  // on top of BM_StdFind is the second comparison and the wider stride: 16 MB are walked in place
  // of 8 MB.
  for (int64_t i = 0; i < kSearchCount; ++i) source[static_cast<std::size_t>(i)] = {1, i};
  const int64_t wanted = kSearchCount - 1;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        std::find_if(source.begin(), source.end(), [wanted](const Pair& p) { return p.kind == 1 && p.value == wanted; }));
  state.SetItemsProcessed(state.iterations() * kSearchCount);
}

// Searches through the array cell, so finding the elements behind it is part of the timed call;
// BM_FindEqFirst hands over the bare range.
void BM_Contains(benchmark::State& state) {
  fenu_test::ActiveContext active;
  EvArrayCellData_Cell* source = intCellData(kSearchCount, kSearchCount);
  EvCell* array = arrayOver(source);
  // Lives on the stack and not in the pool, so it is not passed to releaseAndFree.
  EvIntegerCell wanted(kSearchCount - 1);
  for (auto _ : state) benchmark::DoNotOptimize(SequenceAlgorithms::arrayContains(*array, wanted));
  EvCell::releaseAndFree(array);
  source->releaseReference();
  state.SetItemsProcessed(state.iterations() * kSearchCount);
}

void BM_FindEqFirst(benchmark::State& state) {
  fenu_test::ActiveContext active;
  EvArrayCellData_Cell* source = intCellData(kSearchCount, kSearchCount);
  EvIntegerCell wanted(kSearchCount - 1);
  // A half-open range of borrowed pointers: the end is one past the last cell, and source must
  // keep its reference until the loop is done.
  const CellRun run{source->elements(), source->elements() + kSearchCount};
  for (auto _ : state) benchmark::DoNotOptimize(SequenceAlgorithms::findFirstEqualRange(run, wanted));
  source->releaseReference();
  state.SetItemsProcessed(state.iterations() * kSearchCount);
}

// The same searches over an Int array (8-byte numbers, not cells).
EvCell* intArray(int64_t n) {
  // Unlike intCellData, this takes no extra reference for the caller: the callers release only the
  // array cell. The elements are plain numbers, so assignment is enough to fill them.
  auto* data = EvArrayCellData_Optimized<long long>::create(n);
  for (int64_t i = 0; i < n; ++i) data->elements()[i] = i;
  return new (allocateCells<1>()) EvArrayCell_Optimized<long long>(data);
}

void BM_ContainsIntArray(benchmark::State& state) {
  fenu_test::ActiveContext active;
  EvCell* array = intArray(kSearchCount);
  // The wanted value is still a cell although the elements are bare numbers, so the search has to
  // bring the two forms together.
  EvIntegerCell wanted(kSearchCount - 1);
  for (auto _ : state) benchmark::DoNotOptimize(SequenceAlgorithms::arrayContains(*array, wanted));
  EvCell::releaseAndFree(array);
  state.SetItemsProcessed(state.iterations() * kSearchCount);
}

void BM_FindEqFirstIntArray(benchmark::State& state) {
  fenu_test::ActiveContext active;
  EvCell* array = intArray(kSearchCount);
  EvIntegerCell wanted(kSearchCount - 1);
  for (auto _ : state) benchmark::DoNotOptimize(SequenceAlgorithms::arrayFindFirstEqual(*array, wanted));
  EvCell::releaseAndFree(array);
  state.SetItemsProcessed(state.iterations() * kSearchCount);
}

// 10^6 Ints of 1000 distinct values.
void BM_StdMapCount(benchmark::State& state) {
  std::vector<int64_t> source(kSearchCount);
  // Scatters the values so that neighbours differ widely: i = 0, 1, 2, 3 give 0, 919, 838, 757.
  // The product exceeds 32 bits near the end, hence the 64-bit i.
  for (int64_t i = 0; i < kSearchCount; ++i) source[static_cast<std::size_t>(i)] = (i * 7919) % kDistinct;
  for (auto _ : state) {
    // Built and destroyed within each iteration, so the cost of the nodes is timed, as the release
    // of the result is in BM_CountRep.
    std::map<int64_t, int64_t> counts;
    for (int64_t x : source) ++counts[x];
    benchmark::DoNotOptimize(counts.size());
  }
  state.SetItemsProcessed(state.iterations() * kSearchCount);
}

void BM_CountRep(benchmark::State& state) {
  fenu_test::ActiveContext active;
  // Filled by hand with the sequence of BM_StdMapCount, since intCellData can only write i %
  // modulo; both benchmarks must count the same input to be comparable.
  EvArrayCellData_Cell* source = EvArrayCellData_Cell::create(kSearchCount);
  for (int64_t i = 0; i < kSearchCount; ++i)
    new (&source->element(static_cast<uint64_t>(i))) EvIntegerCell((i * 7919) % kDistinct);
  source->addReference();
  const CellRun run{source->elements(), source->elements() + kSearchCount};
  for (auto _ : state) EvCell::releaseAndFree(SequenceAlgorithms::countRepRange(run));
  source->releaseReference();
  state.SetItemsProcessed(state.iterations() * kSearchCount);
}

}  // namespace

// Wall-clock time, the same clock as the parallel fold below, so that the two rates can be
// compared.
BENCHMARK(BM_PlainFoldLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
// The CPU time of the main thread would leave out work done on other threads, so the rate has to
// be based on real time.
BENCHMARK(BM_ArrayFoldParallel)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StdFind)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PairFind)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Contains)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindEqFirst)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ContainsIntArray)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindEqFirstIntArray)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdMapCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountRep)->Unit(benchmark::kMillisecond);
