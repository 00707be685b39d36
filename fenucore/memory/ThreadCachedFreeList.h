#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "fenucore/memory/MemoryPoolZoneManager.h"

namespace ogm {

// A chain of free items linked through their first 8 bytes and ended by
// null, with its last item and its length.
struct ItemChain {
  void* head = nullptr;
  void* tail = nullptr;  // meaningful while count is not 0
  uint64_t count = 0;

  void push(void* item) {
    nextFreeItem(item) = head;
    if (count == 0) tail = item;
    head = item;
    ++count;
  }
  void* pop() {
    void* item = head;
    head = nextFreeItem(item);
    --count;
    return item;
  }
  // Puts the whole of `front` before this chain's items; `front` ends empty.
  void prepend(ItemChain& front) {
    if (front.count == 0) return;
    nextFreeItem(front.tail) = head;
    if (count == 0) tail = front.tail;
    head = front.head;
    count += front.count;
    front = ItemChain{};
  }
};

class ThreadCachedFreeList;

// One thread's free items of one thread-cached list. Only the owning thread
// touches the chains, except while the list is destroyed (when no thread may
// use it). A cache whose list is gone is left closed: no item to take and no
// room to release into, so that both operations reach the slow path, which
// attaches the cache to the next list of the same slot.
struct ThreadItemCache {
  ItemChain current;  // allocations pop here, releases push here; at most one batch
  ItemChain spare;    // empty or one full batch
  std::atomic<ThreadCachedFreeList*> owner{nullptr};

  void close() {
    current = ItemChain{nullptr, nullptr, UINT64_MAX};
    spare = ItemChain{};
    owner.store(nullptr, std::memory_order_relaxed);
  }
};

// The calling thread's caches, by the slot number of their list. Private to
// the thread; the thread-end hook releases it.
struct ThreadCacheTable {
  ThreadItemCache** caches = nullptr;
  uint32_t size = 0;
};
extern thread_local constinit ThreadCacheTable threadCacheTable;

// The free list of a thread-safe pool. Each thread allocates from and
// releases into a cache of its own without a lock; a cache that runs empty
// takes one batch from the shared list, and one that holds more than two
// batches gives one back, each under the list's mutex. A thread that ends
// gives its cache back, and destroying the list takes back every thread's.
// Items in caches are free items of the list: nothing is lost and nothing
// counted twice, whichever thread allocated an item.
class ThreadCachedFreeList {
 public:
  // Items moved between a cache and the shared list at once; a cache holds
  // at most two batches (current and spare), 256 items. Measured against 32
  // and 64: bursts of a few hundred live items and items released on other
  // threads take half the locks or fewer, for a few kilobytes per thread.
  static constexpr uint64_t kBatch = 128;

  ThreadCachedFreeList(const ThreadCachedFreeList&) = delete;
  ThreadCachedFreeList& operator=(const ThreadCachedFreeList&) = delete;

  // Never null. Throws std::bad_alloc when the shared list is empty and no
  // items can be had from the manager.
  void* allocate() {
    ThreadItemCache* cache = localCache();
    if (cache != nullptr && cache->current.head != nullptr) return cache->current.pop();
    return allocateSlow(cache);
  }

  void free(void* item) {
    ThreadItemCache* cache = localCache();
    if (cache != nullptr && cache->current.count < kBatch) {
      cache->current.push(item);
      return;
    }
    freeSlow(cache, item);
  }

  // n items into items, as n calls of allocate with one look-up of the
  // cache per run of its items. Throws std::bad_alloc with every item of
  // the call given back.
  void allocateMany(void** items, std::size_t n);
  // n items back, as n calls of free with one look-up per run.
  void freeMany(void* const* items, std::size_t n);

  // Detaches every thread's cache and hands out all free items as one
  // chain; the list is empty afterwards and uses no caches any more. No
  // thread may use the list meanwhile.
  ItemChain takeAll();

 protected:
  ThreadCachedFreeList();
  ~ThreadCachedFreeList();

  // Items for an empty shared list (a chain from the manager or a new zone).
  // Called under the list's mutex; throws std::bad_alloc.
  virtual ItemChain takeFromManager() = 0;

 private:
  friend struct ThreadCacheSet;
  static constexpr uint32_t kNoSlot = UINT32_MAX;

  // The calling thread's cache of this list's slot, or null. It may be a
  // closed cache of a destroyed list of the same slot.
  ThreadItemCache* localCache() const {
    const ThreadCacheTable& table = threadCacheTable;
    return slot_ < table.size ? table.caches[slot_] : nullptr;
  }

  void* allocateSlow(ThreadItemCache* cache);
  void freeSlow(ThreadItemCache* cache, void* item);
  // The calling thread's cache, made or attached on first use; null when
  // none can be made (no memory, or the thread is ending): the caller then
  // works on the shared list directly.
  ThreadItemCache* attachCache();
  // Under mutex_: one batch (fewer when the manager's chain was short).
  ItemChain takeBatchLocked();
  // Under mutex_: a chain of any length back to the shared list.
  void putBackLocked(ItemChain& chain) noexcept;
  // Under the registry's lock: the cache's items back to the shared list.
  void giveBackCache(ThreadItemCache& cache) noexcept;

  std::mutex mutex_;
  ItemChain loose_;                  // under mutex_: items not in full batches
  std::vector<ItemChain> batches_;   // under mutex_: full batches, used as a stack
  std::vector<ThreadItemCache*> caches_;  // under the registry's lock
  uint32_t slot_ = kNoSlot;          // index into each thread's cache table
};

}  // namespace ogm
