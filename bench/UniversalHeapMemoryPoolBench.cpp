#include <benchmark/benchmark.h>

#include <cstdlib>

#include "fenucore/memory/UniversalHeapMemoryPool.h"

namespace {

// Arguments: the caller's bytes and the prefix in front of the header.
void sizes(benchmark::internal::Benchmark* b) {
  b->Args({48, 24})->Args({200, 0})->Args({4000, 0});
}

// One allocation and its release, the block reused from its class's free list.
void BM_SizeClassAllocateRelease(benchmark::State& state) {
  ogm::UniversalHeapMemoryPool<long, 16> pool("BenchUniversalPool");
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const auto prefix = static_cast<unsigned short>(state.range(1));
  for (auto _ : state) {
    void* p = pool.allocate(bytes, prefix);
    benchmark::DoNotOptimize(p);
    pool.release(p);
  }
}

// The same total from the general heap.
void BM_MallocFree(benchmark::State& state) {
  const auto total = static_cast<std::size_t>(state.range(0) + state.range(1) + 16);
  for (auto _ : state) {
    void* p = std::malloc(total);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}

// Sixty-four blocks held at once, then released in the order taken.
void BM_SizeClassBatch64(benchmark::State& state) {
  ogm::UniversalHeapMemoryPool<long, 16> pool("BenchUniversalBatchPool");
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const auto prefix = static_cast<unsigned short>(state.range(1));
  void* held[64];
  for (auto _ : state) {
    for (void*& p : held) p = pool.allocate(bytes, prefix);
    benchmark::DoNotOptimize(held);
    for (void* p : held) pool.release(p);
  }
}

void BM_MallocFreeBatch64(benchmark::State& state) {
  const auto total = static_cast<std::size_t>(state.range(0) + state.range(1) + 16);
  void* held[64];
  for (auto _ : state) {
    for (void*& p : held) p = std::malloc(total);
    benchmark::DoNotOptimize(held);
    for (void* p : held) std::free(p);
  }
}

BENCHMARK(BM_SizeClassAllocateRelease)->Apply(sizes);
BENCHMARK(BM_MallocFree)->Apply(sizes);
BENCHMARK(BM_SizeClassBatch64)->Apply(sizes);
BENCHMARK(BM_MallocFreeBatch64)->Apply(sizes);

}  // namespace
