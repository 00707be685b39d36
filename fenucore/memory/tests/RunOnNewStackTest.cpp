// ctest: release -- tail calls and deep stacks, which the optimised build must keep too
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>

#include "fenucore/memory/ExtendableStack.h"
#include "fenucore/memory/ExtendableStackParameters.h"
#include "fenucore/memory/StackBlockPool.h"
#include "fenucore/memory/StackCallbacks.h"
#include "fenucore/memory/StackSpace.h"
#include "fenucore/memory/tests/ThreadWithStack.h"

namespace {

using ogm::ExtendableStack;
using ogm::ExtendableStackParameters;
using ogm::runOnNewStack;
using ogm::separateContextCounters;
using ogm::StackBlockPool;
using ogm::stackLowMark;
using ogm::testing::frameAddress;

// Recursion without any check of the low mark: frames of about 1 KiB each.
uint64_t plainRecursion(uint64_t n, uintptr_t& lowestFrame) {
  char frame[1024];
  asm volatile("" : : "r"(frame) : "memory");
  lowestFrame = std::min(lowestFrame, frameAddress());
  if (n == 0) return 0;
  const uint64_t below = plainRecursion(n - 1, lowestFrame);
  asm volatile("" : : "r"(frame) : "memory");  // still in use after the call: no tail call
  return below + 1;
}

// The thread's and the pool's record of context stacks, compared as a whole.
struct Usage {
  uint64_t contextsInUse = separateContextCounters().inUse;
  uint64_t contextsEntered = separateContextCounters().entered;
  uint64_t poolInUse = StackBlockPool::instance().counters().inUse;
  uint64_t poolEntered = StackBlockPool::instance().counters().entered;
  uintptr_t lowMark = stackLowMark;
  bool operator==(const Usage&) const = default;
};

class RunOnNewStack : public testing::Test {
 protected:
  static ExtendableStackParameters& parameters() { return ExtendableStackParameters::instance(); }
  void TearDown() override { parameters().set(0, 0, 0, 0, 0, 0); }
};
class RunOnNewStackThreaded : public RunOnNewStack {};

TEST_F(RunOnNewStackThreaded, CallThatOutgrowsTheNativeStackRunsToItsEndOnTheContext) {
  ogm::testing::runOnThread(256 << 10, [] {
    ExtendableStack& stack = ExtendableStack::initThread();
    const uintptr_t nativeLowMark = stackLowMark;
    const ogm::StackBounds native = stack.nativeStackBounds();
    const uint64_t size = ExtendableStackParameters::instance().blockSize() +
                          ExtendableStackParameters::instance().reserve();
    uint64_t result = 0;
    uintptr_t lowestFrame = UINTPTR_MAX;
    uintptr_t contextLowMark = 0;
    uint64_t inUseOnTheContext = 0;
    // 600 KiB of frames: more than the 256 KiB thread has, less than the context's 1 MiB.
    runOnNewStack([&] {
      contextLowMark = stackLowMark;
      inUseOnTheContext = separateContextCounters().inUse;
      result = plainRecursion(600, lowestFrame);
    });
    EXPECT_EQ(result, 600u);
    EXPECT_EQ(inUseOnTheContext, 1u);
    EXPECT_TRUE(lowestFrame < native.limit || lowestFrame >= native.base);
    // The low mark lay at the context stack's reserve, below all its frames.
    EXPECT_LT(contextLowMark, lowestFrame);
    EXPECT_GE(contextLowMark + size - ExtendableStackParameters::instance().reserve(), lowestFrame);
    EXPECT_EQ(stackLowMark, nativeLowMark);
    EXPECT_EQ(separateContextCounters().inUse, 0u);
    EXPECT_EQ(StackBlockPool::instance().counters().inUse, 0u);
    EXPECT_TRUE(ExtendableStack::blocksUsed());
  });
}

TEST_F(RunOnNewStack, TwoCallsInARowShareOnePoolBlockAndGiveItBack) {
  ExtendableStack::initThread();
  const Usage before;
  uintptr_t marks[2] = {0, 0};
  for (uintptr_t& mark : marks) runOnNewStack([&] { mark = stackLowMark; });
  EXPECT_NE(marks[0], 0u);
  EXPECT_EQ(marks[0], marks[1]);
  Usage expected = before;
  expected.contextsEntered += 2;
  expected.poolEntered += 2;
  EXPECT_EQ(Usage(), expected);
  EXPECT_GE(separateContextCounters().maxInUse, 1u);
}

// Blocks entered from fn stack up on the context's low mark and give it back.
TEST_F(RunOnNewStack, BlocksEnteredFromTheContextReturnToItsLowMark) {
  ExtendableStack& stack = ExtendableStack::initThread();
  const Usage before;
  runOnNewStack([&] {
    const uintptr_t contextLowMark = stackLowMark;
    uintptr_t blockLowMark = 0;
    ExtendableStack::runOnNewBlock([&] { blockLowMark = stackLowMark; });
    EXPECT_NE(blockLowMark, contextLowMark);
    EXPECT_EQ(stackLowMark, contextLowMark);
    EXPECT_EQ(stack.counters().inUse, 0u);
  });
  EXPECT_EQ(Usage().contextsInUse, before.contextsInUse);
  EXPECT_EQ(Usage().lowMark, before.lowMark);
}

TEST_F(RunOnNewStackThreaded, ThreadThatExitsOnTheContextGivesItsStackBack) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer's pthread_exit aborts unless the thread's own context is "
                  "current, and on a context stack the context's fiber is";
#endif
  StackBlockPool& pool = StackBlockPool::instance();
  const uint64_t inUse = pool.counters().inUse;
  bool exiting = false;
  ogm::testing::runOnThread(1 << 20, [&] {
    runOnNewStack([&] {
      exiting = true;
      pthread_exit(nullptr);
    });
    ADD_FAILURE() << "the thread came back from pthread_exit";
  });
  EXPECT_TRUE(exiting);
  EXPECT_EQ(pool.counters().inUse, inUse);
}

