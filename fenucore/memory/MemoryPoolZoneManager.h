#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "fenucore/util/MakeSharedProtected.h"

namespace ogm {

// One zone: an array of itemCount items of itemSize bytes.
struct MemoryPoolZone {
  uint64_t itemSize;
  uint64_t itemCount;
  std::byte* memory;
};

// A free item's first 8 bytes hold the address of the next free item.
inline void*& nextFreeItem(void* item) { return *static_cast<void**>(item); }

// What the memory report reads of a zone manager.
struct ZoneManagerFigures {
  uint64_t itemSize;
  uint64_t zones;
  uint64_t freeChains;  // chains handed back by destroyed pools, not yet taken
  uint64_t totalItems;  // capacity
};

// Base of the zone managers: owns the zones of one item size and the chains
// of free items that destroyed pools handed back.
class MemoryPoolZoneManager {
 public:
  MemoryPoolZoneManager(const MemoryPoolZoneManager&) = delete;
  MemoryPoolZoneManager& operator=(const MemoryPoolZoneManager&) = delete;
  virtual ~MemoryPoolZoneManager();

  // A consistent snapshot, taken under the manager's lock.
  virtual ZoneManagerFigures figures() const = 0;

 protected:
  explicit MemoryPoolZoneManager(uint64_t itemSize) : itemSize_(itemSize) {}

  uint64_t itemSize_;
  uint64_t totalItems_ = 0;
  std::vector<MemoryPoolZone*> zones_;
  std::vector<void*> freeChains_;
};

constexpr uint64_t defaultItemsPerZone(uint64_t itemSize) {
  return std::max<uint64_t>(65536 / itemSize, 64);
}

// The zones of items of ItemSize bytes (a multiple of 8), shared by every
// pool of that size in the deliverable. ItemsPerZone 0 selects the default
// rule. The last three arguments do not change the behaviour; they keep
// apart managers that the system keeps apart (L = 1: the string-body pool).
template <std::size_t ItemSize, std::size_t ItemsPerZone, int A3, int L, int A5>
class UntypedMemoryPoolZoneManager
    : public MemoryPoolZoneManager,
      public std::enable_shared_from_this<
          UntypedMemoryPoolZoneManager<ItemSize, ItemsPerZone, A3, L, A5>> {
  static_assert(ItemSize % 8 == 0 && ItemSize >= 8, "items hold a next pointer");

 public:
  static constexpr uint64_t kItemsPerZone =
      ItemsPerZone != 0 ? ItemsPerZone : defaultItemsPerZone(ItemSize);

  ~UntypedMemoryPoolZoneManager() override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (MemoryPoolZone* zone : zones_) {
      delete[] zone->memory;
      delete zone;
    }
    zones_.clear();
  }

  uint64_t itemsPerZone() const { return itemsPerZone_; }

  // Pops the top free chain and takes at most `bound` items of it (all of it
  // when bound is 0); the rest goes back on top. Returns the count taken, 0
  // when there is no chain.
  uint64_t takeFreeCells(uint64_t bound, void*& first, void*& last) {
    void* chain;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (freeChains_.empty()) return 0;
      chain = freeChains_.back();
      freeChains_.pop_back();
    }
    // The popped chain belongs to the caller alone: walk it unlocked.
    uint64_t count = 1;
    void* reached = chain;
    while ((bound == 0 || count < bound) && nextFreeItem(reached) != nullptr) {
      reached = nextFreeItem(reached);
      ++count;
    }
    if (bound != 0 && nextFreeItem(reached) != nullptr) {
      std::lock_guard<std::mutex> lock(mutex_);
      freeChains_.push_back(nextFreeItem(reached));
      nextFreeItem(reached) = nullptr;
    }
    first = chain;
    last = reached;
    return count;
  }

  // At most `bound` items (bound > 0) for a pool whose free list ran empty,
  // as a chain: the top free chain, else the next items of the newest zone
  // that were never handed out, else those of a new zone. A slice at a time
  // is linked, so a zone's pages are first written as the pools use them
  // rather than all when it is made (a process that uses a few hundred
  // strings does not fault in the string zone's 2.5 MB). Throws
  // std::bad_alloc when a zone cannot be made.
  uint64_t takeItems(uint64_t bound, void*& first, void*& last) {
    if (uint64_t count = takeFreeCells(bound, first, last)) return count;
    std::byte* slice;
    uint64_t count;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (untouchedItems_ == 0) {
        std::unique_ptr<std::byte[]> memory(new std::byte[ItemSize * kItemsPerZone]);
        auto zone = std::make_unique<MemoryPoolZone>(MemoryPoolZone{ItemSize, kItemsPerZone, memory.get()});
        listZoneLocked(zone.get());
        zone.release();
        untouched_ = memory.release();
        untouchedItems_ = kItemsPerZone;
      }
      count = std::min({bound, untouchedItems_, kItemsPerSlice});
      slice = untouched_;
      untouched_ += count * ItemSize;
      untouchedItems_ -= count;
    }
    // The slice belongs to the caller alone: linked unlocked.
    std::byte* item = slice;
    for (uint64_t i = 1; i < count; ++i, item += ItemSize) nextFreeItem(item) = item + ItemSize;
    nextFreeItem(item) = nullptr;
    first = slice;
    last = item;
    return count;
  }

  // Lists a zone made outside the manager; its items are the maker's to hand out.
  void addZone(MemoryPoolZone* zone) {
    std::lock_guard<std::mutex> lock(mutex_);
    listZoneLocked(zone);
  }

  // Takes back the free list of a pool that ends, as one chain.
  void pushFreeChain(void* head) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (head != nullptr) freeChains_.push_back(head);
  }

  ZoneManagerFigures figures() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return {itemSize_, zones_.size(), freeChains_.size(), totalItems_};
  }

 protected:
  UntypedMemoryPoolZoneManager() : MemoryPoolZoneManager(ItemSize), itemsPerZone_(kItemsPerZone) {}

 private:
  // Items linked and handed out at once from a zone: four pages' worth.
  static constexpr uint64_t kItemsPerSlice = std::clamp<uint64_t>(16384 / ItemSize, 1, kItemsPerZone);

  void listZoneLocked(MemoryPoolZone* zone) {
    zones_.push_back(zone);
    itemsInNewestZone_ = zone->itemCount;
    totalItems_ += zone->itemCount;
  }

  uint64_t itemsPerZone_;
  uint64_t itemsInNewestZone_ = 0;
  std::byte* untouched_ = nullptr;  // under mutex_: the newest zone's items never handed out
  uint64_t untouchedItems_ = 0;
  mutable std::mutex mutex_;
};

// The one manager of type Manager in this deliverable, made on first use.
template <class Manager>
std::shared_ptr<Manager> sharedZoneManager() {
  static const std::shared_ptr<Manager> manager = kvu::make_shared_protected<Manager>();
  return manager;
}

}  // namespace ogm
