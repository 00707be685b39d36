// The parallel map and filter kernels over 10^7 Int cells with a cheap
// native function, on 1, 2, 4 and 8 workers, against the plain C++ loop
// over a std::vector<int64_t> and the sequential kernel on the calling
// thread; and the cost of one chunk job (a map of one chunk of 10 cells).
#include <benchmark/benchmark.h>

#include <cstdint>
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

// Large enough that the cost of posting chunk jobs is small beside the work on the cells.
constexpr int64_t kItems = 10000000;

// The square fits in int64_t for the values used here: the largest, 9,999,999, gives just under
// 10^14. For x = 5 the result is 25 % 7 = 4.
int64_t squareMod7(int64_t x) { return x * x % 7; }

// A function value in C++ of its one Int argument: x * x % 7, or as a
// condition x % 7 > 3.
class NativeSquare final : public EvCell {
 public:
  // Constructs the result in place and does not release what out held before, so out must be a
  // slot with no live cell in it.
  void applyTo(EvCell& out) override { new (&out) EvIntegerCell(squareMod7(argument())); }
  // Remainders 4, 5 and 6 pass, three of every seven numbers: of 0 to 9,999,999 the filters keep
  // 4,285,713.
  bool applyAsBool() override { return argument() % 7 > 3; }

 private:
  // Arguments are numbered from 1 and come from the current evaluation state, not through a
  // parameter. The class adds no fields, so one object can be handed to several workers.
  static int64_t argument() { return currentEvaluationState().argument(1).payloadInt(); }
};

// The data comes back with one reference, which the caller gives back with releaseReference()
// after its loop.
EvArrayCellData_Cell* intCells(int64_t n) {
  EvArrayCellData_Cell* data = EvArrayCellData_Cell::create(n);
  for (int64_t i = 0; i < n; ++i) new (&data->element(static_cast<uint64_t>(i))) EvIntegerCell(i);
  data->addReference();
  return data;
}

// Disposes of a kernel's result that nobody has taken a reference to yet: the reference taken here
// is the one whose release lets the data go.
void handBack(EvArrayCellData_Cell* data) {
  data->addReference();
  data->releaseReference();
}

void BM_PlainMapLoop(benchmark::State& state) {
  std::vector<int64_t> source(kItems);
  for (int64_t i = 0; i < kItems; ++i) source[static_cast<std::size_t>(i)] = i;
  // The output vector is made anew in each iteration, because the kernels also allocate their
  // result on each call.
  for (auto _ : state) {
    std::vector<int64_t> out(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) out[i] = squareMod7(source[i]);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_SequentialMapKernel(benchmark::State& state) {
  fenu_test::ActiveContext active;
  // Set up before the kernel runs, as NativeSquare reads its argument from the current evaluation
  // state.
  EvArrayCellData_Cell* source = intCells(kItems);
  NativeSquare fn;
  for (auto _ : state)
    handBack(SequenceAlgorithms::mapIntoNewData(CellRun{source->elements(), source->elements() + kItems}, fn, false));
  source->releaseReference();
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_ArrayMapParallel(benchmark::State& state) {
  // The benchmark's argument is the number of workers: 1, 2, 4 or 8.
  fenu_test::ActiveContext active({}, static_cast<int>(state.range(0)));
  EvArrayCellData_Cell* source = intCells(kItems);
  NativeSquare fn;
  for (auto _ : state) handBack(SequenceAlgorithms::arrayMap_parallel(*source, 0, fn, false));
  source->releaseReference();
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_PlainFilterLoop(benchmark::State& state) {
  std::vector<int64_t> source(kItems);
  for (int64_t i = 0; i < kItems; ++i) source[static_cast<std::size_t>(i)] = i;
  for (auto _ : state) {
    // No reserve, as the number of hits is not known beforehand; the regrowth of the vector is
    // part of the time.
    std::vector<int64_t> kept;
    for (int64_t x : source)
      if (x % 7 > 3) kept.push_back(x);
    benchmark::DoNotOptimize(kept.data());
  }
  // Counts the items read, not those kept, so that the rates of filter and map can be compared.
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_SequentialFilterKernel(benchmark::State& state) {
  fenu_test::ActiveContext active;
  EvArrayCellData_Cell* source = intCells(kItems);
  NativeSquare pred;
  for (auto _ : state)
    handBack(SequenceAlgorithms::filterRange(CellRun{source->elements(), source->elements() + kItems}, pred, 0));
  source->releaseReference();
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_ArrayFilterParallel(benchmark::State& state) {
  fenu_test::ActiveContext active({}, static_cast<int>(state.range(0)));
  EvArrayCellData_Cell* source = intCells(kItems);
  NativeSquare pred;
  for (auto _ : state) handBack(SequenceAlgorithms::arrayFilter_parallel(*source, 0, pred));
  source->releaseReference();
  state.SetItemsProcessed(state.iterations() * kItems);
}

// One chunk of 10 cells: the whole round trip of one job (post, run on a
// worker, wait, remove) with its ten calls.
void BM_OneChunkJob(benchmark::State& state) {
  fenu_test::ActiveContext active({}, 8);
  EvArrayCellData_Cell* source = intCells(10);
  NativeSquare fn;
  // Only the time per iteration matters here, so no item count is set.
  for (auto _ : state) handBack(SequenceAlgorithms::arrayMap_parallel(*source, 0, fn, false));
  source->releaseReference();
}

}  // namespace

// Wall-clock time is used throughout, since the CPU time of the benchmark's own thread would leave
// out the work done on the workers.
BENCHMARK(BM_PlainMapLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SequentialMapKernel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArrayMapParallel)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainFilterLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SequentialFilterKernel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArrayFilterParallel)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OneChunkJob)->Unit(benchmark::kMicrosecond)->UseRealTime();
