#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fenucore/memory/MemoryPoolRegistry.h"
#include "fenucore/memory/UniversalHeapMemoryPool.h"

namespace {

using Pool = ogm::UniversalHeapMemoryPool<long, 16>;
using ogm::UniversalHeapMemoryPoolBase;

constexpr std::size_t kClasses[] = {8,   12,  16,   24,   32,   48,   64,   96,
                                    128, 192, 256,  384,  512,  768,  1024, 1536,
                                    2048, 3072, 4096, 6144, 8192, 12288, 16384};

constexpr std::size_t kHuge = UniversalHeapMemoryPoolBase::kHugeBlock;

std::byte* blockStart(void* address) {
  return static_cast<std::byte*>(address) - UniversalHeapMemoryPoolBase::backOffset(address);
}

TEST(UniversalHeapMemoryPool, EveryTotalGoesToTheSmallestClassThatHoldsIt) {
  for (std::size_t i = 0; i < std::size(kClasses); ++i)
    EXPECT_EQ(ogm::sizeClassSize(i), kClasses[i]);
  std::size_t expected = 0;
  for (std::size_t total = 16; total <= 16384; ++total) {
    while (kClasses[expected] < total) ++expected;
    ASSERT_EQ(ogm::sizeClassIndex(total), expected) << total;
  }
}

// Each request is released and the class it went to is recognised by the
// next request of the class's largest total, which gets the same block back.
// In a block of the general heap from kHugeBlock bytes on, the caller's
// bytes from kLargeLead on start on a 2 MiB boundary (the pages from there
// can all be huge ones; the headers are not on them).
TEST(UniversalHeapMemoryPool, BlocksCarryTheirHeaderAndComeBackFromTheirClass) {
  struct Case {
    std::size_t bytes;
    unsigned short prefix;
    uint64_t total;
    uint16_t backOffset;
    std::size_t sizeClass;  // 0: the general heap
  };
  const Case cases[] = {
      {0, 0, 16, 16, 16},
      {1, 0, 17, 16, 24},
      {16368, 0, 16384, 16, 16384},
      {16369, 0, 16385, 16, 0},
      {48, 24, 88, 40, 96},
      {2, 2, 26, 24, 32},  // the prefix takes 8 bytes: every address stays 8-aligned
      {40, 9, 72, 32, 96},
      {0, UniversalHeapMemoryPoolBase::kMaxPrefix, 65528, 65528, 0},
      {kHuge - 17, 0, kHuge - 1, 16, 0},
      {kHuge - 16, 0, kHuge, 16, 0},
      {kHuge + 5, 100, kHuge + 125, 120, 0},
  };
  Pool pool("UniversalTablePool");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytes << " bytes, prefix " << c.prefix);
    void* p = pool.allocate(c.bytes, c.prefix);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    EXPECT_EQ(UniversalHeapMemoryPoolBase::totalSize(p), c.total);
    EXPECT_EQ(UniversalHeapMemoryPoolBase::backOffset(p), c.backOffset);
    std::byte* block = blockStart(p);
    if (c.total >= kHuge) {
      EXPECT_EQ((reinterpret_cast<uintptr_t>(p) + UniversalHeapMemoryPoolBase::kLargeLead) %
                    UniversalHeapMemoryPoolBase::kHugePage,
                0u);
    }
    // The whole block is the caller's to write: prefix and bytes.
    std::memset(block, 0xA5, c.prefix);
    std::memset(p, 0x5A, c.bytes);
    pool.release(p);
    if (c.sizeClass == 0) continue;
    void* again = pool.allocate(c.sizeClass - 16, 0);
    EXPECT_EQ(blockStart(again), block);
    pool.release(again);
  }
}

TEST(UniversalHeapMemoryPool, ReleasedBlocksAreReusedLastInFirstOut) {
  Pool pool("UniversalLifoPool");
  void* a = pool.allocate(48, 24);
  void* b = pool.allocate(70, 0);  // total 86: class 96 too
  pool.release(a);
  pool.release(b);
  EXPECT_EQ(blockStart(pool.allocate(49, 0)), blockStart(b));  // total 65
  EXPECT_EQ(blockStart(pool.allocate(80, 0)), blockStart(a));  // total 96
}

