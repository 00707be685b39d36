#include <benchmark/benchmark.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "fenucore/memory/HeapMemoryPool.h"

namespace {

// Items held at once per iteration: 1 (take one, give it back, as short-lived
// strings do) and 256 (a burst of live items, beyond any per-thread cache).
constexpr int kMaxHeld = 256;

// A thread's own pool, as the evaluator's cell pools are used.
using CellPool = ogm::HeapMemoryPool<long, 16, 0, 2048>;
// The one locked pool of a deliverable (the string-body pool's form).
using SharedPool = ogm::HeapMemoryPool<long, 40, 65536, 3088>;

template <class Allocate, class Release>
void allocateAndRelease(benchmark::State& state, Allocate allocate, Release release) {
  const int held = static_cast<int>(state.range(0));
  void* items[kMaxHeld];
  for (auto _ : state) {
    for (int i = 0; i < held; ++i) items[i] = allocate();
    benchmark::DoNotOptimize(items);
    for (int i = 0; i < held; ++i) release(items[i]);
  }
  state.SetItemsProcessed(state.iterations() * held);
}

void BM_PerThreadPool(benchmark::State& state) {
  thread_local CellPool pool("BenchCellPool");
  allocateAndRelease(state, [] { return pool.allocate(); }, [](void* item) { pool.free(item); });
}

SharedPool& sharedPool() {
  static SharedPool pool("BenchSharedPool");
  return pool;
}

void BM_ThreadSafePool(benchmark::State& state) {
  SharedPool& pool = sharedPool();
  allocateAndRelease(state, [&] { return pool.allocate(); }, [&](void* item) { pool.free(item); });
}

// The same item size as the thread-safe pool.
void BM_Malloc(benchmark::State& state) {
  allocateAndRelease(state, [] { return std::malloc(40); }, [](void* item) { std::free(item); });
}

// Every item is released by another thread than the one that took it, as
// request threads hand results to each other: each thread leaves its bursts
// in its own slot and releases what its neighbour left in the next slot.
// The exchange costs the same for the pool and for malloc.
template <class Allocate, class Release>
void handOver(benchmark::State& state, Allocate allocate, Release release) {
  constexpr int kBurst = 64;
  struct alignas(64) Slot {
    std::mutex mutex;
    std::vector<void*> items;
  };
  static Slot slots[64];
  Slot& own = slots[state.thread_index()];
  Slot& next = slots[(state.thread_index() + 1) % state.threads()];
  std::vector<void*> received;
  void* taken[kBurst];
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> lock(next.mutex);
      received.swap(next.items);
    }
    for (void* item : received) release(item);
    received.clear();
    for (auto& item : taken) item = allocate();
    std::lock_guard<std::mutex> lock(own.mutex);
    own.items.insert(own.items.end(), std::begin(taken), std::end(taken));
  }
  // Only this thread fills its slot: once it is drained it stays empty.
  std::lock_guard<std::mutex> lock(own.mutex);
  for (void* item : own.items) release(item);
  own.items.clear();
  state.SetItemsProcessed(state.iterations() * kBurst);
}

void BM_ThreadSafePoolHandOver(benchmark::State& state) {
  SharedPool& pool = sharedPool();
  handOver(state, [&] { return pool.allocate(); }, [&](void* item) { pool.free(item); });
}

void BM_MallocHandOver(benchmark::State& state) {
  handOver(state, [] { return std::malloc(40); }, [](void* item) { std::free(item); });
}

BENCHMARK(BM_PerThreadPool)->ArgName("held")->Arg(1)->Arg(256)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_ThreadSafePool)->ArgName("held")->Arg(1)->Arg(256)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Malloc)->ArgName("held")->Arg(1)->Arg(256)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_ThreadSafePoolHandOver)->Threads(2)->Threads(8)->UseRealTime();
BENCHMARK(BM_MallocHandOver)->Threads(2)->Threads(8)->UseRealTime();

}  // namespace
