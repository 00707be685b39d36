#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "fenucore/memory/HeapMemoryPool.h"

namespace {

constexpr int kBatch = 256;

// A thread's own pool, as the evaluator's cell pools are used.
using CellPool = ogm::HeapMemoryPool<long, 16, 0, 2048>;
// The one locked pool of a deliverable (the string-body pool's form).
using SharedPool = ogm::HeapMemoryPool<long, 40, 65536, 3088>;

void BM_PerThreadPool(benchmark::State& state) {
  thread_local CellPool pool("BenchCellPool");
  void* items[kBatch];
  for (auto _ : state) {
    for (auto& item : items) item = pool.allocate();
    benchmark::DoNotOptimize(items);
    for (auto* item : items) pool.free(item);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

SharedPool& sharedPool() {
  static SharedPool pool("BenchSharedPool");
  return pool;
}

void BM_ThreadSafePool(benchmark::State& state) {
  SharedPool& pool = sharedPool();
  void* items[kBatch];
  for (auto _ : state) {
    for (auto& item : items) item = pool.allocate();
    benchmark::DoNotOptimize(items);
    for (auto* item : items) pool.free(item);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_Malloc(benchmark::State& state) {
  void* items[kBatch];
  for (auto _ : state) {
    for (auto& item : items) item = std::malloc(16);
    benchmark::DoNotOptimize(items);
    for (auto* item : items) std::free(item);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK(BM_PerThreadPool)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_ThreadSafePool)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Malloc)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
