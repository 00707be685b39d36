#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace ogm {

// The three refusals of a new stack block, raised as std::runtime_error.
inline constexpr const char* kThreadStackLimitText =
    "Cannot allocate a new stack block! Extendable stack limit for thread is reached!";
inline constexpr const char* kGlobalStackLimitText =
    "Cannot allocate a new stack block! Global limit is reached!";
inline constexpr const char* kPoolStackLimitText =
    "Cannot allocate a new stack block! Global extendable stack limit is reached!";

// Usage of stack blocks: a thread's, or the pool's for all threads. A record
// has one writer at a time (its thread, or the pool under its mutex) and is
// read from anywhere; only the raise of the parent's maxInUseOfThread comes
// from many threads, as an atomic maximum.
struct StackBlockCounters {
  std::atomic<uint64_t> inUse{0};             // blocks held now
  std::atomic<uint64_t> entered{0};           // blocks taken since start
  std::atomic<uint64_t> maxInUse{0};          // largest inUse seen
  std::atomic<uint64_t> maxInUseOfThread{0};  // largest inUse of any child record
  StackBlockCounters* parent = nullptr;       // the pool's record, or null

  void take();
  void giveBack() {
    inUse.store(inUse.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
  }
};

// The memory of stack blocks for the whole process, reused per size. Each
// block lies above an inaccessible guard page, so that running off its low
// end faults instead of overwriting other memory.
class StackBlockPool {
 public:
  static StackBlockPool& instance();

  // Block memory of `size` bytes (its lowest address). Throws
  // std::runtime_error with kPoolStackLimitText when maxBlocksTotal blocks are
  // in use, std::bad_alloc when no memory can be mapped.
  std::byte* acquire(uint64_t size);
  // Takes back memory that acquire(size) gave; the last given back is the
  // next handed out. Past kKeptFreeBytes of free blocks it goes back to the
  // system: one deep phase of a run (checking a huge expression, a runaway
  // recursion) would otherwise hold its stack's memory for the rest of the
  // process.
  void release(uint64_t size, std::byte* memory);
  static constexpr uint64_t kKeptFreeBytes = uint64_t{16} << 20;

  // Written only under the pool's mutex, except for the raise of
  // maxInUseOfThread by the records whose parent it is.
  StackBlockCounters& counters() { return counters_; }

  // Run at process exit: unmaps the free blocks. Blocks given back later, by
  // threads that end during exit, are unmapped at once.
  void close();

 private:
  StackBlockPool() = default;

  std::map<uint64_t, std::vector<std::byte*>> freeBlocks_;
  uint64_t freeBytes_ = 0;
  std::mutex mutex_;
  StackBlockCounters counters_;
  bool closed_ = false;
};

}  // namespace ogm
