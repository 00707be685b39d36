#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/EvaluatorJob.h"
#include "fenucore/evaluator/ParallelEvaluator.h"
#include "fenucore/evaluator/tests/TestCells.h"

namespace {

using FENU_Evaluator::EvaluationJobResult;
using FENU_Evaluator::EvCell;
using FENU_Evaluator::ParallelEvaluator::ChunkFunction;
using FENU_Evaluator::ParallelEvaluator::JobEvCell;
using FENU_Evaluator::ParallelEvaluator::JobGroup;

constexpr int64_t kItems = 10'000'000;

// The Int array 0, 1, ... n - 1, given up when the benchmark ends.
class IntArray {
 public:
  explicit IntArray(int64_t n) : data_(FENU_Evaluator::EvArrayCellData_Optimized<long long>::create(n)) {
    data_->addReference();
    std::iota(data_->elements(), data_->elements() + n, 0LL);
  }
  ~IntArray() { data_->releaseReference(); }
  IntArray(const IntArray&) = delete;
  IntArray& operator=(const IntArray&) = delete;

  const long long* elements() const { return data_->elements(); }

 private:
  FENU_Evaluator::EvArrayCellData_Optimized<long long>* data_;
};

constexpr int64_t expectedSum(int64_t n) { return n * (n - 1) / 2; }

void BM_PlainSum(benchmark::State& state) {
  const IntArray array(kItems);
  for (auto _ : state) {
    int64_t sum = 0;
    for (int64_t i = 0; i < kItems; ++i) sum += array.elements()[i];
    benchmark::DoNotOptimize(sum);
    if (sum != expectedSum(kItems)) state.SkipWithError("wrong sum");
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_PlainSum)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs the function as a program's root job on the context's service.
bool runAsProgram(fenu_test::ActiveContext& active, ChunkFunction function) {
  JobEvCell root(&function);
  EvaluationJobResult record;
  FENU_Evaluator::runEvaluationJob(*active.service, record, root, {});
  if (record.result == nullptr) return false;
  EvCell::releaseAndFree(record.result);
  return true;
}

// The sum of the array inside one program job: a job group whose chunks
// each sum their range into a slot of their own; the slots are added up
// after the wait. Argument: the evaluator queue's worker maximum.
void BM_JobGroupSum(benchmark::State& state) {
  const IntArray array(kItems);
  fenu_test::ActiveContext active({}, static_cast<int>(state.range(0)));
  uint64_t chunks = 0;
  for (auto _ : state) {
    int64_t sum = 0;
    const bool ran = runAsProgram(active, [&] {
      JobGroup group(kItems, true);
      std::vector<int64_t> slots(group.chunkCount());
      for (uint64_t i = 0; i < group.chunkCount(); ++i) {
        const uint64_t start = group.chunkStart(i), end = start + group.chunkItems(i);
        group.addChunk([&array, &slots, i, start, end] {
          int64_t part = 0;
          for (uint64_t k = start; k < end; ++k) part += array.elements()[k];
          slots[i] = part;
        });
      }
      group.waitForJobs();
      chunks = group.chunkCount();
      sum = std::accumulate(slots.begin(), slots.end(), int64_t{0});
    });
    if (!ran || sum != expectedSum(kItems)) state.SkipWithError("wrong sum");
  }
  state.counters["chunks"] = static_cast<double>(chunks);
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_JobGroupSum)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The cost of one chunk job, its thread context included: a group of
// empty chunks of 10 items each, timed per chunk (items are chunks).
void BM_EmptyChunkJob(benchmark::State& state) {
  fenu_test::ActiveContext active({}, static_cast<int>(state.range(0)));
  uint64_t chunks = 0;
  for (auto _ : state) {
    const bool ran = runAsProgram(active, [&] {
      JobGroup group(610, true);
      for (uint64_t i = 0; i < group.chunkCount(); ++i) group.addChunk([] {});
      group.waitForJobs();
      chunks = group.chunkCount();
    });
    if (!ran) state.SkipWithError("the group failed");
  }
  state.counters["chunks"] = static_cast<double>(chunks);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(chunks));
}
BENCHMARK(BM_EmptyChunkJob)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
