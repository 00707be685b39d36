// ctest: release
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "fenucore/memory/SmallObjectPools.h"

namespace {

using ogm::allocateSmallObject;
using ogm::freeSmallObject;

struct SizedBlock {
  unsigned char* bytes;
  std::size_t size;
};

unsigned char patternOf(std::size_t size, std::size_t index) { return static_cast<unsigned char>(size * 31 + index); }

// Every size up to the largest pooled one and a few above it, more blocks
// of each than a thread's cache holds: a size given a class too small for
// it would overwrite its neighbour's pattern.
TEST(SmallObjectPools, BlocksOfEverySizeHoldTheirBytesAndAreAligned) {
  std::vector<std::size_t> sizes;
  for (std::size_t size = 1; size <= ogm::kLargestSmallObject + 1; ++size) sizes.push_back(size);
  sizes.push_back(200);
  sizes.push_back(1 << 20);
  std::vector<SizedBlock> blocks;
  for (std::size_t size : sizes) {
    const int count = size > 1000 ? 2 : 300;
    for (int i = 0; i < count; ++i) {
      auto* block = static_cast<unsigned char*>(allocateSmallObject(size));
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block) % 8, 0u) << size;
      std::memset(block, patternOf(size, blocks.size()), size);
      blocks.push_back({block, size});
    }
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const SizedBlock& block = blocks[i];
    for (std::size_t at = 0; at < block.size; ++at)
      ASSERT_EQ(block.bytes[at], patternOf(block.size, i)) << "size " << block.size << " byte " << at;
  }
  // Given back from the middle outwards, not in the order made.
  for (std::size_t i = 0; i < blocks.size(); i += 2) freeSmallObject(blocks[i].bytes, blocks[i].size);
  for (std::size_t i = 1; i < blocks.size(); i += 2) freeSmallObject(blocks[i].bytes, blocks[i].size);
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer must see every use after a free, so no size is kept in a
// pool: a block given back is poisoned at once.
TEST(SmallObjectPools, AddressSanitizerSeesEveryFreedBlock) {
  for (std::size_t size : {std::size_t{8}, std::size_t{40}, std::size_t{64}, std::size_t{65}}) {
    void* block = allocateSmallObject(size);
    freeSmallObject(block, size);
    EXPECT_TRUE(__asan_address_is_poisoned(block)) << size;
  }
}
#else
// A freed block comes back for any size of its 8-byte class and for no
// size of the class above it; blocks above the largest pooled size are the
// general heap's.
TEST(SmallObjectPools, SizesShareABlockOnlyWithinTheirClass) {
  struct Case {
    std::size_t freed;
    std::size_t asked;
    bool reused;
  };
  const Case cases[] = {
      {1, 16, true},  {16, 9, true},   {16, 17, false}, {24, 17, true},  {17, 25, false},
      {32, 25, true}, {56, 49, true},  {57, 64, true},  {64, 57, true},  {56, 57, false}, {64, 65, false}, {65, 64, false},
  };
  for (const Case& c : cases) {
    void* freed = allocateSmallObject(c.freed);
    freeSmallObject(freed, c.freed);
    void* asked = allocateSmallObject(c.asked);
    EXPECT_EQ(asked == freed, c.reused) << c.freed << " then " << c.asked;
    freeSmallObject(asked, c.asked);
  }
}
#endif

// Type objects and tree nodes made by a loader's thread are released by
// whichever thread drops the last handle, often after the maker has ended.
TEST(SmallObjectPoolsThreaded, BlocksFreedOnAnotherThreadAreReusedIntact) {
  constexpr std::size_t kSize = 48;
  constexpr int kBlocks = 5000;
  std::vector<unsigned char*> made(kBlocks);
  std::thread maker([&] {
    for (int i = 0; i < kBlocks; ++i) {
      made[i] = static_cast<unsigned char*>(allocateSmallObject(kSize));
      std::memset(made[i], patternOf(kSize, i), kSize);
    }
  });
  maker.join();  // the maker's cache goes back with the thread
  std::thread releaser([&] {
    for (int i = 0; i < kBlocks; ++i) {
      for (std::size_t at = 0; at < kSize; ++at) ASSERT_EQ(made[i][at], patternOf(kSize, i));
      freeSmallObject(made[i], kSize);
    }
  });
  releaser.join();
  // Two threads at once, each making and freeing the other's blocks.
  std::vector<void*> left(kBlocks);
  std::vector<void*> right(kBlocks);
  std::thread a([&] {
    for (void*& block : left) block = allocateSmallObject(kSize);
  });
  std::thread b([&] {
    for (void*& block : right) block = allocateSmallObject(kSize);
  });
  a.join();
  b.join();
  std::thread freeLeft([&] {
    for (void* block : right) freeSmallObject(block, kSize);
    for (void*& block : right) block = allocateSmallObject(kSize);
  });
  std::thread freeRight([&] {
    for (void* block : left) freeSmallObject(block, kSize);
  });
  freeLeft.join();
  freeRight.join();
  for (void* block : right) freeSmallObject(block, kSize);
}

}  // namespace
