// ctest: release -- tail calls and deep stacks, which the optimised build must keep too
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fenucore/memory/ExtendableStack.h"
#include "fenucore/memory/ExtendableStackParameters.h"
#include "fenucore/memory/StackBlockPool.h"
#include "fenucore/memory/StackCallbacks.h"
#include "fenucore/memory/tests/ThreadWithStack.h"

namespace {

using ogm::ExtendableStack;
using ogm::ExtendableStackParameters;
using ogm::StackBlock;
using ogm::StackBlockPool;
using ogm::StackBounds;
using ogm::stackLowMark;
using ogm::stackLowMarkPassed;
using ogm::testing::kStaticTlsAllowance;
using ogm::testing::frameAddress;
using ogm::testing::runOnThread;

constexpr uint64_t kUnlimited = ExtendableStackParameters::kUnlimited;

// Enters `levels` nested blocks and runs innermost on the last.
void nest(int levels, const std::function<void()>& innermost) {
  // Each level enters its block from the one before, so when innermost runs the thread holds
  // `levels` more blocks than the caller did: nest(4, f) from the native stack runs f with four in
  // use. With 0 it runs on the caller's own stack.
  if (levels == 0) return innermost();
  ExtendableStack::runOnNewBlock([&] { nest(levels - 1, innermost); });
}

// An entry that a limit refuses throws `text` and leaves the thread where it was.
void expectEntryRefused(const char* text) {
  // The thread's and the pool's state are read before the attempt and compared after it, so a
  // refusal that has already counted, linked or switched something shows up. The pool's count
  // covers the blocks of all threads, so no other thread may enter or leave a block meanwhile.
  ExtendableStack& stack = ExtendableStack::initThread();
  const StackBlock* block = stack.currentBlock();
  const uint64_t inUse = stack.counters().inUse;
  const uint64_t entered = stack.counters().entered;
  const uint64_t poolInUse = StackBlockPool::instance().counters().inUse;
  const uintptr_t lowMark = stackLowMark;
  try {
    ExtendableStack::runOnNewBlock([] { ADD_FAILURE() << "the call ran on a refused block"; });
    // ADD_FAILURE does not throw, so a wrongly granted entry comes through here, and the state
    // checks below still run.
    ADD_FAILURE() << "the entry was not refused";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), text);
  }
  EXPECT_EQ(stack.currentBlock(), block);
  EXPECT_EQ(stack.counters().inUse, inUse);
  EXPECT_EQ(stack.counters().entered, entered);
  EXPECT_EQ(StackBlockPool::instance().counters().inUse, poolInUse);
  EXPECT_EQ(stackLowMark, lowMark);
}

// The parameters are the process's: every test sets those it needs and
// leaves the defaults behind.
class StackBlocks : public testing::Test {
 protected:
  static ExtendableStackParameters& parameters() { return ExtendableStackParameters::instance(); }
  // Six zeros stand for the defaults, as the first case of SetAppliesTheRules shows. TearDown also
  // runs after a failed ASSERT, so a test that stops early does not pass its limits on to the
  // next.
  void TearDown() override { parameters().set(0, 0, 0, 0, 0, 0); }
};
// Adds no behaviour; the separate suite name lets a test filter tell these tests from the others.
class StackBlocksThreaded : public StackBlocks {};

