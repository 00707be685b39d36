// The sequence kernels over 10^6 Int cells against the plain C++ loops over
// a std::vector<int64_t>: copying, distinct neighbours, selection by index,
// a key's position (findKey against std::find), and mapping and folding
// with a native function (ns per element). The Pair loops do the copy and
// the selection over 16-byte elements (a class word and the number), the
// size of a cell, so that they show what the memory traffic alone costs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/MapCells.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/libraries/sequence/MapFunctions.h"
#include "fenucore/libraries/sequence/SequenceAlgorithms.h"

namespace {

using namespace FENU_Evaluator;
using FENU_Libraries::CellRun;
using FENU_Libraries::SequenceAlgorithms;

// The length of each source, and also the n that indexAt wraps its indexes by.
constexpr int64_t kKernelCount = 1000000;

// Element i: runs of equal neighbours (i / 3), so that distinct keeps a third.
int64_t valueAt(int64_t i) { return i / 3; }
// Index i: scattered over the source, some negative.
int64_t indexAt(int64_t i) { return (i * 7919) % kKernelCount - (i % 5 == 0 ? kKernelCount : 0); }

// Fills the cells from value(i) and returns the data with one reference, which the caller must
// release.
EvArrayCellData_Cell* intCells(int64_t n, int64_t (*value)(int64_t)) {
  EvArrayCellData_Cell* data = EvArrayCellData_Cell::create(n);
  for (int64_t i = 0; i < n; ++i) new (&data->element(static_cast<uint64_t>(i))) EvIntegerCell(value(i));
  data->addReference();
  return data;
}

// The same numbers as intCells makes from the same function, so both sides of a comparison work on
// equal data.
std::vector<int64_t> intVector(int64_t n, int64_t (*value)(int64_t)) {
  std::vector<int64_t> v(static_cast<std::size_t>(n));
  for (int64_t i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = value(i);
  return v;
}

// From the first element to one past the last. No reference is taken here, so the caller must keep
// the data while the run is in use.
CellRun runOf(EvArrayCellData_Cell* data) { return {data->elements(), data->elements() + data->count()}; }

// Lets go of a result that has no reference yet, by taking one and releasing it. Called inside the
// timed loops, it adds the freeing to the time, as the destructor of a local vector does on the
// other side.
void giveBack(EvArrayCellData_Cell* data) {
  data->addReference();
  data->releaseReference();
}

void BM_CopyRange(benchmark::State& state) {
  EvArrayCellData_Cell* source = intCells(kKernelCount, valueAt);
  for (auto _ : state) {
    EvArrayCellData_Cell* copy = SequenceAlgorithms::copyRange(runOf(source));
    benchmark::DoNotOptimize(copy);
    giveBack(copy);
  }
  source->releaseReference();
  state.SetItemsProcessed(state.iterations() * kKernelCount);
}

void BM_VectorCopy(benchmark::State& state) {
  const std::vector<int64_t> source = intVector(kKernelCount, valueAt);
  for (auto _ : state) {
    // The vector is filled with zeros before the loop writes it, so each element is written twice.
    std::vector<int64_t> copy(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) copy[i] = source[i];
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * kKernelCount);
}

// Two 8-byte fields without padding, 16 bytes.
struct Pair {
  uint64_t kind;
  int64_t value;
};

std::vector<Pair> pairVector(int64_t n, int64_t (*value)(int64_t)) {
  std::vector<Pair> v(static_cast<std::size_t>(n));
  // The kind is 1 throughout. The loops never test it; it is there to be moved along with the
  // number.
  for (int64_t i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = {1, value(i)};
  return v;
}

void BM_PairCopy(benchmark::State& state) {
  const std::vector<Pair> source = pairVector(kKernelCount, valueAt);
  for (auto _ : state) {
    std::vector<Pair> copy(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) copy[i] = source[i];
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * kKernelCount);
}

void BM_SelectDistinctRange(benchmark::State& state) {
  EvArrayCellData_Cell* source = intCells(kKernelCount, valueAt);
  for (auto _ : state) {
    // The values run from 0 to 333,333, so the result has 333,334 elements; the last run has a
    // single member, element 999,999.
    EvArrayCellData_Cell* distinct = SequenceAlgorithms::selectDistinctRange(runOf(source));
    benchmark::DoNotOptimize(distinct);
    giveBack(distinct);
  }
  source->releaseReference();
  state.SetItemsProcessed(state.iterations() * kKernelCount);
}

void BM_VectorDistinct(benchmark::State& state) {
  const std::vector<int64_t> source = intVector(kKernelCount, valueAt);
  for (auto _ : state) {
    std::vector<int64_t> distinct;
    // Room for 20 elements only, so the vector reallocates many times on its way to 333,334 and
    // this growth is timed.
    distinct.reserve(20);
    // Compares each element with its right neighbour and keeps the last one of a run. For 0 0 0 1
    // 1 1 2 it keeps 0 at i = 2 and 1 at i = 5.
    for (std::size_t i = 0; i + 1 < source.size(); ++i)
      if (source[i] != source[i + 1]) distinct.push_back(source[i]);
    // The last element has no right neighbour and always ends a run, so it is added here. This
    // needs a source that is not empty, as it is here.
    distinct.push_back(source.back());
    benchmark::DoNotOptimize(distinct.data());
  }
  state.SetItemsProcessed(state.iterations() * kKernelCount);
}

void BM_SelectByIndexRange(benchmark::State& state) {
  EvArrayCellData_Cell* source = intCells(kKernelCount, valueAt);
  // Each fifth index is lowered by the element count and so is negative or zero: index 1 is 7919,
  // index 5 is 39,595 - 1,000,000 = -960,405.
  EvArrayCellData_Cell* indexes = intCells(kKernelCount, indexAt);
  for (auto _ : state) {
    EvArrayCellData_Cell* selected = SequenceAlgorithms::selectByIndexRange(runOf(source), runOf(indexes));
    benchmark::DoNotOptimize(selected);
    giveBack(selected);
  }
  source->releaseReference();
  // Both sources carry a reference from intCells, so both are released.
  indexes->releaseReference();
  state.SetItemsProcessed(state.iterations() * kKernelCount);
}

void BM_VectorSelectByIndex(benchmark::State& state) {
  const std::vector<int64_t> source = intVector(kKernelCount, valueAt);
  const std::vector<int64_t> indexes = intVector(kKernelCount, indexAt);
  const auto n = static_cast<int64_t>(source.size());
  for (auto _ : state) {
    std::vector<int64_t> selected(indexes.size());
    for (std::size_t k = 0; k < indexes.size(); ++k) {
      // In C++ the remainder takes the sign of the dividend, so a negative index leaves a value
      // above -n, and adding n once brings it into range: -960,405 becomes 39,595. For -1,000,000
      // the remainder is already 0 and stays so.
      int64_t i = indexes[k] % n;
      if (i < 0) i += n;
      selected[k] = source[static_cast<std::size_t>(i)];
    }
    benchmark::DoNotOptimize(selected.data());
  }
  state.SetItemsProcessed(state.iterations() * kKernelCount);
}

void BM_PairSelectByIndex(benchmark::State& state) {
  const std::vector<Pair> source = pairVector(kKernelCount, valueAt);
  const std::vector<int64_t> indexes = intVector(kKernelCount, indexAt);
  const auto n = static_cast<int64_t>(source.size());
  for (auto _ : state) {
    std::vector<Pair> selected(indexes.size());
    for (std::size_t k = 0; k < indexes.size(); ++k) {
      int64_t i = indexes[k] % n;
      if (i < 0) i += n;
      // The same index arithmetic as for the plain numbers, but 16 bytes are read and written per
      // element.
      selected[k] = source[static_cast<std::size_t>(i)];
    }
    benchmark::DoNotOptimize(selected.data());
  }
  state.SetItemsProcessed(state.iterations() * kKernelCount);
}

// findKey of the last key of a map of 10^6 Int keys: a binary search of the
// map's index (built by the first call); findValue of the last value: a
// full scan.
void BM_FindKey(benchmark::State& state) {
  EvArrayCellData_Cell* keys = intCells(kKernelCount, [](int64_t i) { return i; });
  EvArrayCellData_Cell* values = intCells(kKernelCount, [](int64_t i) { return -i; });
  EvCell* find = FENU_Evaluator::LowLevelLibrary::newPrototype<FENU_Libraries::sopMapFindKey>();
  // The argument cells are constructed directly in the payload block of the function cell: the map
  // first, then the key to look for.
  EvCell* arguments = find->payloadPointer<EvCell>();
  new (&arguments[0]) EvMapCell(keys, values);
  new (&arguments[1]) EvIntegerCell(kKernelCount - 1);
  // The map cell holds the arrays from here on, so the references from intCells are given back.
  // The arrays then live until find is released at the end.
  keys->releaseReference();
  values->releaseReference();
  // No lookup comes before the loop, so building the index falls into the first timed call and is
  // spread over the iterations.
  for (auto _ : state) benchmark::DoNotOptimize(find->asInt());
  EvCell::releaseAndFree(find);
  // Counts the whole map per lookup, although a binary search among 10^6 keys takes only about 20
  // comparisons. This makes the rate look very high; the time per iteration is the plainer figure.
  state.SetItemsProcessed(state.iterations() * kKernelCount);
}

void BM_FindValue(benchmark::State& state) {
  EvArrayCellData_Cell* keys = intCells(kKernelCount, [](int64_t i) { return i; });
  EvArrayCellData_Cell* values = intCells(kKernelCount, [](int64_t i) { return -i; });
  EvCell* find = FENU_Evaluator::LowLevelLibrary::newPrototype<FENU_Libraries::sopMapFindValue>();
  EvCell* arguments = find->payloadPointer<EvCell>();
  new (&arguments[0]) EvMapCell(keys, values);
  // Value i is -i, so this is -999,999, the value of the last entry, and the scan has to pass all
  // the others first.
  new (&arguments[1]) EvIntegerCell(1 - kKernelCount);
  keys->releaseReference();
  values->releaseReference();
  for (auto _ : state) benchmark::DoNotOptimize(find->asInt());
  EvCell::releaseAndFree(find);
  state.SetItemsProcessed(state.iterations() * kKernelCount);
}

void BM_StdFind(benchmark::State& state) {
  // Keys 0 to 999,999 in order; the key searched for is the last, at position 999,999, so
  // std::find reads the whole vector.
  const std::vector<int64_t> keys = intVector(kKernelCount, [](int64_t i) { return i; });
  for (auto _ : state)
    benchmark::DoNotOptimize(std::find(keys.begin(), keys.end(), kKernelCount - 1) - keys.begin());
  state.SetItemsProcessed(state.iterations() * kKernelCount);
}

// A function value in C++: the sum of its Int arguments.
class NativeSumFunction final : public EvCell {
 public:
  // The result in a newly allocated cell, which the caller must free; applyTo constructs the same
  // result in a slot the caller provides.
  EvCell* applyToNew() override { return new (allocateCells<1>()) EvIntegerCell(sum()); }
  void applyTo(EvCell& out) override { new (&out) EvIntegerCell(sum()); }

 private:
  static int64_t sum() {
    EvaluationState& state = currentEvaluationState();
    int64_t total = 0;
    // Arguments are numbered from 1, hence the <=. With one argument the sum is that number
    // itself, with two it is a plain addition, which suits mapping and folding alike; without
    // arguments it is 0.
    for (uint32_t k = 1; k <= state.currentArgumentCount(); ++k) total += state.argument(k).payloadInt();
    return total;
  }
};

void BM_MapRangeNative(benchmark::State& state) {
  fenu_test::ActiveContext context;
  EvArrayCellData_Cell* source = intCells(kKernelCount, valueAt);
  NativeSumFunction fn;
  for (auto _ : state) {
    // The result is allocated here and the kernel fills it through out, one cell per source
    // element, so the count must be that of the source.
    EvArrayCellData_Cell* result = EvArrayCellData_Cell::create(kKernelCount);
    EvCell* out = result->elements();
    SequenceAlgorithms::mapRange(runOf(source), out, fn, false, 0);
    giveBack(result);
  }
  source->releaseReference();
  state.SetItemsProcessed(state.iterations() * kKernelCount);
}

void BM_FoldRangeNative(benchmark::State& state) {
  fenu_test::ActiveContext context;
  EvArrayCellData_Cell* source = intCells(kKernelCount, valueAt);
  NativeSumFunction fn;
  for (auto _ : state) {
    // The fold starts from a new cell with 0, which is handed over to the kernel; only the
    // returned cell is released afterwards. The sum of all i / 3 is 166,666,166,667, well within
    // int64_t.
    EvCell* acc = SequenceAlgorithms::foldRange(runOf(source), new (allocateCells<1>()) EvIntegerCell(0), fn);
    benchmark::DoNotOptimize(acc->payloadInt());
    EvCell::releaseAndFree(acc);
  }
  source->releaseReference();
  state.SetItemsProcessed(state.iterations() * kKernelCount);
}

// Each kernel is listed next to its plain loops, so that the figures to compare stand together in
// the output.
BENCHMARK(BM_CopyRange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectDistinctRange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorDistinct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectByIndexRange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorSelectByIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairSelectByIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapRangeNative)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldRangeNative)->Unit(benchmark::kMillisecond);

}  // namespace
