// ctest: release -- tail calls and deep stacks, which the optimised build must keep too
// Closure cells: blocks from the pool of their size, deep copies released
// apart, identity, a copy that fails part-way, null blocks, and graphs far
// deeper than a small thread's stack, also on a thread without an
// extendable stack.
#include "fenucore/evaluator/EvClosureCell.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <thread>

#include "fenucore/evaluator/tests/support/CountingSubCell.h"
#include "fenucore/evaluator/tests/support/KindRecorder.h"
#include "fenucore/evaluator/tests/support/PoolProbe.h"
#include "fenucore/evaluator/tests/support/SmallStackThread.h"

namespace {

using FENU_Evaluator::EvCell;
using FENU_Evaluator::EvClosureCell;
using fenu_test::CellStorage;
using fenu_test::CountingSubCell;
using fenu_test::nextOfPool;

class ClosureCells : public ::testing::Test {
 protected:
  void SetUp() override { CountingSubCell::reset(); }
  void TearDown() override { CountingSubCell::reset(); }
};

template <unsigned K, unsigned E>
void fillIds(EvClosureCell<K, E>& closure, uint64_t firstId) {
  for (unsigned i = 0; i < K; ++i) new (&closure.subCell(i)) CountingSubCell(firstId + i);
}

// Built, filled and released: the block is the next one of its pool, and
// every sub-cell was released once.
template <unsigned K, unsigned E>
void expectBlockOfPool(unsigned pool) {
  SCOPED_TRACE("EvClosureCell<" + std::to_string(K) + "," + std::to_string(E) + ">");
  CountingSubCell::reset();
  EvClosureCell<K, E> closure;
  fillIds(closure, 1);
  EXPECT_EQ(closure.argumentCount(), static_cast<int32_t>(K));
  EXPECT_EQ(fenu_test::visitedKind(closure), "ClosureCell");
  const void* block = closure.subCells();
  closure.release();
  EXPECT_EQ(nextOfPool(pool), block);
  EXPECT_EQ(CountingSubCell::releases(), K);
  for (unsigned i = 0; i < K; ++i) EXPECT_EQ(CountingSubCell::releasesOf(1 + i), 1u) << i;
}

TEST_F(ClosureCells, TakeTheirBlockFromThePoolOfTheirSizeAndGiveItBack) {
  expectBlockOfPool<7, 0>(7);
  expectBlockOfPool<0, 16>(1);
  expectBlockOfPool<1, 0>(1);
  expectBlockOfPool<2, 4>(3);
  expectBlockOfPool<2, 8>(3);
  expectBlockOfPool<2, 80>(7);
  expectBlockOfPool<17, 4>(18);
}

TEST_F(ClosureCells, ACopyHasItsOwnBlockOfCopiesAndIsReleasedApart) {
  EvClosureCell<3, 0> original;
  fillIds(original, 1);
  CellStorage storage;
  EvCell& copy = *EvCell::rawCopy(storage.bytes, original);
  EXPECT_EQ(copy.compareIdentity(original), 0);  // a raw copy is the same closure

  copy.afterCopy();
  auto& deep = static_cast<EvClosureCell<3, 0>&>(copy);
  EXPECT_NE(deep.subCells(), original.subCells());
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_EQ(CountingSubCell::copiesOf(1 + i), 1u);
    EXPECT_EQ(deep.subCell(i).payload(), 1 + i);
    EXPECT_TRUE(deep.subCell(i).sameClassAs(original.subCell(i)));
  }
  const int32_t order = copy.compareIdentity(original);
  EXPECT_NE(order, 0);
  EXPECT_EQ(original.compareIdentity(copy), -order);
  EXPECT_EQ(original.compareIdentity(original), 0);

  copy.release();
  EXPECT_EQ(CountingSubCell::releases(), 3u);
  for (unsigned i = 0; i < 3; ++i) {  // the original's sub-cells are untouched
    EXPECT_EQ(original.subCell(i).payload(), 1 + i);
    EXPECT_NE(dynamic_cast<CountingSubCell*>(&original.subCell(i)), nullptr);
  }
  original.release();
  for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(CountingSubCell::releasesOf(1 + i), 2u);
  EXPECT_EQ(FENU_Evaluator::cellDescription(original).str().rfind("EvClosureBaseCell - class FENU_Evaluator::EvClosureCell<3,0>", 0), 0u);
}

