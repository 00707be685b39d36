// The sort kernels over 10^6 Int, Float and String cells against std::sort
// over a std::vector of the same values (each iteration sorts a fresh copy;
// a copy of a String cell owns a body of its own, made by the sort),
// sortBy over 10^5 cells with a native order (the cost per call), and
// groupBy over 10^5 cells with 10 and 1,000 keys.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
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

// The largest index, 999,999, makes a product of about 1.1 * 10^15 in scrambled, well within
// int64_t. The results lie between 0 and 2147483647: i = 0 gives 12345, i = 1 gives 1103527590.
constexpr int64_t kSortCount = 1000000;

// The values of the sort benchmark program: a linear congruential sequence.
int64_t scrambled(int64_t i) { return (i * 1103515245 + 12345) % 2147483648; }

// Fills a new array of n cells; make has to construct a cell in the slot it is given. The caller
// receives the data with one reference and must release it.
template <class Make>
EvArrayCellData_Cell* sortSource(int64_t n, Make make) {
  EvArrayCellData_Cell* data = EvArrayCellData_Cell::create(n);
  for (int64_t i = 0; i < n; ++i) make(data->element(static_cast<uint64_t>(i)), i);
  // This reference keeps the source alive through all iterations; the releaseReference after the
  // timed loop is its counterpart.
  data->addReference();
  return data;
}

EvArrayCellData_Cell* sortInts(int64_t n) {
  // Placement new builds the cell directly in the array's slot, without allocating a cell of its
  // own.
  return sortSource(n, [](EvCell& out, int64_t i) { new (&out) EvIntegerCell(scrambled(i)); });
}
EvArrayCellData_Cell* sortFloats(int64_t n) {
  // Dividing by 7 gives values with a fraction, 12345 / 7 = 1763.57 for i = 0. BM_StdSortFloats
  // uses the same formula, so both sides sort equal values.
  return sortSource(n, [](EvCell& out, int64_t i) { new (&out) EvFloatCell(static_cast<double>(scrambled(i)) / 7.0); });
}
EvArrayCellData_Cell* sortStrings(int64_t n) {
  return sortSource(n, [](EvCell& out, int64_t i) { new (&out) EvStringCell(std::to_string(scrambled(i))); });
}

// A half-open pair of pointers into the data. It takes no reference, so the data must outlive the
// run.
CellRun sortRunOf(EvArrayCellData_Cell* data) { return {data->elements(), data->elements() + data->count()}; }

// Takes a reference and gives it up at once, the same pairing that a source has between sortSource
// and its final releaseReference. The sorted array must not be used afterwards.
void releaseSorted(EvArrayCellData_Cell* data) {
  data->addReference();
  data->releaseReference();
}

// Takes over the caller's reference to source and releases it after the loop. The kernel gets a
// run over the source and returns a separate array, so each iteration starts from the same
// unsorted cells.
template <class Kernel>
void sortCells(benchmark::State& state, EvArrayCellData_Cell* source, Kernel kernel) {
  // Read up front because source is already released when the item count is set.
  const auto n = static_cast<int64_t>(source->count());
  for (auto _ : state) {
    EvArrayCellData_Cell* sorted = kernel(sortRunOf(source));
    benchmark::DoNotOptimize(sorted);
    // The result's release is the later owner's cost, not the sort's.
    state.PauseTiming();
    releaseSorted(sorted);
    state.ResumeTiming();
  }
  source->releaseReference();
  state.SetItemsProcessed(state.iterations() * n);
}