TEST(ExtendableStackParameters, SetAppliesTheRules) {
  struct Case {
    // nativeLimit, blockSize, maxBlocksPerThread, maxBlocksTotal, reserve, minFrame
    uint64_t in[6];
    uint64_t out[6];
  };
  // Without a global limit of its own a quarter of the physical memory, capped.
  const uint64_t byDefault = std::max<uint64_t>(ExtendableStackParameters::defaultTotalLimitBytes() / 0x100000, 4);
  // byDefault is a count of 1 MiB blocks, so it fits just the rows whose block size comes out as
  // 0x100000. In the second row values that are too small are raised: 100 to 0x10000 and 3 blocks
  // to 4, and the total of 2 follows to 4. In the third the reserve of 0x20000 is cut to the block
  // size, 0x10000. In the fourth the total of 5 rises to the per-thread 10, while an unlimited
  // per-thread value in the fifth leaves a total of 5 alone.
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0}, {0, 0x100000, kUnlimited, byDefault, 0x4000, 1024}},
      {{100, 0x8000, 3, 2, 0x2000, 0}, {0x10000, 0x10000, 4, 4, 0x4000, 1024}},
      {{0x10000, 0x10000, 4, 4, 0x20000, 0}, {0x10000, 0x10000, 4, 4, 0x10000, 1024}},
      {{0x20001, 0x30000, 10, 5, 0x5000, 4096}, {0x20001, 0x30000, 10, 10, 0x5000, 4096}},
      {{0, 0, 0, 5, 0, 0}, {0, 0x100000, kUnlimited, 5, 0x4000, 1024}},
      {{0, 0, 6, 7, 0, 0}, {0, 0x100000, 6, 7, 0x4000, 1024}},
      {{0, 0, kUnlimited, kUnlimited, 0, 0}, {0, 0x100000, kUnlimited, kUnlimited, 0x4000, 1024}},
      // What the evaluator passes for 1024 KiB blocks and a 3 MiB per-thread limit.
      {{0, 1048576, 3, 0, 1048576 / 256, 0}, {0, 1048576, 4, byDefault, 0x4000, 1024}},
      // A per-thread limit above the default raises the global one with it.
      {{0, 0, byDefault + 1, 0, 0, 0}, {0, 0x100000, byDefault + 1, byDefault + 1, 0x4000, 1024}},
  };
  for (const Case& c : cases) {
    // A local object takes the values, so the process's parameters stay untouched and the test
    // needs no fixture to restore them.
    ExtendableStackParameters p;
    p.set(c.in[0], c.in[1], c.in[2], c.in[3], c.in[4], c.in[5]);
    const uint64_t got[6] = {p.nativeLimit(), p.blockSize(), p.maxBlocksPerThread(),
                             p.maxBlocksTotal(), p.reserve(), p.minFrame()};
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(got[i], c.out[i]) << "value " << i << " of the case beginning " << c.in[0]
                                  << ", " << c.in[1] << ", " << c.in[2] << ", " << c.in[3];
  }
}

TEST_F(StackBlocks, ConfigureIsRefusedOnceABlockWasEntered) {
  // Another test in the same process may have entered a block before, and then configure has to
  // refuse. The accepting half therefore runs only while no block has been used, for example when
  // this test is run by itself.
  if (!ExtendableStack::blocksUsed()) {
    EXPECT_TRUE(ExtendableStack::configure(0, 0x20000, 0, 0, 0, 0));
    EXPECT_EQ(parameters().blockSize(), 0x20000u);
  }
  ExtendableStack::runOnNewBlock([] {});
  // The block has been left by now; having entered one once is what counts, not being on one.
  EXPECT_TRUE(ExtendableStack::blocksUsed());
  const uint64_t before[6] = {parameters().nativeLimit(), parameters().blockSize(),
                              parameters().maxBlocksPerThread(), parameters().maxBlocksTotal(),
                              parameters().reserve(), parameters().minFrame()};
  // A refusal is all or nothing: none of the six values may be taken over. The fixture's set(), in
  // contrast, changes the parameters at any time, which is how the other tests work after blocks
  // were used.
  EXPECT_FALSE(ExtendableStack::configure(0x40000, 0x40000, 8, 16, 0x8000, 4096));
  const uint64_t after[6] = {parameters().nativeLimit(), parameters().blockSize(),
                             parameters().maxBlocksPerThread(), parameters().maxBlocksTotal(),
                             parameters().reserve(), parameters().minFrame()};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(after[i], before[i]) << "value " << i;
}

