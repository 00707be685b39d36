#include "fenucore/evaluator/EvCellMemoryPool.h"

#include <memory>
#include <mutex>

#include "fenucore/memory/MemoryPoolRegistry.h"

namespace FENU_Evaluator {

constinit thread_local ThreadCellPools* tlsThreadCellPools __attribute__((tls_model("initial-exec"))) = nullptr;

namespace {

// Set when the calling thread's pools have ended: they are not made again.
constinit thread_local bool cellPoolsEnded = false;

}  // namespace

namespace detail {

namespace {

// Serves the threads whose pools have ended, under a lock. Its classes share
// the zone managers of every thread's classes; it is never destroyed, and
// made with the first thread's pools, while the managers' statics live.
struct EndedThreadsPool {
  std::mutex mutex;
  UniversalCellMemoryPool pool{"UniversalCellMemoryPool (ended threads)"};
};

EndedThreadsPool& endedThreadsPool() {
  static EndedThreadsPool* const pool = new EndedThreadsPool();
  return *pool;
}

}  // namespace

void* allocateThreadBlockSlow(std::size_t bytes, unsigned short prefix) {
  if (ThreadCellPools* pools = threadCellPools()) return pools->universalPool().allocate(bytes, prefix);
  EndedThreadsPool& ended = endedThreadsPool();
  std::lock_guard<std::mutex> lock(ended.mutex);
  return ended.pool.allocate(bytes, prefix);
}

void releaseThreadBlockSlow(void* address) {
  if (ThreadCellPools* pools = threadCellPools()) {
    pools->universalPool().release(address);
    return;
  }
  EndedThreadsPool& ended = endedThreadsPool();
  std::lock_guard<std::mutex> lock(ended.mutex);
  ended.pool.release(address);
}

}  // namespace detail

ThreadCellPools::ThreadCellPools() {
  detail::endedThreadsPool();
  tlsThreadCellPools = this;
}

// Runs before the pools themselves end, so nothing reaches them meanwhile.
ThreadCellPools::~ThreadCellPools() {
  tlsThreadCellPools = nullptr;
  cellPoolsEnded = true;
}

ThreadCellPools* threadCellPools() {
  if (ThreadCellPools* pools = tlsThreadCellPools) return pools;
  if (cellPoolsEnded) return nullptr;
  // On the heap: static TLS is scarce in a module loaded at run time, and
  // the pools take almost 10 KiB. The holder ends them with the thread, as
  // it would end the pools themselves.
  static thread_local const std::unique_ptr<ThreadCellPools> pools = [] {
    const ogm::MemoryPoolRegistry::Batch registration;
    return std::unique_ptr<ThreadCellPools>(new ThreadCellPools());
  }();
  return pools.get();
}

void* allocateThreadCell() { return allocateCells<1>(); }

void freeThreadCell(void* cell) { freeCells<1>(cell); }

}  // namespace FENU_Evaluator
