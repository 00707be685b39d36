/*
 * Checks the functions that build list, array, argument, operator and built-in function cells, by
 * their shape, text, ownership and errors. Cells handed to a factory in a vector become its
 * property, while finished cells sit in OwnedCell, which releases them at the end of the scope.
 * The generator tests pass one function object that reads its index from the current frame and
 * counts its calls, so they see both the elements and the number of applications. Argument serials
 * are process-wide state, so tests compare them with a reading taken just before, or run in a
 * process of their own.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/ListCells.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/ReferenceCells.h"
#include "fenucore/evaluator/tests/CollectionMakers.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/evaluator/tests/TestLibraries.h"
#include "fenucore/evaluator/tests/support/TestOperatorLibrary.h"
#include "fenucore/libraries/core/Operators.h"

namespace {

using FENU_Evaluator::EvArgumentCell;
using FENU_Evaluator::EvCell;
using FENU_Evaluator::EvException;
using FENU_Evaluator::EvIntegerCell;
using FENU_Evaluator::EvListCell;
using FENU_Evaluator::EvListElement;
using fenu_test::ActiveContext;
using fenu_test::OwnedCell;
using fenu_test::signature;
using fenu_test::takeFunction;
using fenu_test::textOf;

// New pool cells of the Ints first, first + 1, ... (the factories take them).
std::vector<EvCell*> poolInts(int64_t first, int64_t count) {
  std::vector<EvCell*> cells;
  // Each Int gets a block of one cell, since the factories take the cells over one by one.
  // poolInts(10, 3) yields 10, 11, 12, and a count of 0 yields an empty vector.
  for (int64_t i = 0; i < count; ++i) cells.push_back(new (FENU_Evaluator::allocateCells<1>()) EvIntegerCell(first + i));
  return cells;
}

// A function value that squares argument 1 of the frame it is applied in,
// counting its applications; it throws at index failAt.
class SquareOfArgument : public EvCell {
 public:
  // Constructs over out without releasing it first, so out must hold nothing that needs a release.
  void applyTo(EvCell& out) override { new (&out) EvIntegerCell(applyAsInt()); }
  int64_t applyAsInt() override {
    // Counted before the failure check, so an application that throws counts too.
    ++applications;
    // Arguments are numbered from 1 within the current frame, so the caller must have pushed a
    // frame with the index before applying this.
    const int64_t i = FENU_Evaluator::currentEvaluationState().argument(1).asInt();
    if (i == failAt) throw std::runtime_error("no square");
    return i * i;
  }

  int applications = 0;
  // Generator indexes start at 0, so -1 matches none of them and means no failure.
  int64_t failAt = -1;
};

// The low 16 bits of the payload hold the argument index and the bits above them the serial: index
// 3 with serial 1 is 0x10003, and the next cell gets 0x20003.
TEST(CellFactoriesSerial, TheFirstArgumentCellOfAProcessCarriesTheFirstSerial) {
  // This style runs the test binary anew for the child, so its serial counter has not been
  // advanced by tests that ran earlier in this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code, 0 when both payloads match, and the empty pattern
  // accepts whatever it writes to stderr.
  EXPECT_EXIT(
      {
        EvCell* first = FENU_Evaluator::newArgumentCell(3);
        EvCell* second = FENU_Evaluator::newArgumentCell(3);
        const bool expected = first->payload() == 0x10003 && second->payload() == 0x20003;
        std::_Exit(expected ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

class CellFactories : public ::testing::Test {
 protected:
  // As a fixture member it outlives the cells local to a test body, which are therefore released
  // while the context is still active.
  ActiveContext active;
};

TEST_F(CellFactories, ListLiteralsAreChainsBelowFiftyElementsAndOneArraySegmentFrom) {
  struct Shape {
    int64_t n;
    bool arraySegment;
  };
  // 49 and 50 sit on either side of the limit; 1 and 120 lie well inside each shape.
  for (const Shape shape : {Shape{1, false}, Shape{49, false}, Shape{50, true}, Shape{120, true}}) {
    SCOPED_TRACE(shape.n);
    // The flag is true because the Ints are already values; the test of expressions passes false
    // for sums that still need evaluating.
    OwnedCell list(FENU_Evaluator::newListLiteralCell(poolInts(10, shape.n), true));
    auto& cell = static_cast<EvListCell&>(*list);
    ASSERT_NE(cell.first(), nullptr);
    EXPECT_EQ(cell.first()->isArraySegment(), shape.arraySegment);
    // The list cell is the one holder: building the chain or segment must leave no reference of
    // its own behind.
    EXPECT_EQ(cell.first()->referenceCount(), 1);
    EXPECT_EQ(cell.length(), static_cast<uint64_t>(shape.n));
    // Each element of a chain knows the length from it on.
    uint64_t expectedLength = static_cast<uint64_t>(shape.n);
    // For 49 elements this expects 49, 48, ... 1. An array segment ends the loop at once, so 50
    // and 120 rest on the length check above.
    for (EvListElement* e = cell.first(); e != nullptr && !e->isArraySegment(); e = e->nextElement())
      EXPECT_EQ(e->length(), expectedLength--);
    // A negative index counts from the end, so -1 picks the last element: with 49 elements
    // starting at 10 that is 58.
    EvIntegerCell last(-1);
    EXPECT_EQ(list->elementAt(last)->asInt(), 10 + shape.n - 1);
  }
  OwnedCell small(FENU_Evaluator::newListLiteralCell(poolInts(1, 3), true));
  EXPECT_EQ(textOf(*small), "[1, 2, 3]");

  // No element: a list cell with a null payload, not the nil cell.
  OwnedCell empty(FENU_Evaluator::newListLiteralCell({}, true));
  OwnedCell nil(FENU_Evaluator::newNilCell());
  EXPECT_EQ(empty->payload(), 0u);
  // Serves as the model of an ordinary list cell for the class comparison; nil has a class of its
  // own although it too is a list without elements.
  const EvListCell plainList;
  EXPECT_TRUE(empty->sameClassAs(plainList));
  EXPECT_FALSE(empty->sameClassAs(*nil));
  EXPECT_EQ(textOf(*nil), "[]");
}

TEST_F(CellFactories, ListLiteralsOfExpressionsEvaluateTheirElements) {
  // 3 elements give a chain and 60 an array segment, so evaluation is covered for both shapes.
  for (int64_t n : {3, 60}) {
    std::vector<EvCell*> sums;
    for (int64_t i = 0; i < n; ++i) {
      EvCell* sum = new (FENU_Evaluator::allocateCells<1>()) FENU_Libraries::sopIntAdd();
      // The two operands are constructed in place in the cells the addition's payload points at,
      // left one first.
      new (sum->payloadPointer<EvCell>()) EvIntegerCell(i);
      new (sum->payloadPointer<EvCell>() + 1) EvIntegerCell(100);
      sums.push_back(sum);
    }
    OwnedCell list(FENU_Evaluator::newListLiteralCell(sums, false));
    OwnedCell value(list->evaluateToNew());
    EvIntegerCell index(n - 1);
    // The last sum is (n - 1) + 100, which is 102 for 3 elements and 159 for 60.
    EXPECT_EQ(value->elementAt(index)->asInt(), 100 + n - 1);
  }
}

TEST_F(CellFactories, ArraysFromCellsCopiesAndForTheCaller) {
  OwnedCell text = fenu_test::stringCell("a");
  // The fill cell is passed by reference and stays with the test, so the array must hold three
  // copies of its own.
  OwnedCell filled(FENU_Evaluator::newArrayCellFilled(3, *text));
  EXPECT_EQ(textOf(*filled, true), "[# 'a', 'a', 'a' #]");
  OwnedCell fromCells(FENU_Evaluator::newArrayCellFromCells(poolInts(1, 3), true));
  EXPECT_EQ(textOf(*fromCells), "[# 1, 2, 3 #]");

  OwnedCell made(FENU_Evaluator::makeArray(2));
  auto* data = static_cast<FENU_Evaluator::EvArrayCell_Cell&>(*made).arrayData();
  ASSERT_EQ(data->count(), 2u);
  // The elements are empty cells, so a value can be constructed over them without a release.
  new (&data->element(0)) EvIntegerCell(7);
  new (&data->element(1)) EvIntegerCell(8);
  EXPECT_EQ(textOf(*made), "[# 7, 8 #]");
  // Unfilled elements are empty cells: giving the array up is safe.
  OwnedCell unfilled(FENU_Evaluator::makeArray(4));
}

TEST_F(CellFactories, GeneratorsApplyTheFunctionToEachIndexInOrder) {
  SquareOfArgument f;
  OwnedCell cells(FENU_Evaluator::newArrayCellFromGenerator(5, f));
  EXPECT_EQ(textOf(*cells), "[# 0, 1, 4, 9, 16 #]");
  OwnedCell ints(FENU_Evaluator::newIntArrayCellFromGenerator(5, f));
  EXPECT_EQ(textOf(*ints), "[# 0, 1, 4, 9, 16 #]");
  // The Int generator must yield the typed array class with raw integers, which the equal texts
  // alone would not show.
  EXPECT_TRUE(ints->sameClassAs(*fenu_test::intArray({1})));
  // Both generators share f, so 5 + 5 applications are expected, one for each element.
  EXPECT_EQ(f.applications, 10);
  // One frame and one cell are what the context has at rest, so each index's frame was popped
  // again.
  EXPECT_EQ(active.state().frameCount(), 1u);
  EXPECT_EQ(active.state().cellsInUse(), 1u);

  // A failure passes on; the elements made so far are given back, the
  // failing frame is left for the handler.
  f.failAt = 2;
  // Taken before the failing calls, because each of them leaves its frame on the stack.
  const FENU_Evaluator::EvaluationStackMark mark(active.state());
  // Indexes 0 and 1 succeed before index 2 throws, so two elements already exist when the failure
  // passes on.
  EXPECT_THROW(FENU_Evaluator::newArrayCellFromGenerator(5, f), std::runtime_error);
  EXPECT_THROW(FENU_Evaluator::newIntArrayCellFromGenerator(5, f), std::runtime_error);
}

TEST_F(CellFactories, ArrayCountsAreCheckedBeforeAnythingIsMadeOrCalled) {
  SquareOfArgument f;
  // A count of 0 is valid and gives an empty array without applying f.
  OwnedCell none(FENU_Evaluator::newArrayCellFromGenerator(0, f));
  EXPECT_EQ(static_cast<FENU_Evaluator::EvArrayCell_Cell&>(*none).arrayData()->count(), 0u);
  OwnedCell noInts(FENU_Evaluator::newIntArrayCellFromGenerator(0, f));
  OwnedCell one = fenu_test::intCell(1);
  // 2^32 and 2^40 both become 0 when cut to 32 bits, so the count has to be checked at full width.
  for (int64_t n : {int64_t{-1}, int64_t{1} << 32, int64_t{1} << 40}) {
    SCOPED_TRACE(n);
    auto expectCountError = [](auto make) {
      try {
        // Owns the result should a factory wrongly succeed, so the failed test does not lose the
        // cell as well.
        OwnedCell cell(make());
        ADD_FAILURE() << "no error";
      } catch (const EvException& e) {
        EXPECT_EQ(e.code, 2002);
      }
    };
    expectCountError([&] { return FENU_Evaluator::newArrayCellFromGenerator(n, f); });
    expectCountError([&] { return FENU_Evaluator::newIntArrayCellFromGenerator(n, f); });
    expectCountError([&] { return FENU_Evaluator::newArrayCellFilled(n, *one); });
    expectCountError([&] { return FENU_Evaluator::makeArray(n); });
  }
  // Covers the zero counts and the refused ones alike.
  EXPECT_EQ(f.applications, 0);
}

// The catalog names the factories look up, each answered by its own test
// function.
FENU_Evaluator::LowLevelLibrary* namesLibrary() {
  // The template numbers 1 to 6 tell the functions apart; the lookup test compares them with what
  // takeFunction returns.
  return FENU_Evaluator::createLibrary<fenu_test::TestLibrary>([](FENU_Evaluator::LowLevelLibrary& library) {
    library.registerFunction<fenu_test::TestFunction<1>>("__sopSystemIF", signature("( Bool * Int * Int -> Int )"),
                                                         nullptr);
    library.registerFunction<fenu_test::TestFunction<2>>("__sopSystemSwitch", signature("( Int * Int -> Int )"),
                                                         nullptr);
    library.registerFunction<fenu_test::TestFunction<3>>("__operator_bin_<=", signature("( Int * Int -> Bool )"),
                                                         nullptr);
    library.registerFunction<fenu_test::TestFunction<4>>("__operator_un_pre_-", signature("( Int -> Int )"),
                                                         nullptr);
    library.registerFunction<fenu_test::TestFunction<5>>("__operator_un_post_!", signature("( Int -> Int )"),
                                                         nullptr);
    library.registerFunction<fenu_test::TestFunction<6>>("strLength", signature("( String -> Int )"), nullptr);
  });
}

TEST(CellFactoriesCatalog, OperatorsAndSystemFunctionsAreLookedUpByTheirCatalogNames) {
  // The same type goes into each lookup though several registered signatures differ, such as (
  // String -> Int ) of strLength: the name finds the function.
  const FENU_DataTypes::DataType& type = signature("( Int * Int -> Int )");
  {
    // The inner scope ends this context, so the last two lookups run without one.
    ActiveContext active({}, 0, {namesLibrary});
    EXPECT_EQ(takeFunction(FENU_Evaluator::newSystemIfSwitchCell('?', type)), 1);
    EXPECT_EQ(takeFunction(FENU_Evaluator::newSystemIfSwitchCell('@', type)), 2);
    // Just '?' and '@' are mapped to system functions here; another character gives null rather
    // than an error.
    EXPECT_EQ(FENU_Evaluator::newSystemIfSwitchCell('!', type), nullptr);
    EXPECT_EQ(takeFunction(FENU_Evaluator::newBinaryOperatorCell("<=", type)), 3);
    EXPECT_EQ(takeFunction(FENU_Evaluator::newPrefixOperatorCell('-', type)), 4);
    EXPECT_EQ(takeFunction(FENU_Evaluator::newPostfixOperatorCell('!', type)), 5);
    EXPECT_EQ(takeFunction(FENU_Evaluator::newBuiltinFunctionCell("strLength", type)), 6);
    EXPECT_EQ(FENU_Evaluator::newBinaryOperatorCell("*", type), nullptr);
    // '!' is registered as a postfix operator, and the prefix lookup uses a different catalog
    // name, so it finds nothing.
    EXPECT_EQ(FENU_Evaluator::newPrefixOperatorCell('!', type), nullptr);
    EXPECT_EQ(FENU_Evaluator::newBuiltinFunctionCell("nowhere", type), nullptr);
  }
  // No active thread context: no catalog.
  EXPECT_EQ(FENU_Evaluator::newBuiltinFunctionCell("strLength", type), nullptr);
  EXPECT_EQ(FENU_Evaluator::newSystemIfSwitchCell('?', type), nullptr);
}

TEST(CellFactoriesCatalog, ABuiltinFunctionValueTakesItsArgumentsFromTheFrameItIsAppliedIn) {
  ActiveContext active({}, 0, {fenu_test::createTestOperatorLibrary});
  const FENU_DataTypes::DataType& type = signature("( Int * Int -> Int )");
  // Each advance moves the serial by 0x10000, so the next one taken is this reading plus 0x10000.
  const uint64_t before = FENU_Evaluator::advanceArgumentSerial();
  OwnedCell minus(FENU_Evaluator::newBuiltinFunctionValueCell("__operator_bin_-", type));
  ASSERT_NE(minus, nullptr);
  const EvCell* arguments = minus->payloadPointer<EvCell>();
  const uint64_t serial = before + 0x10000;
  // Both placeholders share one serial and differ in the position in the low bits: after a reading
  // of 0x50000 they are 0x60001 and 0x60002.
  EXPECT_EQ(arguments[0].payload(), serial + 1);
  EXPECT_EQ(arguments[1].payload(), serial + 2);
  EXPECT_NE(dynamic_cast<const EvArgumentCell*>(&arguments[1]), nullptr);

  FENU_Evaluator::EvaluationState& state = active.state();
  // Pushed in argument order, so 10 becomes argument 1 and 4 argument 2, and the subtraction gives
  // 6.
  state.pushMoved(EvIntegerCell(10));
  state.pushMoved(EvIntegerCell(4));
  state.pushFrame(2);
  EXPECT_EQ(minus->applyAsInt(), 6);
  // Applying leaves the frame in place; the caller that pushed it pops it.
  state.popFrame();

  const uint64_t after = FENU_Evaluator::advanceArgumentSerial();
  EXPECT_EQ(FENU_Evaluator::newBuiltinFunctionValueCell("__operator_bin_*", type), nullptr);
  // The two readings are one step apart just if the failed call in between took none, so the
  // lookup must come before the serial.
  EXPECT_EQ(FENU_Evaluator::advanceArgumentSerial(), after + 0x10000) << "a missing function takes no serial";
}

}  // namespace