TEST_F(StackBlocks, CallRunsOnABlockAndReturnsToTheCallersStack) {
  parameters().set(0, 0x20000, 0, 0, 0x8000, 0);
  ExtendableStack& stack = ExtendableStack::initThread();
  const StackBounds native = stack.stackBounds();
  const uintptr_t nativeLowMark = stackLowMark;
  const uint64_t entered = stack.counters().entered;
  EXPECT_EQ(native, stack.nativeStackBounds());
  // The stack grows downwards, so base is the high end and the low mark lies the usable size below
  // it.
  EXPECT_EQ(nativeLowMark, native.base - stack.usableNativeStack());

  int writtenThroughReference = 0;
  std::byte* firstMemory = nullptr;
  const std::string result = ExtendableStack::runOnNewBlock([&] {
    const StackBlock* block = stack.currentBlock();
    EXPECT_NE(block, nullptr);
    // ASSERT_NE would expand to a bare return, which a lambda returning a string cannot contain;
    // hence the EXPECT and a return by hand.
    if (block == nullptr) return std::string();
    firstMemory = block->memory;
    const auto memory = reinterpret_cast<uintptr_t>(block->memory);
    // The reserve comes on top of the block size: 0x20000 + 0x8000 makes 0x28000 bytes. The limit
    // sits 0x8000 above the low end, which leaves the full 0x20000 between it and the top, and the
    // reserve for frames that run on past the mark.
    EXPECT_EQ(block->size, 0x20000u + 0x8000u);
    EXPECT_EQ(block->top, memory + block->size);
    EXPECT_EQ(block->limit, memory + 0x8000);
    // The block keeps the mark of the stack it was entered from; leaving it has to put that value
    // back, as checked after the call.
    EXPECT_EQ(block->savedLowMark, nativeLowMark);
    EXPECT_EQ(stackLowMark, block->limit);
    // The bounds reach down to the block's memory and so include the reserve, unlike the low mark.
    EXPECT_EQ(stack.stackBounds(), (StackBounds{block->top, memory}));
    // The bookkeeping alone could be right while the code still ran on the old stack; the address
    // of a live frame shows that the switch took place.
    EXPECT_GT(frameAddress(), block->limit);
    EXPECT_LT(frameAddress(), block->top);
    EXPECT_FALSE(stackLowMarkPassed());
    EXPECT_EQ(stack.counters().inUse, 1u);
    writtenThroughReference = 42;
    return std::string("delivered from the block");
  });
  EXPECT_EQ(result, "delivered from the block");
  EXPECT_EQ(writtenThroughReference, 42);
  EXPECT_EQ(stack.currentBlock(), nullptr);
  EXPECT_EQ(stack.stackBounds(), native);
  EXPECT_EQ(stackLowMark, nativeLowMark);
  EXPECT_EQ(stack.counters().inUse, 0u);
  // entered is a running total and keeps the visit, while inUse has dropped back to 0.
  EXPECT_EQ(stack.counters().entered, entered + 1);

  // The block given back is the next one handed out.
  std::byte* secondMemory = nullptr;
  ExtendableStack::runOnNewBlock([&] { secondMemory = stack.currentBlock()->memory; });
  EXPECT_EQ(secondMemory, firstMemory);
}

TEST_F(StackBlocks, FifthNestedEntryIsRefusedAndTheThreadStaysOnItsFourthBlock) {
  parameters().set(0, 0, 4, 0, 0, 0);
  ExtendableStack& stack = ExtendableStack::initThread();
  const uint64_t entered = stack.counters().entered;
  // An ASSERT inside the lambda leaves just the lambda, and a lambda that was not called reports
  // nothing, so the flag proves that the fourth block was reached.
  bool reachedFourth = false;
  nest(4, [&] {
    reachedFourth = true;
    const StackBlock* fourth = stack.currentBlock();
    ASSERT_NE(fourth, nullptr);
    EXPECT_EQ(stack.counters().inUse, 4u);
    expectEntryRefused(ogm::kThreadStackLimitText);
    EXPECT_EQ(stackLowMark, fourth->limit);
    EXPECT_GT(frameAddress(), fourth->limit);
    EXPECT_LT(frameAddress(), fourth->top);
    // The thread carries on: its blocks still nest and unwind in order.
    const StackBlock* third = fourth->previous;
    ASSERT_NE(third, nullptr);
    // From the third block, previous leads to the second, then to the first, then to null, because
    // the first was entered from the native stack.
    EXPECT_EQ(third->previous->previous->previous, nullptr);
  });
  EXPECT_TRUE(reachedFourth);
  EXPECT_EQ(stack.counters().inUse, 0u);
  // Four entries were granted; the refused fifth does not count.
  EXPECT_EQ(stack.counters().entered, entered + 4);
  // At least, not exactly: the counters belong to the thread, which may have nested deeper in an
  // earlier test.
  EXPECT_GE(stack.counters().maxInUse, 4u);

  // Refused deep down, the error travels out through the four blocks.
  try {
    nest(5, [] { ADD_FAILURE() << "ran on a fifth block"; });
    ADD_FAILURE() << "the fifth entry was not refused";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), ogm::kThreadStackLimitText);
  }
  EXPECT_EQ(stack.counters().inUse, 0u);
  EXPECT_EQ(stack.currentBlock(), nullptr);
}

