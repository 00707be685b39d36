#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "fenucore/memory/MemoryPool.h"
#include "fenucore/memory/MemoryPoolZoneManager.h"
#include "fenucore/util/ThreadId.h"

namespace ogm {

// Flags bit that selects the thread-safe form (set in 3088, the string-body
// pool's flags; clear in 2048, the per-thread pools' flags).
constexpr uint16_t kThreadSafePoolFlag = 0x400;

namespace detail {
struct NoMutex {
  void lock() {}
  void unlock() {}
};
}  // namespace detail

// A pool of items of one size with its own free list over the zones of the
// shared manager of that size. The per-thread form takes no lock; the
// thread-safe form locks its own mutex before the manager's.
template <class T, std::size_t ItemSize, std::size_t ItemsPerZone, uint16_t Flags>
class HeapMemoryPool : public MemoryPool {
 public:
  static constexpr std::size_t kDeclaredItemSize = ItemSize != 0 ? ItemSize : sizeof(T);
  static constexpr std::size_t kItemSize = (kDeclaredItemSize + 7) & ~std::size_t{7};
  static constexpr std::size_t kItemsPerZone =
      ItemsPerZone != 0 ? ItemsPerZone : defaultItemsPerZone(kItemSize);
  static constexpr bool kThreadSafe = (Flags & kThreadSafePoolFlag) != 0;
  using Manager = UntypedMemoryPoolZoneManager<kItemSize, kItemsPerZone, 1, kThreadSafe ? 1 : 0, 0>;

  explicit HeapMemoryPool(std::string name)
      : MemoryPool(std::move(name)), manager_(sharedZoneManager<Manager>()) {
    freeList_.manager = manager_;
    info_.itemSize = kDeclaredItemSize;
    info_.name = this->name();
    info_.counters = freeList_.counters;
    info_.ownerThread = kvu::currentThreadId();
    info_.zoneManager = manager_.get();
    info_.flags = Flags;
  }

  ~HeapMemoryPool() override {
    captureStatistics();
    std::string().swap(info_.name);
    returnFreeItems();
    manager_.reset();
  }

  const MemoryPoolInfo& getInfo() const override { return info_; }

  // One item; never null. Throws std::bad_alloc when a zone cannot be made.
  void* allocate() {
    std::lock_guard<PoolMutex> lock(mutex_);
    if (freeList_.head == nullptr) refill();
    void* item = freeList_.head;
    freeList_.head = nextFreeItem(item);
    return item;
  }

  // Puts an item of this size at the head of the free list (LIFO reuse).
  void free(void* item) {
    std::lock_guard<PoolMutex> lock(mutex_);
    nextFreeItem(item) = freeList_.head;
    freeList_.head = item;
  }

  Manager& manager() const { return *manager_; }

 private:
  using PoolMutex = std::conditional_t<kThreadSafe, std::mutex, detail::NoMutex>;

  void refill() {
    void* first = nullptr;
    void* last = nullptr;
    if (manager_->takeFreeCells(kItemsPerZone, first, last) != 0) {
      nextFreeItem(last) = freeList_.head;
      freeList_.head = first;
      return;
    }
    std::unique_ptr<std::byte[]> memory(new std::byte[kItemSize * kItemsPerZone]);
    auto zone = std::make_unique<MemoryPoolZone>(MemoryPoolZone{kItemSize, kItemsPerZone, memory.get()});
    std::byte* item = memory.get();
    for (std::size_t i = 0; i + 1 < kItemsPerZone; ++i, item += kItemSize)
      nextFreeItem(item) = item + kItemSize;
    nextFreeItem(item) = nullptr;
    manager_->addZone(zone.get());
    zone.release();
    // The free list is empty here: the zone's chain becomes the whole list.
    freeList_.head = memory.release();
  }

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
  FreeList freeList_;
  [[no_unique_address]] PoolMutex mutex_;
  MemoryPoolInfo info_;
};

}  // namespace ogm
