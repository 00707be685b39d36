#include "fenucore/memory/StackBlockPool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <stdexcept>

#include "fenucore/memory/ExtendableStackParameters.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace ogm {

namespace {

uint64_t pageSize() {
  static const uint64_t size = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  return size;
}

// How much of a fresh block, from its top down, is made present at once.
// A stack runs down into a block from its top, and touching it page by page
// costs a fault per page: a deep recursion that fills block after block
// spent most of its time there. Bigger blocks fault in their lower part.
constexpr uint64_t kPopulatedTop = uint64_t{4} << 20;

// The mapping of a block: one guard page, then the block rounded up to pages.
uint64_t mappingLength(uint64_t size) {
  const uint64_t page = pageSize();
  return page + (size + page - 1) / page * page;
}

std::byte* mapBlock(uint64_t size) {
  void* mapping = mmap(nullptr, mappingLength(size), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  if (mprotect(mapping, pageSize(), PROT_NONE) != 0) {
    munmap(mapping, mappingLength(size));
    throw std::bad_alloc();
  }
  std::byte* const memory = static_cast<std::byte*>(mapping) + pageSize();
  const uint64_t length = mappingLength(size) - pageSize();
  const uint64_t populated = length < kPopulatedTop ? length : kPopulatedTop;
  // Only a speed-up: a kernel without it faults the pages in as they come.
  (void)madvise(memory + (length - populated), populated, MADV_POPULATE_WRITE);
  return memory;
}

void unmapBlock(uint64_t size, std::byte* memory) {
  munmap(memory - pageSize(), mappingLength(size));
}

}  // namespace

void StackBlockCounters::take() {
  constexpr auto relaxed = std::memory_order_relaxed;
  entered.store(entered.load(relaxed) + 1, relaxed);
  const uint64_t now = inUse.load(relaxed) + 1;
  inUse.store(now, relaxed);
  if (now <= maxInUse.load(relaxed)) return;
  maxInUse.store(now, relaxed);
  if (parent == nullptr) return;
  uint64_t seen = parent->maxInUseOfThread.load(relaxed);
  while (now > seen && !parent->maxInUseOfThread.compare_exchange_weak(seen, now, relaxed)) {
  }
}

StackBlockPool& StackBlockPool::instance() {
  // Never deleted: threads that end during exit still give their blocks back.
  static StackBlockPool* const pool = [] {
    auto* p = new StackBlockPool();
    std::atexit([] { instance().close(); });
    return p;
  }();
  return *pool;
}

std::byte* StackBlockPool::acquire(uint64_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (counters_.inUse.load(std::memory_order_relaxed) >=
      ExtendableStackParameters::instance().maxBlocksTotal())
    throw std::runtime_error(kPoolStackLimitText);
  std::vector<std::byte*>& free = freeBlocks_[size];
  std::byte* memory;
  if (free.empty()) {
    memory = mapBlock(size);
  } else {
    memory = free.back();
    free.pop_back();
    freeBytes_ -= size;
  }
  counters_.take();
  return memory;
}

void StackBlockPool::release(uint64_t size, std::byte* memory) {
#if defined(__SANITIZE_ADDRESS__)
  // Frames left without returning (a thread that exits on the block) may
  // have left poisoned red zones behind.
  ASAN_UNPOISON_MEMORY_REGION(memory, size);
#endif
  std::lock_guard<std::mutex> lock(mutex_);
  counters_.giveBack();
  if (closed_ || freeBytes_ + size > kKeptFreeBytes) {
    unmapBlock(size, memory);
    return;
  }
  freeBlocks_[size].push_back(memory);
  freeBytes_ += size;
}

void StackBlockPool::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  for (auto& [size, blocks] : freeBlocks_)
    for (std::byte* memory : blocks) unmapBlock(size, memory);
  freeBlocks_.clear();
  freeBytes_ = 0;
}

}  // namespace ogm
