#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "fenucore/memory/MemoryPool.h"
#include "fenucore/memory/MemoryPoolZoneManager.h"
#include "fenucore/memory/ThreadCachedFreeList.h"
#include "fenucore/util/ThreadId.h"

namespace ogm {

// Flags bit that selects the thread-safe form (set in 3088, the string-body
// pool's flags; clear in 2048, the per-thread pools' flags).
constexpr uint16_t kThreadSafePoolFlag = 0x400;

// A pool of items of one size with its own free list over the zones of the
// shared manager of that size. The per-thread form takes no lock. The
// thread-safe form keeps its free items in a ThreadCachedFreeList: each
// thread allocates from and releases into a cache of its own, and only a
// batch moving between a cache and the shared list takes the pool's mutex
// (before the manager's).
template <class T, std::size_t ItemSize, std::size_t ItemsPerZone, uint16_t Flags>
class HeapMemoryPool : public MemoryPool {
 public:
  static constexpr std::size_t kDeclaredItemSize = ItemSize != 0 ? ItemSize : sizeof(T);
  static constexpr std::size_t kItemSize = (kDeclaredItemSize + 7) & ~std::size_t{7};
  static constexpr std::size_t kItemsPerZone =
      ItemsPerZone != 0 ? ItemsPerZone : defaultItemsPerZone(kItemSize);
  static constexpr bool kThreadSafe = (Flags & kThreadSafePoolFlag) != 0;
  using Manager = UntypedMemoryPoolZoneManager<kItemSize, kItemsPerZone, 1, kThreadSafe ? 1 : 0, 0>;

  explicit HeapMemoryPool(std::string name) : HeapMemoryPool(std::move(name), DerivedEnters()) { enterRegistry(); }

  ~HeapMemoryPool() override {
    captureStatistics();
    std::string().swap(info_.name);
    if constexpr (kThreadSafe) freeList_.head = shared_.takeAll().head;
    returnFreeItems();
    manager_.reset();
  }

 protected:
  HeapMemoryPool(std::string name, DerivedEnters)
      : MemoryPool(std::move(name)), manager_(sharedZoneManager<Manager>()), shared_(*this) {
    freeList_.manager = manager_;
    info_.itemSize = kDeclaredItemSize;
    info_.name = this->name();
    info_.counters = freeList_.counters;
    info_.ownerThread = kvu::currentThreadId();
    info_.zoneManager = manager_.get();
    info_.flags = Flags;
  }

 public:
  const MemoryPoolInfo& getInfo() const override { return info_; }

  // One item; never null. Throws std::bad_alloc when a zone cannot be made.
  void* allocate() {
    if constexpr (kThreadSafe) {
      return shared_.allocate();
    } else {
      if (freeList_.head == nullptr) freeList_.head = takeFromManager().head;
      void* item = freeList_.head;
      freeList_.head = nextFreeItem(item);
      return item;
    }
  }

  // Puts an item of this size at the head of the free list (LIFO reuse; in
  // the thread-safe form, of the calling thread's cache).
  void free(void* item) {
    if constexpr (kThreadSafe) {
      shared_.free(item);
    } else {
      nextFreeItem(item) = freeList_.head;
      freeList_.head = item;
    }
  }

  // n items into items, as n calls of allocate but faster (std::bad_alloc:
  // every item of the call given back).
  void allocateMany(void** items, std::size_t n) {
    if constexpr (kThreadSafe) {
      shared_.allocateMany(items, n);
    } else {
      std::size_t taken = 0;
      try {
        for (; taken < n; ++taken) items[taken] = allocate();
      } catch (...) {
        freeMany(items, taken);
        throw;
      }
    }
  }
  // n items back, as n calls of free.
  void freeMany(void* const* items, std::size_t n) {
    if constexpr (kThreadSafe) {
      shared_.freeMany(items, n);
    } else {
      for (std::size_t i = 0; i < n; ++i) free(items[i]);
    }
  }

  Manager& manager() const { return *manager_; }

 private:
  // Items for an empty free list: at most a zone's worth of the manager's
  // top chain, else a slice of the zone never handed out.
  ItemChain takeFromManager() {
    ItemChain chain;
    chain.count = manager_->takeItems(kItemsPerZone, chain.head, chain.tail);
    return chain;
  }

  class SharedFreeList final : public ThreadCachedFreeList {
   public:
    explicit SharedFreeList(HeapMemoryPool& pool) : pool_(pool) {}

   private:
    ItemChain takeFromManager() override { return pool_.takeFromManager(); }
    HeapMemoryPool& pool_;
  };
  struct NoSharedFreeList {
    explicit NoSharedFreeList(HeapMemoryPool&) {}
  };

  void returnFreeItems() {
    freeList_.manager->pushFreeChain(freeList_.head);
    freeList_.head = nullptr;
    freeList_.manager.reset();
  }

  struct FreeList {
    std::shared_ptr<Manager> manager;
    void* head = nullptr;
    uint64_t counters[3] = {0, 0, 0};
  };

  std::shared_ptr<Manager> manager_;
  FreeList freeList_;  // the per-thread form's list; the thread-safe form's while it ends
  [[no_unique_address]] std::conditional_t<kThreadSafe, SharedFreeList, NoSharedFreeList> shared_;
  MemoryPoolInfo info_;
};

}  // namespace ogm