template <class T>
void sortVector(benchmark::State& state, const std::vector<T>& values) {
  for (auto _ : state) {
    // std::sort works in place, so without a fresh copy the second iteration would get sorted
    // input. Making and destroying the copy are both part of the time.
    std::vector<T> copy = values;
    std::sort(copy.begin(), copy.end());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}

void BM_SortIntCells(benchmark::State& state) {
  // The source is built while the arguments are evaluated, before the timed loop starts.
  sortCells(state, sortInts(kSortCount), [](const CellRun& r) { return SequenceAlgorithms::sortIntsRange(r); });
}
void BM_StdSortInts(benchmark::State& state) {
  std::vector<int64_t> values;
  for (int64_t i = 0; i < kSortCount; ++i) values.push_back(scrambled(i));
  sortVector(state, values);
}
void BM_SortFloatCells(benchmark::State& state) {
  sortCells(state, sortFloats(kSortCount), [](const CellRun& r) { return SequenceAlgorithms::sortFloatsRange(r); });
}
void BM_StdSortFloats(benchmark::State& state) {
  std::vector<double> values;
  for (int64_t i = 0; i < kSortCount; ++i) values.push_back(static_cast<double>(scrambled(i)) / 7.0);
  sortVector(state, values);
}
void BM_SortStringCells(benchmark::State& state) {
  sortCells(state, sortStrings(kSortCount),
            [](const CellRun& r) { return SequenceAlgorithms::sortTextsRange(r, false); });
}
void BM_StdSortStrings(benchmark::State& state) {
  std::vector<std::string> values;
  // std::string compares character by character, not by number: "1103527590" (i = 1) comes before
  // "12345" (i = 0).
  for (int64_t i = 0; i < kSortCount; ++i) values.push_back(std::to_string(scrambled(i)));
  sortVector(state, values);
}

// Native functions of the program: a < b over Ints, and x mod k.
class NativeIntLess final : public EvCell {
 public:
  // The two operands come from the current evaluation state, not from parameters, so an active
  // context is needed, as BM_SortByNative sets up.
  bool applyAsBool() override {
    ++calls;
    EvaluationState& state = currentEvaluationState();
    return state.argument(1).payloadInt() < state.argument(2).payloadInt();
  }
  int64_t calls = 0;
};

class NativeModulo final : public EvCell {
 public:
  // The divisor is kept in the cell's own payload, where applyToNew reads it back through
  // payloadInt(). It must not be 0.
  explicit NativeModulo(int64_t k) : EvCell(static_cast<uint64_t>(k)) {}
  EvCell* applyToNew() override {
    // Each call allocates a new cell for the key. The values are not negative, so the keys run
    // from 0 to k - 1: 12345 gives 5 for k = 10 and 345 for k = 1000.
    return new (allocateCells<1>()) EvIntegerCell(currentEvaluationState().argument(1).payloadInt() % payloadInt());
  }
};

// The counter "call" is the time per call of the order.
void BM_SortByNative(benchmark::State& state) {
  fenu_test::ActiveContext context;
  EvArrayCellData_Cell* source = sortInts(100000);
  // One object serves all iterations, so its calls add up over the whole run, as the counter below
  // needs.
  NativeIntLess less;
  for (auto _ : state) {
    EvArrayCellData_Cell* sorted = SequenceAlgorithms::sortByRange(sortRunOf(source), less);
    benchmark::DoNotOptimize(sorted);
    releaseSorted(sorted);
  }
  source->releaseReference();
  state.SetItemsProcessed(state.iterations() * 100000);
  // kIsRate divides the calls by the elapsed time and kInvert turns that into seconds per call:
  // 2,000,000 calls in 0.2 s show as 100 ns. The sort's own work and the release of the result are
  // included.
  state.counters["call"] =
      benchmark::Counter(static_cast<double>(less.calls), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_GroupByNative(benchmark::State& state) {
  fenu_test::ActiveContext context;
  EvArrayCellData_Cell* source = sortInts(100000);
  NativeModulo key(state.range(0));
  for (auto _ : state) {
    EvCell* map = SequenceAlgorithms::groupByRange(sortRunOf(source), key);
    benchmark::DoNotOptimize(map);
    // Unlike in sortCells the timer keeps running here, so freeing the map counts towards the
    // grouping.
    EvCell::releaseAndFree(map);
  }
  source->releaseReference();
  state.SetItemsProcessed(state.iterations() * 100000);
}

BENCHMARK(BM_SortIntCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortInts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortFloatCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortFloats)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortStringCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortStrings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByNative)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupByNative)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