// Has no base class, so a handler for std::exception on the way would not catch it.
struct Marker {
  int value;
};

TEST_F(StackBlocks, ExceptionsFromNestedBlocksReachTheCallerUnchanged) {
  ExtendableStack& stack = ExtendableStack::initThread();
  const uintptr_t nativeLowMark = stackLowMark;
  const Marker* thrown = nullptr;
  try {
    nest(3, [&] {
      try {
        throw Marker{7};
      } catch (const Marker& m) {
        // The address identifies the exception object. A plain rethrow keeps that object, whereas
        // catching and throwing a copy at a block boundary would give the caller another address.
        thrown = &m;
        throw;
      }
    });
    ADD_FAILURE() << "nothing was thrown";
  } catch (const Marker& m) {
    EXPECT_EQ(&m, thrown);  // the same object, not a copy
    EXPECT_EQ(m.value, 7);
  }
  EXPECT_EQ(stack.counters().inUse, 0u);
  EXPECT_EQ(stack.currentBlock(), nullptr);
  EXPECT_EQ(stackLowMark, nativeLowMark);

  // Exceptions of any type, also those that are not classes.
  EXPECT_THROW(nest(2, [] { throw 5; }), int);
  // The call has a result type here but throws before it has a result, so the error must get
  // through without a value being delivered.
  EXPECT_THROW(ExtendableStack::runOnNewBlock([] { return std::string().at(1); }),
               std::out_of_range);
  EXPECT_EQ(stack.counters().inUse, 0u);
}

TEST_F(StackBlocks, PoolReusesBlocksPerSizeAndRefusesBeyondTheGlobalLimit) {
  parameters().set(0, 0, 0, 4, 0, 0);
  StackBlockPool& pool = StackBlockPool::instance();
  // The limit of 4 covers the whole process, so a block still held elsewhere would shift every
  // count below.
  ASSERT_EQ(pool.counters().inUse, 0u);
  const uint64_t entered = pool.counters().entered;
  const uint64_t size = 0x12340;  // a size no other test uses
  std::byte* a = pool.acquire(size);
  std::byte* b = pool.acquire(size);
  a[0] = b[size - 1] = std::byte{1};  // the whole block is writable
  pool.release(size, a);
  pool.release(size, b);
  // a was released first and b last, so b comes back before a.
  EXPECT_EQ(pool.acquire(size), b);  // last in, first out
  EXPECT_EQ(pool.acquire(size), a);
  std::byte* other = pool.acquire(size + 0x1000);
  EXPECT_NE(other, a);
  EXPECT_NE(other, b);
  std::byte* fourth = pool.acquire(size + 0x2000);
  EXPECT_EQ(pool.counters().inUse, 4u);
  // Two acquisitions, two repeated ones and two of other sizes make 6 entries; less the two
  // releases, 4 are in use. The limit counts blocks whatever their size.
  EXPECT_EQ(pool.counters().entered, entered + 6);
  try {
    pool.acquire(size);
    ADD_FAILURE() << "a fifth block was handed out";
  } catch (const std::runtime_error& e) {
    // Asked directly, the pool refuses with this text; the same limit met through runOnNewBlock is
    // expected as kGlobalStackLimitText.
    EXPECT_STREQ(e.what(), ogm::kPoolStackLimitText);
  }
  EXPECT_EQ(pool.counters().inUse, 4u);
  EXPECT_GE(pool.counters().maxInUse, 4u);
  // Each block goes back under the size it was acquired with, since the pool sorts its free blocks
  // by size.
  pool.release(size, a);
  pool.release(size, b);
  pool.release(size + 0x1000, other);
  pool.release(size + 0x2000, fourth);
  EXPECT_EQ(pool.counters().inUse, 0u);
}

