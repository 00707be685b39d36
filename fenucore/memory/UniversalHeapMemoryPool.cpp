#include "fenucore/memory/UniversalHeapMemoryPool.h"

#include <sys/mman.h>

#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "fenucore/util/ThreadId.h"

namespace ogm {

UniversalHeapMemoryPoolBase::UniversalHeapMemoryPoolBase(const char* name)
    : MemoryPoolWithUsageCounter<0>(name, 0) {
  info_.itemSize = 0;
  info_.name = this->name();
  info_.ownerThread = kvu::currentThreadId();
  info_.flags = 2048;
  makeClasses(std::make_index_sequence<kSizeClassCount>());
}

UniversalHeapMemoryPoolBase::~UniversalHeapMemoryPoolBase() {
  destroyClasses(std::make_index_sequence<kSizeClassCount>());
  std::string().swap(info_.name);
}

template <std::size_t... I>
void UniversalHeapMemoryPoolBase::makeClasses(std::index_sequence<I...>) {
  const std::string prefix = "UMPB_" + this->name() + "_";
  try {
    (std::get<I>(classes_).emplace(prefix + std::to_string(sizeClassSize(I))), ...);
  } catch (...) {
    destroyClasses(std::make_index_sequence<kSizeClassCount>());
    throw;
  }
}

// In descending order of size; classes not made are skipped.
template <std::size_t... I>
void UniversalHeapMemoryPoolBase::destroyClasses(std::index_sequence<I...>) {
  (std::get<kSizeClassCount - 1 - I>(classes_).reset(), ...);
}

void UniversalHeapMemoryPoolBase::refusePrefix() {
  throw std::length_error("The prefix of a block is larger than " + std::to_string(kMaxPrefix) +
                          " bytes!");
}

namespace {

// The huge block released last, for the next request of its size. Blocks
// are released on any thread, so the slot is shared; a large block is
// rare and big, and the lock is nothing beside its first touch.
struct KeptHugeBlock {
  std::mutex mutex;
  void* block = nullptr;
  std::size_t bytes = 0;
};
constinit KeptHugeBlock keptHugeBlock;

// Whole huge pages for total bytes; total is at most SIZE_MAX - kHugePage.
std::size_t hugeRounded(std::size_t total) noexcept {
  constexpr std::size_t page = UniversalHeapMemoryPoolBase::kHugePage;
  return (total + page - 1) & ~(page - 1);
}

}  // namespace

void* UniversalHeapMemoryPoolBase::allocateLarge(std::size_t total) {
  if (total < kHugeBlock) return ::operator new(total);
  if (total > SIZE_MAX - kHugePage) throw std::bad_alloc();
  const std::size_t rounded = hugeRounded(total);
  {
    std::lock_guard lock(keptHugeBlock.mutex);
    if (keptHugeBlock.bytes == rounded) {
      keptHugeBlock.bytes = 0;
      return std::exchange(keptHugeBlock.block, nullptr);
    }
  }
  void* block = ::operator new(rounded, std::align_val_t{kHugePage});
  // Advice only: where it is refused, 4 KiB pages serve as before.
  (void)madvise(block, rounded, MADV_HUGEPAGE);
  return block;
}

void UniversalHeapMemoryPoolBase::releaseLarge(void* block, std::size_t total) noexcept {
  if (total < kHugeBlock) {
    ::operator delete(block);
    return;
  }
  const std::size_t rounded = hugeRounded(total);
  void* dropped;
  {
    std::lock_guard lock(keptHugeBlock.mutex);
    dropped = std::exchange(keptHugeBlock.block, block);
    keptHugeBlock.bytes = rounded;
  }
  if (dropped != nullptr) ::operator delete(dropped, std::align_val_t{kHugePage});
}

}  // namespace ogm