// The huge block released last is kept for the next request of its size in
// huge pages, whole and writable, whatever its prefix; a request of another
// size gets a block of its own, and the next release takes the slot.
TEST(UniversalHeapMemoryPool, TheLastHugeBlockReleasedServesTheNextOfItsSize) {
  Pool pool("UniversalHugePool");
  void* p = pool.allocate(3 * kHuge - 100, 0);
  std::memset(p, 0x5A, 3 * kHuge - 100);
  pool.release(p);
  void* q = pool.allocate(3 * kHuge - 40, 8);  // the same 6 huge pages
  EXPECT_EQ(q, p);
  EXPECT_EQ(UniversalHeapMemoryPoolBase::totalSize(q), 3 * kHuge - 40 + 8 + 16);
  std::memset(blockStart(q), 0xA5, 8);  // the prefix
  std::memset(q, 0xA5, 3 * kHuge - 40);
  pool.release(q);
  void* r = pool.allocate(5 * kHuge, 0);  // 10 huge pages
  EXPECT_NE(r, p);
  pool.release(r);
  void* s = pool.allocate(5 * kHuge - 30, 0);
  EXPECT_EQ(s, r);
  pool.release(s);
}

TEST(UniversalHeapMemoryPool, RequestsBeyondAnyTotalAreRefused) {
  Pool pool("UniversalRefusalPool");
  const std::size_t max = std::numeric_limits<std::size_t>::max();
  EXPECT_THROW(pool.allocate(max, 0), std::bad_alloc);
  EXPECT_THROW(pool.allocate(max - 15, 0), std::bad_alloc);
  EXPECT_THROW(pool.allocate(max - 23, 1), std::bad_alloc);
  // A total that fits but whose rounding to whole 2 MiB pages would not.
  EXPECT_THROW(pool.allocate(max - 16, 0), std::bad_alloc);
  EXPECT_THROW(pool.allocate(0, UniversalHeapMemoryPoolBase::kMaxPrefix + 1), std::length_error);
}

TEST(UniversalHeapMemoryPoolThreaded, BlockReleasedOnAnotherThreadIsHandedOutThere) {
  Pool here("UniversalHerePool");
  void* p = here.allocate(100, 8);
  std::byte* block = blockStart(p);
  std::thread([&] {
    Pool there("UniversalTherePool");
    there.release(p);
    EXPECT_EQ(blockStart(there.allocate(100, 8)), block);
  }).join();
}

// The pool and its classes register under their names, " - COPY_n" for a
// second pool of the same name, and leave 24 statistics lines: the classes
// from the largest down, then the pool itself with item size 0.
TEST(UniversalHeapMemoryPoolThreaded, PoolsRegisterTheirClassesAndLeaveTheirLines) {
  ogm::MemoryPoolRegistry& registry = ogm::MemoryPoolRegistry::instance();
  const std::size_t linesBefore = registry.destroyedPoolCount();
  {
    Pool first("UniversalNamedPool");
    std::thread([] {
      Pool second("UniversalNamedPool");
      std::set<std::string> names;
      ogm::MemoryPoolRegistry::instance().forEachPool(
          [&](const std::string& name, const ogm::MemoryPool&) { names.insert(name); });
      EXPECT_EQ(names.count("UniversalNamedPool"), 1u);
      EXPECT_EQ(names.count("UniversalNamedPool - COPY_1"), 1u);
      for (std::size_t size : kClasses) {
        const std::string name = "UMPB_UniversalNamedPool_" + std::to_string(size);
        EXPECT_EQ(names.count(name), 1u) << name;
        EXPECT_EQ(names.count(name + " - COPY_1"), 1u) << name;
      }
    }).join();
    first.release(first.allocate(5000, 0));
  }
  const std::vector<std::string> lines = registry.destroyedPoolStatistics(linesBefore);
  ASSERT_EQ(lines.size(), 48u);
  for (std::size_t i = 0; i < 23; ++i) {
    const std::string name = "UMPB_UniversalNamedPool_" + std::to_string(kClasses[22 - i]);
    EXPECT_EQ(lines[24 + i].substr(0, name.size() + 1), name + " ");
  }
  const std::string& own = lines[47];
  EXPECT_EQ(own.substr(0, 19), "UniversalNamedPool ");
  EXPECT_NE(own.find("    0B     0W "), std::string::npos) << own;
}

}  // namespace