TEST_F(StackBlocks, PoolGivesFreeBlocksBackToTheSystemPastWhatItKeeps) {
  // Lifts the global limit, which might otherwise refuse some of the kept + 3 blocks held at once.
  parameters().set(0, 0, 0, kUnlimited, 0, 0);
  StackBlockPool& pool = StackBlockPool::instance();
  const uint64_t size = 0x23450;  // a size no other test uses
  // Rounded down to whole blocks of 144464 bytes. If the pool kept 1 MiB, for example, 7 would fit
  // and 10 would be acquired.
  const std::size_t kept = StackBlockPool::kKeptFreeBytes / size;
  std::vector<std::byte*> blocks(kept + 3);
  for (std::byte*& block : blocks) block = pool.acquire(size);
  // msync answers ENOMEM for memory that is not mapped.
  auto mapped = [](std::byte* block) {
    // One page is enough to ask about. msync wants a page-aligned address, so this relies on
    // blocks starting on a page boundary.
    return msync(block, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), MS_ASYNC) == 0;
  };
  // Released in index order, so the earlier blocks use up the allowance and the last three find it
  // full.
  for (std::byte* block : blocks) pool.release(size, block);
  // Other tests' free blocks count too, so at least the last three are gone.
  for (std::size_t i = kept; i < blocks.size(); ++i) EXPECT_FALSE(mapped(blocks[i])) << i;
  std::byte* again = pool.acquire(size);
  // Also shows that the helper can answer true; without this, one that failed on every address
  // would pass the loop above.
  EXPECT_TRUE(mapped(again));
  again[0] = again[size - 1] = std::byte{1};
  pool.release(size, again);
}

TEST(StackBlockPoolDeathTest, RunningOffTheLowEndOfABlockFaults) {
  // In this style the death test's child starts the test program anew and runs this test from its
  // beginning, instead of continuing from a fork of a process that may have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  StackBlockPool& pool = StackBlockPool::instance();
  std::byte* memory = pool.acquire(0x10000);
  // The byte just below the block must not be accessible. volatile keeps the compiler from
  // dropping a store whose result is not read.
  EXPECT_DEATH(*static_cast<volatile std::byte*>(memory - 1) = std::byte{0}, "");
  pool.release(0x10000, memory);
}

TEST_F(StackBlocksThreaded, GlobalLimitCountsTheBlocksOfAllThreads) {
  // 4 blocks of the holder and 2 of the other thread make the 6 allowed. The other thread's third
  // is within its own limit of 4, so only the global limit can refuse it.
  parameters().set(0, 0, 4, 6, 0, 0);
  StackBlockPool& pool = StackBlockPool::instance();
  ASSERT_EQ(pool.counters().inUse, 0u);
  // holding reports that the four blocks are entered; finish keeps them in use until the other
  // thread is done.
  std::binary_semaphore holding{0};
  std::binary_semaphore finish{0};
  std::thread holder([&] {
    nest(4, [&] {
      holding.release();
      finish.acquire();
    });
  });
  holding.acquire();
  EXPECT_EQ(pool.counters().inUse, 4u);
  std::thread other([&] {
    nest(2, [&] {
      EXPECT_EQ(pool.counters().inUse, 6u);
      expectEntryRefused(ogm::kGlobalStackLimitText);
      EXPECT_EQ(ExtendableStack::active()->counters().inUse, 2u);
    });
  });
  other.join();
  // Must come after the join: a holder that left its blocks earlier would make room, and the entry
  // expected to be refused could succeed.
  finish.release();
  holder.join();
  EXPECT_EQ(pool.counters().inUse, 0u);
  EXPECT_GE(pool.counters().maxInUse, 6u);
  EXPECT_GE(pool.counters().maxInUseOfThread, 4u);
}

// h(n) = h(n - 1) * 31 + n, one native frame per step. When the frame passes
// the low mark, the rest of the recursion continues on a new block.
uint64_t fold(uint64_t n, uint64_t& blocksEntered, bool throwAtTheBottom) {
  // For example h(1) = 1, h(2) = 1 * 31 + 2 = 33 and h(3) = 33 * 31 + 3 = 1026. Large depths wrap
  // modulo 2^64, which is well defined for unsigned values.
  if (n == 0) {
    if (throwAtTheBottom) throw std::runtime_error("bottom reached");
    return 0;
  }
  // The check comes before the next step, while the reserve still has room for entering a block.
  // The same n is started again there, so no step is lost or done twice; the new block must leave
  // its first frame above the mark, or this would enter block after block.
  if (stackLowMarkPassed()) {
    ++blocksEntered;
    return ExtendableStack::runOnNewBlock(
        [&] { return fold(n, blocksEntered, throwAtTheBottom); });
  }
  uint64_t below = fold(n - 1, blocksEntered, throwAtTheBottom);
  asm volatile("" : "+r"(below));  // keeps every step a real call
  return below * 31 + n;
}

