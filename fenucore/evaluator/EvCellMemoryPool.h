#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/memory/HeapMemoryPool.h"
#include "fenucore/memory/MemoryPoolZoneManager.h"
#include "fenucore/memory/UniversalHeapMemoryPool.h"

namespace FENU_Evaluator {

// A thread's pool of blocks of N cells (16 * N bytes), N = 1 to 21, named
// "Seq./Op. Pool N". Only the owning thread allocates from it and frees
// into it, without a lock; a block taken on one thread may be freed on
// another and then joins that thread's pool.
template <unsigned N, unsigned Extra>
class EvCellMemoryPool;

template <unsigned N>
class EvCellMemoryPool<N, 0> : public ogm::HeapMemoryPool<EvCell, 16 * N, 0, 2048> {
  static_assert(N >= 1 && N <= 21, "pools of 1 to 21 cells");

 public:
  using Base = ogm::HeapMemoryPool<EvCell, 16 * N, 0, 2048>;
  using Manager = typename Base::Manager;

  EvCellMemoryPool() : Base("Seq./Op. Pool " + std::to_string(N), ogm::MemoryPool::DerivedEnters()) {
    this->enterRegistry();
  }
};

namespace detail {

// The shared manager of a size, held for the rest of the process so that
// cells still in use when pools and statics end can be given back. Taken
// first when a thread makes its pools, while the managers' own statics live.
template <class Manager>
Manager& lastingZoneManager() {
  static std::shared_ptr<Manager>* const kept = new std::shared_ptr<Manager>(ogm::sharedZoneManager<Manager>());
  return **kept;
}

template <unsigned N>
struct CellPoolSlot {
  CellPoolSlot() { lastingZoneManager<typename EvCellMemoryPool<N, 0>::Manager>(); }
  EvCellMemoryPool<N, 0> pool;
};

template <class Sequence>
struct CellPoolSlots;
template <unsigned... I>
struct CellPoolSlots<std::integer_sequence<unsigned, I...>> : CellPoolSlot<I + 1>... {};

}  // namespace detail

// The pool for a thread's data of any size (arrays of cells, element blocks
// of tuples and records, map data).
using UniversalCellMemoryPool = ogm::UniversalHeapMemoryPool<EvCell, 16>;

// The cell pools of one thread: the 21 pools of 1 to 21 cells, made in that
// order on the thread's first use, then the "UniversalCellMemoryPool"; they
// end in the reverse order when the thread ends.
//
// Rule for per-thread objects that may give cells back when they end (the
// thread-context stack, the deferred-release list): they touch the
// aggregate (threadCellPools) when they are made, so C++ ends them before
// the pools. Whatever gives cells back after the pools ended (later
// thread_local or static destructors) goes to the size's shared manager
// under its mutex.
class ThreadCellPools : private detail::CellPoolSlots<std::make_integer_sequence<unsigned, 21>> {
 public:
  static constexpr unsigned kPoolCount = 21;

  ThreadCellPools();
  ~ThreadCellPools();
  ThreadCellPools(const ThreadCellPools&) = delete;
  ThreadCellPools& operator=(const ThreadCellPools&) = delete;

  template <unsigned N>
  EvCellMemoryPool<N, 0>& pool() {
    return static_cast<detail::CellPoolSlot<N>&>(*this).pool;
  }
  UniversalCellMemoryPool& universalPool() { return universal_; }

 private:
  UniversalCellMemoryPool universal_{"UniversalCellMemoryPool"};
};

// The calling thread's pools, made on first use; null once they ended.
ThreadCellPools* threadCellPools();

// Set while the calling thread's pools exist.
extern constinit thread_local ThreadCellPools* tlsThreadCellPools __attribute__((tls_model("initial-exec")));

namespace detail {

// After a thread's pools ended: one item straight from the shared manager.
template <unsigned N>
void* allocateFromManager() {
  using Pool = typename EvCellMemoryPool<N, 0>::Base;
  void* first = nullptr;
  void* last = nullptr;
  lastingZoneManager<typename Pool::Manager>().takeItems(1, first, last);
  return first;
}

template <class Manager>
void freeToManager(void* block) {
  ogm::nextFreeItem(block) = nullptr;
  lastingZoneManager<Manager>().pushFreeChain(block);
}

template <unsigned N>
[[gnu::noinline]] void* allocateCellsSlow() {
  if (ThreadCellPools* pools = threadCellPools()) return pools->pool<N>().allocate();
  return allocateFromManager<N>();
}

template <unsigned N>
[[gnu::noinline]] void freeCellsSlow(void* block) {
  if (ThreadCellPools* pools = threadCellPools())
    pools->pool<N>().free(block);
  else
    freeToManager<typename EvCellMemoryPool<N, 0>::Manager>(block);
}

void* allocateThreadBlockSlow(std::size_t bytes, unsigned short prefix);
void releaseThreadBlockSlow(void* address);

}  // namespace detail

// One block of N cells from the calling thread's pool N; never null (the
// allocation failure passes on). Its contents are unspecified.
template <unsigned N>
inline void* allocateCells() {
  if (ThreadCellPools* pools = tlsThreadCellPools) [[likely]]
    return pools->pool<N>().allocate();
  return detail::allocateCellsSlow<N>();
}

// Gives a block of N cells back to the calling thread's pool N. Nothing of
// it but its first word is touched; no payload is released.
template <unsigned N>
inline void freeCells(void* block) {
  if (ThreadCellPools* pools = tlsThreadCellPools) [[likely]] {
    pools->pool<N>().free(block);
    return;
  }
  detail::freeCellsSlow<N>(block);
}

// bytes after a prefix area of prefix bytes from the calling thread's
// "UniversalCellMemoryPool" (UniversalHeapMemoryPoolBase::allocate); never
// null. The block is released by the address alone, on any thread.
inline void* allocateThreadBlock(std::size_t bytes, unsigned short prefix = 0) {
  if (ThreadCellPools* pools = tlsThreadCellPools) [[likely]]
    return pools->universalPool().allocate(bytes, prefix);
  return detail::allocateThreadBlockSlow(bytes, prefix);
}

inline void releaseThreadBlock(void* address) {
  if (ThreadCellPools* pools = tlsThreadCellPools) [[likely]] {
    pools->universalPool().release(address);
    return;
  }
  detail::releaseThreadBlockSlow(address);
}

// One 16-byte cell from the calling thread's "Seq./Op. Pool 1".
void* allocateThreadCell();
// Gives a 16-byte cell back to the calling thread's pool without release.
void freeThreadCell(void* cell);

}  // namespace FENU_Evaluator
