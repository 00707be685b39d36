/*
 * Hands out and takes back items through per-thread caches, so that the list's mutex is needed
 * only when a cache runs empty or overfull. Each list owns a slot number, and that number indexes
 * every thread's table of caches. Items travel in chains between a cache's two chains, the shared
 * batches and loose items, and the manager behind them. A thread's end and takeAll both detach
 * caches, and the registry's lock keeps the two from meeting over the same cache.
 */
#include "fenucore/memory/ThreadCachedFreeList.h"

#include <algorithm>
#include <new>

namespace ogm {

namespace {

// The slot numbers of the deliverable's live thread-cached lists, under one
// lock that is taken only when a thread makes its first cache of a list,
// when a thread ends, and when a list is made or destroyed. Lock order: this
// lock, then a list's mutex, then its manager's.
struct CacheRegistry {
  std::mutex mutex;
  std::vector<bool> slotInUse;
};

// Never destroyed: threads that end during exit still give their caches back.
CacheRegistry& cacheRegistry() {
  static CacheRegistry* const registry = new CacheRegistry();
  return *registry;
}

// A plain bool needs no destructor, so it can still be read while the thread's other thread-local
// objects are being destroyed.
thread_local constinit bool threadCachesClosed = false;

}  // namespace

thread_local constinit ThreadCacheTable threadCacheTable{};

// The thread-end hook: made with a thread's first cache, destroyed when the
// thread ends. Releases after that go straight to the shared lists.
struct ThreadCacheSet {
  ThreadCacheSet() = default;
  ThreadCacheSet(const ThreadCacheSet&) = delete;
  ThreadCacheSet& operator=(const ThreadCacheSet&) = delete;