TEST_F(StackBlocksThreaded, DeepRecursionContinuesOnBlocksOfASmallNativeStack) {
  constexpr uint64_t kDepth = 1000000;
  uint64_t expected = 0;
  // The same recurrence as a loop, wrapping in the same way, gives the expected value without
  // using any stack depth.
  for (uint64_t n = 1; n <= kDepth; ++n) expected = expected * 31 + n;

  runOnThread(256 << 10, [&] {
    ExtendableStack& stack = ExtendableStack::initThread();
    const uintptr_t nativeLowMark = stackLowMark;
    EXPECT_EQ(stack.usableNativeStack(), kStaticTlsAllowance + (256 << 10) - 0x4000 - 0x8000);

    uint64_t blocksEntered = 0;
    EXPECT_EQ(fold(kDepth, blocksEntered, false), expected);
    EXPECT_GT(blocksEntered, 1u);
    EXPECT_EQ(stack.counters().inUse, 0u);
    // The thread is new, so its counters started at zero and can be compared exactly.
    EXPECT_EQ(stack.counters().entered, blocksEntered);
    EXPECT_EQ(stack.counters().maxInUse, blocksEntered);  // every block nested in the last
    EXPECT_GE(StackBlockPool::instance().counters().maxInUseOfThread, blocksEntered);
    EXPECT_EQ(stack.currentBlock(), nullptr);
    EXPECT_EQ(stack.stackBounds(), stack.nativeStackBounds());
    EXPECT_EQ(stack.nativeStackBounds(), ExtendableStack::queryNativeStackBounds());
    EXPECT_EQ(stackLowMark, nativeLowMark);

    // Thrown at the bottom, the error reaches the top through every block.
    uint64_t blocksOnTheWayDown = 0;
    // EXPECT_THROW looks at the type alone, so the inner handler compares the text and throws the
    // error on.
    EXPECT_THROW(
        {
          try {
            fold(kDepth, blocksOnTheWayDown, true);
          } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "bottom reached");
            throw;
          }
        },
        std::runtime_error);
    // The same depth with the same frames needs as many blocks as the first descent.
    EXPECT_EQ(blocksOnTheWayDown, blocksEntered);
    EXPECT_EQ(stack.counters().inUse, 0u);
    EXPECT_EQ(stackLowMark, nativeLowMark);
  });
  EXPECT_EQ(StackBlockPool::instance().counters().inUse, 0u);
}

TEST_F(StackBlocks, UsableNativeStackKeepsTheMarginAndTheNativeLimit) {
  struct Case {
    size_t stackBytes;
    uint64_t reserve;
    uint64_t nativeLimit;
    uint64_t usable;  // the stack less reserve and 32 KiB, at most nativeLimit, at least 0
  };
  // Traced: 262144 - 16384 - 32768 = 212992 with no native limit. 1 MiB less two times 32 KiB is
  // 983040, cut to 0x20000. 131072 - 65536 - 32768 = 32768, below its native limit. In the last
  // row 64 KiB is less than the 96 KiB to be kept free, so the result must stop at 0 and not wrap
  // around.
  const Case cases[] = {
      {256 << 10, 0, 0, (256 << 10) - 0x4000 - 0x8000},
      {1 << 20, 0x8000, 0x20000, 0x20000},
      {128 << 10, 0x10000, 0x40000, (128 << 10) - 0x10000 - 0x8000},
      {64 << 10, 0x10000, 0, 0},
  };
  for (const Case& c : cases) {
    // Set before the case's thread starts, because initThread there works out the usable size from
    // these values.
    parameters().set(c.nativeLimit, 0, 0, 0, c.reserve, 0);
    runOnThread(c.stackBytes, [&] {
      ExtendableStack& stack = ExtendableStack::initThread();
      const StackBounds native = stack.nativeStackBounds();
      EXPECT_EQ(native.base - native.limit, c.stackBytes);
      EXPECT_EQ(stack.usableNativeStack(), c.usable) << "stack of " << c.stackBytes;
      // With nothing usable the mark equals the base, so every frame on the native stack lies
      // below it.
      EXPECT_EQ(stackLowMark, native.base - c.usable);
      if (c.usable != 0) return;
      // No native room: the first check enters a block, and there the call has room.
      EXPECT_TRUE(stackLowMarkPassed());
      bool roomOnBlock = false;
      ExtendableStack::runOnNewBlock([&] { roomOnBlock = !stackLowMarkPassed(); });
      EXPECT_TRUE(roomOnBlock);
    });
  }
}

