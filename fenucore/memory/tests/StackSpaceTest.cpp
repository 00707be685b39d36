// ctest: release -- tail calls and deep stacks, which the optimised build must keep too
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "fenucore/memory/ExtendableStack.h"
#include "fenucore/memory/ExtendableStackParameters.h"
#include "fenucore/memory/StackBlockPool.h"
#include "fenucore/memory/StackSpace.h"
#include "fenucore/memory/tests/ThreadWithStack.h"

namespace {

using ogm::ExtendableStack;
using ogm::ExtendableStackParameters;
using ogm::StackBlockPool;
using ogm::testing::runOnThread;
using ogm::withStackSpace;

// A tree that is one long chain: node i's only child is node i + 1.
struct Node {
  uint64_t value;
  const Node* child;
};

std::vector<Node> chain(uint64_t length) {
  std::vector<Node> nodes(length);
  for (uint64_t i = 0; i < length; ++i)
    nodes[i] = {i + 1, i + 1 < length ? &nodes[i + 1] : nullptr};
  return nodes;
}

// h(node) = h(child) * 31 + value, one native frame per level.
uint64_t walk(const Node* node) {
  if (node == nullptr) return 0;
  uint64_t below = withStackSpace([&] { return walk(node->child); });
  asm volatile("" : "+r"(below));  // keeps every level a real call
  return below * 31 + node->value;
}

uint64_t expectedWalk(uint64_t length) {
  uint64_t h = 0;
  for (uint64_t n = length; n >= 1; --n) h = h * 31 + n;
  return h;
}

class StackSpace : public testing::Test {
 protected:
  void TearDown() override { ExtendableStackParameters::instance().set(0, 0, 0, 0, 0, 0); }
};
class StackSpaceThreaded : public StackSpace {};

TEST_F(StackSpaceThreaded, MillionDeepWalkContinuesOnBlocksOfASmallNativeStack) {
  constexpr uint64_t kDepth = 1000000;
  const std::vector<Node> nodes = chain(kDepth);
  runOnThread(256 << 10, [&] {
    ExtendableStack& stack = ExtendableStack::initThread();
    const uintptr_t nativeLowMark = ogm::stackLowMark;
    EXPECT_EQ(walk(nodes.data()), expectedWalk(kDepth));
    EXPECT_GT(stack.counters().entered, 1u);
    EXPECT_EQ(stack.counters().inUse, 0u);
    EXPECT_EQ(stack.currentBlock(), nullptr);
    EXPECT_EQ(ogm::stackLowMark, nativeLowMark);
  });
  EXPECT_EQ(StackBlockPool::instance().counters().inUse, 0u);
}

TEST_F(StackSpaceThreaded, WalkBeyondTheBlockLimitEndsWithTheLimitsError) {
  ExtendableStackParameters::instance().set(0, 64 << 10, 4, 0, 0, 0);
  const std::vector<Node> nodes = chain(1000000);
  runOnThread(256 << 10, [&] {
    ExtendableStack& stack = ExtendableStack::initThread();
    try {
      walk(nodes.data());
      ADD_FAILURE() << "the walk did not reach the limit";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), ogm::kThreadStackLimitText);
    }
    EXPECT_EQ(stack.counters().inUse, 0u);
    EXPECT_EQ(stack.counters().maxInUse, 4u);
  });
}

TEST_F(StackSpaceThreaded, ThreadWithoutAnExtendableStackRunsTheCallDirectly) {
  runOnThread(1 << 20, [] {
    const std::vector<Node> nodes = chain(1000);
    EXPECT_EQ(walk(nodes.data()), expectedWalk(1000));
    EXPECT_EQ(ExtendableStack::active(), nullptr);
  });
}

// What a call on a block gives back: a value that only moves, a reference to
// the caller's object, nothing.
TEST_F(StackSpaceThreaded, ResultsComeBackFromABlockAsFromADirectCall) {
  runOnThread(256 << 10, [] {
    ExtendableStack& stack = ExtendableStack::initThread();
    int target = 0;
    uint64_t blocks = 0;
    // Recurses until the low mark is passed, then asks once more on the block.
    auto deep = [&](auto& self, int depth) -> void {
      char frame[512];
      asm volatile("" : : "r"(frame) : "memory");
      if (!ogm::stackLowMarkPassed()) {
        self(self, depth + 1);
        asm volatile("");  // not a tail call: every level keeps its frame
        return;
      }
      const uint64_t before = stack.counters().entered;
      auto owned = withStackSpace([] { return std::make_unique<int>(7); });
      int& same = withStackSpace([&]() -> int& { return target; });
      withStackSpace([&] { ++target; });
      blocks = stack.counters().entered - before;
      EXPECT_EQ(*owned, 7);
      EXPECT_EQ(&same, &target);
    };
    deep(deep, 0);
    EXPECT_EQ(blocks, 3u);
    EXPECT_EQ(target, 1);
  });
}

}  // namespace