TEST_F(ClosureCells, ACopyThatFailsPartWayGivesBackEverythingItTookAndKeepsTheOldBlock) {
  // outer = <inner = <1, 2>, 3>; the copy of 3 is refused after the inner
  // closure was copied into a block of its own.
  EvClosureCell<2, 0> outer;
  auto* inner = new (&outer.subCell(0)) EvClosureCell<2, 0>();
  fillIds(*inner, 1);
  new (&outer.subCell(1)) CountingSubCell(3);
  CountingSubCell::refuseCopyOf = 3;

  // The copy takes the next two blocks of pool 2: first the outer, then the inner.
  void* outerBlock = fenu_test::takeFromPool(2);
  void* innerBlock = fenu_test::takeFromPool(2);
  fenu_test::giveToPool(2, innerBlock);
  fenu_test::giveToPool(2, outerBlock);

  CellStorage storage;
  EvCell& copy = *EvCell::rawCopy(storage.bytes, outer);
  try {
    copy.afterCopy();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "copy refused");
  }
  EXPECT_EQ(copy.payload(), outer.payload());  // still the old block
  EXPECT_EQ(CountingSubCell::copiesOf(1), 1u);
  EXPECT_EQ(CountingSubCell::copiesOf(2), 1u);
  EXPECT_EQ(CountingSubCell::releasesOf(1), 1u);  // the inner copy was given up
  EXPECT_EQ(CountingSubCell::releasesOf(2), 1u);
  EXPECT_EQ(CountingSubCell::releasesOf(3), 0u);  // never copied
  // Both blocks are back, in the order they were taken.
  EXPECT_EQ(fenu_test::takeFromPool(2), outerBlock);
  EXPECT_EQ(fenu_test::takeFromPool(2), innerBlock);
  fenu_test::giveToPool(2, innerBlock);
  fenu_test::giveToPool(2, outerBlock);

  CountingSubCell::refuseCopyOf = -1;
  outer.release();
  EXPECT_EQ(CountingSubCell::releasesOf(1), 2u);
  EXPECT_EQ(CountingSubCell::releasesOf(3), 1u);
}

// A closure that has given its block away.
class EmptiedClosure : public EvClosureCell<2, 0> {
 public:
  EmptiedClosure() : EvClosureCell(NoBlock{}) {}
};

TEST_F(ClosureCells, DestroyReleasesTheBlockAndFreesTheObjectWhenAsked) {
  void* next = nextOfPool(2);
  (new EmptiedClosure())->destroy(true);  // nothing but the object
  EXPECT_EQ(nextOfPool(2), next);
  EXPECT_EQ(CountingSubCell::releases(), 0u);

  auto* closure = new EvClosureCell<2, 0>();
  fillIds(*closure, 1);
  const void* block = closure->subCells();
  closure->destroy(true);
  EXPECT_EQ(nextOfPool(2), block);
  EXPECT_EQ(CountingSubCell::releases(), 2u);
}

TEST_F(ClosureCells, AGraphOfAHundredThousandLevelsIsCopiedAndReleasedOnASmallStack) {
  static constexpr uint32_t kLevels = 100000;
  ASSERT_TRUE(fenu_test::onSmallStackThread([] {
    // level k = <level k - 1, 1>; level 0 is the leaf 2.
    EvCell* top = new (FENU_Evaluator::allocateThreadCell()) CountingSubCell(2);
    for (uint32_t k = 0; k < kLevels; ++k) {
      auto* level = new (FENU_Evaluator::allocateThreadCell()) EvClosureCell<2, 0>();
      EvCell::moveTo(top, level->subCell(0));
      new (&level->subCell(1)) CountingSubCell(1);
      top = level;
    }
    CellStorage storage;
    EvCell::rawCopy(storage.bytes, *top)->afterCopy();
    EXPECT_EQ(CountingSubCell::copiesOf(1), kLevels);
    EXPECT_EQ(CountingSubCell::copiesOf(2), 1u);
    storage.cell().release();
    EvCell::releaseAndFree(top);
    EXPECT_EQ(CountingSubCell::releasesOf(1), 2 * kLevels);
    EXPECT_EQ(CountingSubCell::releasesOf(2), 2u);
  }));
}

TEST_F(ClosureCells, AMillionLevelChainIsReleasedOnAThreadWithoutExtendableStack) {
  static constexpr uint32_t kLevels = 1000000;
  // level k = <level k - 1, 1>; level 0 is the leaf 2. Built and given up
  // on a plain thread, whose native stack alone could not hold one frame
  // per level.
  std::thread plain([] {
    EXPECT_EQ(ogm::ExtendableStack::active(), nullptr);
    EvCell* top = new (FENU_Evaluator::allocateThreadCell()) CountingSubCell(2);
    for (uint32_t k = 0; k < kLevels; ++k) {
      auto* level = new (FENU_Evaluator::allocateThreadCell()) EvClosureCell<2, 0>();
      EvCell::moveTo(top, level->subCell(0));
      new (&level->subCell(1)) CountingSubCell(1);
      top = level;
    }
    EvCell::releaseAndFree(top);
    EXPECT_EQ(CountingSubCell::releasesOf(1), kLevels);
    EXPECT_EQ(CountingSubCell::releasesOf(2), 1u);
  });
  plain.join();
}

}  // namespace