TEST_F(StackBlocksThreaded, HostCallbacksReachTheThreadsExtendableStack) {
  runOnThread(1 << 20, [] {
    // A thread that was never set up has no low mark and never enters a block.
    EXPECT_EQ(ExtendableStack::active(), nullptr);
    EXPECT_EQ(ogm::threadStackLimit(), 0u);
    EXPECT_FALSE(ogm::isStackLimitReached());
    EXPECT_FALSE(stackLowMarkPassed());

    ExtendableStack* stack = ogm::threadExtendableStack();
    EXPECT_EQ(ExtendableStack::active(), stack);
    // Setting up a thread a second time hands back the object it already has.
    EXPECT_EQ(&ExtendableStack::initThread(), stack);
    EXPECT_EQ(ogm::threadStackLimit(),
              stack->nativeStackBounds().base - stack->usableNativeStack());
    EXPECT_FALSE(ogm::isStackLimitReached());
    // Entering and leaving go through runOnNewBlock, which ties both to one call; these two
    // callbacks just throw, and the count below shows that no block was entered.
    EXPECT_THROW(ogm::enterNewStackBlock(), std::runtime_error);
    EXPECT_THROW(ogm::leaveStackBlock(), std::runtime_error);
    EXPECT_EQ(stack->counters().entered, 0u);
  });
}

TEST_F(StackBlocksThreaded, ThreadThatExitsOnABlockGivesItsBlocksBack) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer's pthread_exit aborts unless the thread's own context is "
                  "current, and on a stack block the block's fiber is";
#endif
  StackBlockPool& pool = StackBlockPool::instance();
  const uint64_t inUse = pool.counters().inUse;
  // Written by the exiting thread and read by this one, hence atomic. It proves that the innermost
  // call was reached, without which the unchanged pool count would mean nothing.
  std::atomic<bool> exiting{false};
  runOnThread(1 << 20, [&] {
    nest(2, [&] {
      exiting = true;
      // nest does not return here. With glibc the exit unwinds the thread's frames, so a catch-all
      // on the way that did not rethrow would end the process.
      pthread_exit(nullptr);
    });
    ADD_FAILURE() << "the thread came back from pthread_exit";
  });
  EXPECT_TRUE(exiting);
  EXPECT_EQ(pool.counters().inUse, inUse);
}

TEST_F(StackBlocks, MainThreadWithAnUnlimitedStackCountsAs32MiB) {
  // On Linux the main thread is the one whose thread id equals the process id.
  if (gettid() != getpid()) GTEST_SKIP() << "runs on the process's main thread only";
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &saved), 0);
  // The soft limit cannot be raised above the hard one, so an unlimited soft limit needs an
  // unlimited hard one.
  if (saved.rlim_max != RLIM_INFINITY) GTEST_SKIP() << "the hard stack limit is not unlimited";
  const StackBounds limited = ExtendableStack::queryNativeStackBounds();
  rlimit unlimited = saved;
  unlimited.rlim_cur = RLIM_INFINITY;
  ASSERT_EQ(setrlimit(RLIMIT_STACK, &unlimited), 0);
  const StackBounds bounds = ExtendableStack::queryNativeStackBounds();
  // Restored before anything is checked, so that a failed expectation cannot leave the process
  // with the changed limit.
  ASSERT_EQ(setrlimit(RLIMIT_STACK, &saved), 0);
  // The limit moves the low end alone; the base stays where the stack begins.
  EXPECT_EQ(bounds.base, limited.base);
  EXPECT_EQ(bounds.base - bounds.limit, uint64_t{32} << 20);
  EXPECT_LT(frameAddress(), limited.base);
  EXPECT_GT(frameAddress(), limited.limit);
}

}  // namespace
