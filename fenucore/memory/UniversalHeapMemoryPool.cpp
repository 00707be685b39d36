#include "fenucore/memory/UniversalHeapMemoryPool.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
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

constexpr std::size_t kPage = UniversalHeapMemoryPoolBase::kHugePage;
constexpr std::size_t kLead = UniversalHeapMemoryPoolBase::kLargeLead;

// The bytes of a huge block's mapping: the 2 MiB of small pages in front,
// then whole huge pages for the caller's bytes after the lead. total is at
// most SIZE_MAX - 2 * kPage.
std::size_t hugeSpan(std::size_t total, std::size_t offset) noexcept {
  return kPage + ((total - offset - kLead + kPage - 1) & ~(kPage - 1));
}

}  // namespace

void* UniversalHeapMemoryPoolBase::allocateLarge(std::size_t total, std::size_t offset) {
  if (total < kHugeBlock) return ::operator new(total);
  if (total > SIZE_MAX - 2 * kPage) throw std::bad_alloc();
  const std::size_t span = hugeSpan(total, offset);
  void* start = nullptr;
  {
    std::lock_guard lock(keptHugeBlock.mutex);
    if (keptHugeBlock.bytes == span) {
      keptHugeBlock.bytes = 0;
      start = std::exchange(keptHugeBlock.block, nullptr);
    }
  }
  if (start == nullptr) {
    start = ::operator new(span, std::align_val_t{kPage});
    // Advice only: where it is refused, the pages serve as the kernel's
    // default makes them.
    (void)madvise(start, kPage, MADV_NOHUGEPAGE);
    (void)madvise(static_cast<std::byte*>(start) + kPage, span - kPage, MADV_HUGEPAGE);
  }
  return static_cast<std::byte*>(start) + kPage - kLead - offset;
}

void UniversalHeapMemoryPoolBase::releaseLarge(void* block, std::size_t total) noexcept {
  if (total < kHugeBlock) {
    ::operator delete(block);
    return;
  }
  // The block begins in the first 2 MiB of its mapping.
  auto* const start = reinterpret_cast<std::byte*>(reinterpret_cast<uintptr_t>(block) & ~(kPage - 1));
  const auto offset = static_cast<std::size_t>(start + kPage - kLead - static_cast<std::byte*>(block));
  const std::size_t span = hugeSpan(total, offset);
  void* dropped;
  {
    std::lock_guard lock(keptHugeBlock.mutex);
    dropped = std::exchange(keptHugeBlock.block, start);
    keptHugeBlock.bytes = span;
  }
  if (dropped != nullptr) ::operator delete(dropped, std::align_val_t{kPage});
}

}  // namespace ogm