  // The flag is set and the table emptied first: later calls on this thread then find no cache and
  // cannot attach a new one.
  ~ThreadCacheSet() {
    threadCachesClosed = true;
    const ThreadCacheTable table = threadCacheTable;
    threadCacheTable = ThreadCacheTable{};
    {
      // Held over the whole loop, because takeAll needs the same lock: an owner read here cannot
      // be detached before giveBackCache has finished with it.
      std::lock_guard<std::mutex> lock(cacheRegistry().mutex);
      for (uint32_t slot = 0; slot < table.size; ++slot) {
        ThreadItemCache* cache = table.caches[slot];
        if (cache == nullptr) continue;
        if (ThreadCachedFreeList* owner = cache->owner.load(std::memory_order_relaxed))
          owner->giveBackCache(*cache);
      }
    }
    for (uint32_t slot = 0; slot < table.size; ++slot) delete table.caches[slot];
    delete[] table.caches;
  }
};

namespace {

void registerThreadEnd() { thread_local ThreadCacheSet set; }

}  // namespace

ThreadCachedFreeList::ThreadCachedFreeList() {
  CacheRegistry& registry = cacheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // The lowest unused number is taken, which keeps the threads' tables short: with slots 0 and 2
  // in use, the new list gets 1.
  auto unused = std::find(registry.slotInUse.begin(), registry.slotInUse.end(), false);
  if (unused == registry.slotInUse.end()) {
    registry.slotInUse.push_back(true);
    slot_ = static_cast<uint32_t>(registry.slotInUse.size() - 1);
  } else {
    *unused = true;
    slot_ = static_cast<uint32_t>(unused - registry.slotInUse.begin());
  }
}

// Only a list whose pool was never completed still holds its slot here, and
// it holds no items.
ThreadCachedFreeList::~ThreadCachedFreeList() {
  if (slot_ != kNoSlot) takeAll();
}

ItemChain ThreadCachedFreeList::takeAll() {
  CacheRegistry& registry = cacheRegistry();
  std::lock_guard<std::mutex> registryLock(registry.mutex);
  std::lock_guard<std::mutex> lock(mutex_);
  ItemChain all;
  all.prepend(loose_);
  for (ItemChain& batch : batches_) all.prepend(batch);
  std::vector<ItemChain>().swap(batches_);
  for (ThreadItemCache* cache : caches_) {
    all.prepend(cache->current);
    all.prepend(cache->spare);
    // Closing comes after both chains are emptied, since it overwrites them. The cache object
    // stays in its thread's table, which alone deletes it.
    cache->close();
  }
  std::vector<ThreadItemCache*>().swap(caches_);
  if (slot_ != kNoSlot) registry.slotInUse[slot_] = false;
  slot_ = kNoSlot;
  return all;
}

// Alternates runs from the current chain with single slow calls that refill it. With 100 items in
// current and 128 in spare, a request for 300 takes 100, swaps in the spare for 128 more, then
// takes 72 of a fresh batch and leaves 56.
void ThreadCachedFreeList::allocateMany(void** items, std::size_t n) {
  std::size_t taken = 0;
  try {
    while (taken < n) {
      ThreadItemCache* cache = localCache();
      if (cache != nullptr) {
        // The chain in locals: the items' link words may alias anything.
        ItemChain& chain = cache->current;
        void* head = chain.head;
        uint64_t count = chain.count;
        for (; taken < n && head != nullptr; --count) {
          items[taken++] = head;
          head = nextFreeItem(head);
        }
        chain.head = head;
        chain.count = count;
        if (taken == n) return;
      }
      items[taken] = allocateSlow(cache);
      ++taken;
    }
  } catch (...) {
    // A failed allocateSlow has not advanced taken, so exactly the items already handed out go
    // back.
    freeMany(items, taken);
    throw;
  }
}

void ThreadCachedFreeList::freeMany(void* const* items, std::size_t n) {
  std::size_t given = 0;
  while (given < n) {
    ThreadItemCache* cache = localCache();
    if (cache != nullptr && cache->current.count < kBatch) {
      ItemChain& chain = cache->current;
      void* head = chain.head;
      uint64_t count = chain.count;
      // The first item pushed onto an empty chain ends up last, so it becomes the tail.
      if (count == 0) chain.tail = items[given];
      for (; given < n && count < kBatch; ++count) {
        nextFreeItem(items[given]) = head;
        head = items[given++];
      }
      chain.head = head;
      chain.count = count;
      if (given == n) return;
    }
    freeSlow(cache, items[given]);
    ++given;
  }
}

void* ThreadCachedFreeList::allocateSlow(ThreadItemCache* cache) {
  if (cache == nullptr || cache->owner.load(std::memory_order_relaxed) != this) cache = attachCache();
  if (cache == nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (loose_.count == 0) {
      // The batch may have been split off a longer manager chain; prepending joins it to the rest
      // again.
      ItemChain batch = takeBatchLocked();
      loose_.prepend(batch);
    }
    return loose_.pop();
  }
  if (cache->current.count == 0 && cache->spare.count != 0) {
    std::swap(cache->current, cache->spare);
  } else if (cache->current.count == 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    cache->current = takeBatchLocked();
  }
  return cache->current.pop();
}

void ThreadCachedFreeList::freeSlow(ThreadItemCache* cache, void* item) {
  if (cache == nullptr || cache->owner.load(std::memory_order_relaxed) != this) cache = attachCache();
  if (cache == nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    loose_.push(item);
    return;
  }
  // With both chains full, the spare goes to the shared list, current becomes the spare and the
  // item starts a new current: 256 items become 129. Keeping a full spare lets a thread that
  // alternates around this point go on without the lock.
  if (cache->current.count == kBatch) {
    if (cache->spare.count != 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      putBackLocked(cache->spare);
    }
    cache->spare = cache->current;
    cache->current = ItemChain{};
  }
  cache->current.push(item);
}

ThreadItemCache* ThreadCachedFreeList::attachCache() {
  if (threadCachesClosed) return nullptr;
  try {
    registerThreadEnd();
    ThreadCacheTable& table = threadCacheTable;
    if (slot_ >= table.size) {
      // At least doubles the table: slot 5 with a table of 4 gives 8 entries. New entries start
      // null, which means no cache yet.
      const uint32_t size = std::max({slot_ + 1, 2 * table.size, uint32_t{4}});
      auto** grown = new ThreadItemCache*[size]();
      std::copy(table.caches, table.caches + table.size, grown);
      delete[] table.caches;
      table = ThreadCacheTable{grown, size};
    }
    ThreadItemCache*& cache = table.caches[slot_];
    if (cache == nullptr) cache = new ThreadItemCache();
    std::lock_guard<std::mutex> lock(cacheRegistry().mutex);
    // A cache of this slot left by a destroyed list holds nothing: reused.
    caches_.push_back(cache);
    // A closed cache carries a count of UINT64_MAX, so it must be reset before items are counted
    // in it.
    cache->current = ItemChain{};
    cache->spare = ItemChain{};
    cache->owner.store(this, std::memory_order_relaxed);
    return cache;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

ItemChain ThreadCachedFreeList::takeBatchLocked() {
  if (!batches_.empty()) {
    ItemChain batch = batches_.back();
    batches_.pop_back();
    return batch;
  }
  if (loose_.count == 0) loose_ = takeFromManager();
  ItemChain batch;
  if (loose_.count <= kBatch) {
    std::swap(batch, loose_);
    return batch;
  }
  void* reached = loose_.head;
  // Walks 127 links to the 128th item. From 300 loose items the first 128 leave and 172 stay, with
  // their tail unchanged.
  for (uint64_t i = 1; i < kBatch; ++i) reached = nextFreeItem(reached);
  batch = ItemChain{loose_.head, reached, kBatch};
  // The link must be read before it is cut below, or the remaining items would be lost.
  loose_.head = nextFreeItem(reached);
  loose_.count -= kBatch;
  nextFreeItem(reached) = nullptr;
  return batch;
}

void ThreadCachedFreeList::putBackLocked(ItemChain& chain) noexcept {
  if (chain.count == kBatch) {
    try {
      // A push_back that throws leaves the chain as it was, so it can still be joined to the loose
      // items.
      batches_.push_back(chain);
      chain = ItemChain{};
      return;
    } catch (const std::bad_alloc&) {
      // Kept among the loose items instead.
    }
  }
  loose_.prepend(chain);
}

void ThreadCachedFreeList::giveBackCache(ThreadItemCache& cache) noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  putBackLocked(cache.current);
  putBackLocked(cache.spare);
  auto found = std::find(caches_.begin(), caches_.end(), &cache);
  // The last entry fills the gap, as the order of caches_ carries no meaning.
  if (found != caches_.end()) {
    *found = caches_.back();
    caches_.pop_back();
  }
  cache.close();
}

}  // namespace ogm