struct OwnError {
  int code;
};

TEST_F(RunOnNewStack, ExceptionFromTheCallReachesTheCallerWithItsType) {
  ExtendableStack::initThread();
  const Usage before;
  try {
    runOnNewStack([] {
      runOnNewStack([] { throw OwnError{42}; });
    });
    ADD_FAILURE() << "nothing was thrown";
  } catch (const OwnError& e) {
    EXPECT_EQ(e.code, 42);
  }
  EXPECT_THROW(runOnNewStack([] { throw std::invalid_argument("bad"); }), std::invalid_argument);
  EXPECT_THROW(runOnNewStack(std::function<void()>()), std::bad_function_call);
  Usage expected = before;
  expected.contextsEntered += 4;
  expected.poolEntered += 4;
  EXPECT_EQ(Usage(), expected);
}

// Nested contexts up to each limit: the next one is refused with the limit's
// text before anything is taken, and fn does not run.
TEST_F(RunOnNewStack, LimitsRefuseTheStackWithTheirTextAndCountNothing) {
  struct Case {
    uint64_t maxBlocksPerThread;
    uint64_t maxBlocksTotal;
    const char* text;
  };
  const Case cases[] = {
      {4, 0, ogm::kThreadStackLimitText},
      {0, 5, ogm::kPoolStackLimitText},
  };
  ExtendableStack::initThread();
  for (const Case& c : cases) {
    parameters().set(0, 0, c.maxBlocksPerThread, c.maxBlocksTotal, 0, 0);
    int depth = 0;
    bool refused = false;
    std::function<void()> nest = [&] {
      ++depth;
      const Usage before;
      try {
        runOnNewStack(nest);
      } catch (const std::runtime_error& e) {
        if (!refused) {  // the innermost level, which asked for the refused stack
          refused = true;
          EXPECT_STREQ(e.what(), c.text);
          EXPECT_EQ(Usage(), before);
        }
        throw;
      }
    };
    EXPECT_THROW(runOnNewStack(nest), std::runtime_error);
    EXPECT_EQ(depth, c.maxBlocksPerThread ? 4 : 5) << c.text;
    EXPECT_EQ(separateContextCounters().inUse, 0u);
    EXPECT_EQ(StackBlockPool::instance().counters().inUse, 0u);
  }
}

}  // namespace
