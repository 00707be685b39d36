// Folds on the calling thread, Int range lists and the List library: the
// order of the calls, the inputs that call nothing, inner segments, the
// range counts at the ends of the Int range, cons sharing its tail, and
// what a failing call leaves behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "fenucore/evaluator/EvException.h"
#include "fenucore/libraries/sequence/SequenceAlgorithms.h"
#include "fenucore/libraries/sequence/tests/SequenceTestSupport.h"
#include "fenucore/libraries/tests/CoreGraph.h"

namespace {

using namespace fenu_test;
using FENU_Evaluator::EvException;
using FENU_Evaluator::EvListCell;
using FENU_Libraries::SequenceAlgorithms;
using Ints = std::vector<int64_t>;

constexpr int64_t kIntMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kIntMin = std::numeric_limits<int64_t>::min();

// The cell leaves its owner here, so whoever receives the pointer must take it over, as the fold
// kernels do with the initial value and a call does with its arguments.
EvCell* newInt(int64_t v) { return intCell(v).release(); }

// A new pool cell holding a copy of the value (its own share).
EvCell* copyOf(EvCell& value) {
  // The bytes are copied first and afterCopy then runs on the copy, not on the source. Without
  // that step the copy would have no share of its own in what the value refers to, and releasing
  // both would give back the same share twice.
  EvCell* copy = EvCell::rawCopy(FENU_Evaluator::allocateCells<1>(), value);
  copy->afterCopy();
  return copy;
}

enum class FoldShape { Array, IntArray, Linked, InnerSegment, SegmentThenLinked, EmptyList, EmptyArray };

// The values 1, 2, 3 (none for the empty shapes) in each shape; the inner
// segment starts at its array's element 1, after a 9 it never shows.
OwnedCell foldInput(FoldShape shape) {
  // There is no default case: the return of nullptr below is reached only by a value outside the
  // enumeration.
  switch (shape) {
    case FoldShape::Array: return arrayCell(intCells({1, 2, 3}));
    case FoldShape::IntArray: return intArray({1, 2, 3});
    case FoldShape::Linked: return chainList(intCells({1, 2, 3}));
    case FoldShape::InnerSegment: return segmentListFrom(intCells({9, 1, 2, 3}), 1);
    case FoldShape::SegmentThenLinked: {
      // 1 : [2, 3] with [2, 3] one array segment: linked, then a segment.
      OwnedCell tail = segmentList(intCells({2, 3}));
      // The new element is linked to the segment that tail also holds. tail is destroyed when the
      // case returns, so the element's link must keep 2 and 3 alive by itself.
      auto* element = new FENU_Evaluator::EvSimpleListElement(true, FENU_Evaluator::EvIntegerCell(1),
                                                              static_cast<EvListCell&>(*tail).first());
      return makeCell<EvListCell>(element);
    }
    case FoldShape::EmptyList: return chainList({});
    case FoldShape::EmptyArray: return arrayCell({});
  }
  return nullptr;
}

// Both folds run on the same input cell, so a left fold that consumed or changed its input would
// show up in the right fold after it. The functions are not commutative, which makes the result
// depend on the order of the calls as well as on the order of the arguments.
TEST(FoldKernels, LeftAndRightOrderAndInputsThatCallNothing) {
  ActiveContext active;
  struct Case {
    FoldShape shape;
    const char* name;
    // Picks the array or the list kernel below, so it has to agree with the kind of cell foldInput
    // makes for the shape.
    bool isArray;
  };
  const Case cases[] = {{FoldShape::Array, "array", true},
                        {FoldShape::IntArray, "Int array", true},
                        {FoldShape::Linked, "linked list", false},
                        {FoldShape::InnerSegment, "inner segment", false},
                        {FoldShape::SegmentThenLinked, "linked then segment", false},
                        {FoldShape::EmptyList, "[]", false},
                        {FoldShape::EmptyArray, "[# #]", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool empty = c.shape == FoldShape::EmptyList || c.shape == FoldShape::EmptyArray;
    // foldl: fn(acc, x) = acc * 10 + x from 7: 7123.
    NativeFunction left;
    // The accumulator moves up one digit per call, so the digits of the result spell the order of
    // the elements: going through 3, 2, 1 instead would give 7321.
    left.body = [](const Ints& a) { return a[0] * 10 + a[1]; };
    NativeFunctionCell leftFn(left);
    OwnedCell input = foldInput(c.shape);
    OwnedCell l(c.isArray ? SequenceAlgorithms::arrayFoldLeft(*input, newInt(7), leftFn)
                          : SequenceAlgorithms::listFoldLeft(*input, newInt(7), leftFn));
    EXPECT_EQ(l->payloadInt(), empty ? 7 : 7123);
    // The recorded arguments tell a wrong order from a wrong result. For the empty shapes the list
    // must be empty too: the initial value comes back without the function being called.
    EXPECT_EQ(left.calls, empty ? std::vector<Ints>{} : (std::vector<Ints>{{7, 1}, {71, 2}, {712, 3}}));
    // foldr: fn(x, acc) = acc * 10 + x from 7: fn(1, fn(2, fn(3, 7))) = 7321.
    NativeFunction right;
    // In a right fold the accumulator is the second argument, hence a[1] is the one multiplied:
    // fn(3, 7) = 73, fn(2, 73) = 732, fn(1, 732) = 7321.
    right.body = [](const Ints& a) { return a[1] * 10 + a[0]; };
    NativeFunctionCell rightFn(right);
    OwnedCell r(c.isArray ? SequenceAlgorithms::arrayFoldRight(*input, newInt(7), rightFn)
                          : SequenceAlgorithms::listFoldRight(*input, newInt(7), rightFn));
    EXPECT_EQ(r->payloadInt(), empty ? 7 : 7321);
    EXPECT_EQ(right.calls, empty ? std::vector<Ints>{} : (std::vector<Ints>{{3, 7}, {2, 73}, {1, 732}}));
  }
}

// A function that is one Int operator over its arguments folds on the Ints
// themselves, the accumulator as its first argument: x - acc from 7 over
// 1, 2, 3 is 3 - (2 - (1 - 7)).
TEST(FoldKernels, AnOperatorOverTheArgumentsFoldsAsItsCell) {
  // Declared first and so destroyed last: the function value and the cells made below are gone
  // before the context is.
  CoreContext context;
  Functions functions;
  // argument(1) is the accumulator and argument(2) the element, so the operands stand in the
  // reverse of the usual order. From 7 the steps are 1 - 7 = -6, 2 - -6 = 8 and 3 - 8 = -5, while
  // acc - x would end at 1.
  OwnedCell fn(functions.value(context.call("__operator_bin_-", kIntOp, {argument(2), argument(1)})));
  OwnedCell list = chainList(intCells({1, 2, 3}));
  OwnedCell array = intArray({1, 2, 3});
  EXPECT_EQ(OwnedCell(SequenceAlgorithms::listFoldLeft(*list, newInt(7), *fn))->payloadInt(), -5);
  EXPECT_EQ(OwnedCell(SequenceAlgorithms::arrayFoldLeft(*array, newInt(7), *fn))->payloadInt(), -5);
}

// Runs the six kernels in turn, even numbers on a linked list and odd ones on an array, and
// compares the pool blocks in use before and after. The inner block matters: the input and the
// function cell must be destroyed before the second count.
TEST(FoldKernels, AFailingCallLeavesNothingHeld) {
  ActiveContext active;
  for (int kernel = 0; kernel < 6; ++kernel) {
    SCOPED_TRACE(kernel);
    const int64_t before = poolBlocksInUse();
    {
      NativeFunction f;
      f.body = [](const Ints& a) { return a[0] + a[1]; };
      // The second call raises, when one result already exists as the accumulator, so the kernel
      // has an intermediate value to give up as well as its input.
      f.raiseAt = 2;
      NativeFunctionCell fn(f);
      OwnedCell input = kernel % 2 == 0 ? chainList(intRange(1, 5)) : arrayCell(intRange(1, 5));
      const FENU_Evaluator::EvaluationStackMark mark;
      // The owner lets go of the accumulator here and the catch below does not free it. Releasing
      // it when a call throws is therefore up to the kernel, and a kernel that forgot would leave
      // the block count higher.
      EvCell* init = stringCell("an accumulator with a body").release();
      try {
        switch (kernel) {
          case 0: SequenceAlgorithms::listFoldLeft(*input, init, fn); break;
          case 1: SequenceAlgorithms::arrayFoldLeft(*input, init, fn); break;
          case 2: SequenceAlgorithms::listFoldRight(*input, init, fn); break;
          case 3: SequenceAlgorithms::arrayFoldRight(*input, init, fn); break;
          case 4: SequenceAlgorithms::listFold(*input, init, fn); break;
          case 5: SequenceAlgorithms::arrayFold(*input, init, fn); break;
        }
        ADD_FAILURE() << "nothing raised";
      } catch (const std::runtime_error&) {
      }
      // The failing call is recorded too, so two means that no kernel went on to a third element
      // after the error.
      EXPECT_EQ(f.calls.size(), 2u);
    }
    EXPECT_EQ(poolBlocksInUse(), before);
  }
}

TEST(IntRangeLists, CountsAndEnds) {
  ActiveContext active;
  // The end is excluded. A step of 0 stands for 1 or -1, whichever leads from the start towards
  // the end, and a step that leads away from the end gives an empty list.
  struct Case {
    int64_t from, to, step;
    Ints values;
  };
  // An end need not be hit exactly: 2, 5, 8 stops because 11 is past 10. The last three cases sit
  // where the next value would not fit an Int. From kIntMin in steps of kIntMax the values are
  // kIntMin, -1 and kIntMax - 1, and the distance between the ends, 2^64 - 1, does not fit a
  // signed 64-bit number either.
  const Case cases[] = {
      {2, 5, 0, {2, 3, 4}},
      {5, 2, 0, {5, 4, 3}},
      {2, 10, 2, {2, 4, 6, 8}},
      {2, 10, 3, {2, 5, 8}},
      {10, 2, -3, {10, 7, 4}},
      {2, 5, -1, {}},
      {5, 2, 2, {}},
      {3, 3, 1, {}},
      {3, 3, 0, {}},
      {kIntMax - 2, kIntMax, 1, {kIntMax - 2, kIntMax - 1}},
      {kIntMin + 3, kIntMin, -2, {kIntMin + 3, kIntMin + 1}},
      {kIntMin, kIntMax, kIntMax, {kIntMin, -1, kIntMax - 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + ", " + std::to_string(c.to) + ", " + std::to_string(c.step));
    OwnedCell list(SequenceAlgorithms::intRangeList(c.from, c.to, c.step));
    EXPECT_EQ(intsOf(*list), c.values);
    EvListCell& cell = static_cast<EvListCell&>(*list);
    // A range with values must be built as an array segment, not as linked elements; the parallel
    // list fold depends on that form to cut the list into chunks. An empty range has no such
    // segment.
    EXPECT_EQ(cell.first() != nullptr && cell.first()->isArraySegment(), !c.values.empty());
  }
  // 2^32 elements or more: refused before anything is made.
  const int64_t before = poolBlocksInUse();
  // The first case has 2^32 + 10 elements, which a count cut to 32 bits would turn into a harmless
  // looking 10. The second has 2^63, one more than the largest Int, and the last two have 2^64 - 1
  // in either direction.
  for (const Case& c : {Case{0, 4294967306, 1, {}}, Case{-(int64_t{1} << 62), int64_t{1} << 62, 0, {}},
                        Case{kIntMin, kIntMax, 1, {}}, Case{kIntMax, kIntMin, -1, {}}}) {
    try {
      SequenceAlgorithms::intRangeList(c.from, c.to, c.step);
      ADD_FAILURE() << c.from << " " << c.to;
    } catch (const EvException& e) {
      EXPECT_EQ(e.code, 2002);
    }
  }
  EXPECT_EQ(poolBlocksInUse(), before);
}

class ListLibrary : public ::testing::Test {
 protected:
  // Calls a list function by name and type and returns its value as a cell of its own, so the call
  // cell and the arguments it took over can go when the Root does.
  OwnedCell apply(const char* name, const char* type, std::initializer_list<EvCell*> arguments) {
    Root cell(context.call(name, type, arguments));
    // A missing function is reported as a logic_error, which the tests' EvException handlers do
    // not catch, so it cannot pass for an expected failure.
    if (cell.get() == nullptr) throw std::logic_error(std::string("no ") + name);
    return OwnedCell(cell->evaluateToNew());
  }

  CoreContext context;
};

TEST_F(ListLibrary, ConsSharesItsTailAndKeepsTheLength) {
  for (bool segment : {false, true}) {
    SCOPED_TRACE(segment ? "onto a segment" : "onto a linked list");
    OwnedCell tail = segment ? segmentList(intCells({2, 3})) : chainList(intCells({2, 3}));
    FENU_Evaluator::EvListElement* shared = static_cast<EvListCell&>(*tail).first();
    // Read before the call, because copyOf takes a further share of the tail and would shift the
    // baseline.
    const int32_t references = shared->referenceCount();
    // The call takes over its arguments, so it gets a copy and tail stays valid for the
    // comparisons below.
    OwnedCell list = apply("__operator_bin_:", "( Int * List[Int] -> List[Int] )",
                           {newInt(1), copyOf(*tail)});
    auto& cell = static_cast<EvListCell&>(*list);
    EXPECT_EQ(intsOf(*list), (Ints{1, 2, 3}));
    EXPECT_EQ(cell.length(), 3u);
    EXPECT_EQ(cell.first()->nextElement(), shared);
    // Exactly one more than before: the link from the new head. The share held by the argument
    // copy must have been passed on or given back by now, and resetting the list then returns the
    // count to its start.
    EXPECT_EQ(shared->referenceCount(), references + 1);
    list.reset();
    EXPECT_EQ(shared->referenceCount(), references);
  }
}

// The two functions treat an empty list differently: the head fails with 2020, the tail is again
// the empty list. The prefix operators must agree with the named functions in both respects.
TEST_F(ListLibrary, HeadAndTailOfShortLists) {
  const char* headType = "( List[Int] -> Int )";
  const char* tailType = "( List[Int] -> List[Int] )";
  for (const char* head : {"hd", "__operator_un_pre_*"}) {
    try {
      apply(head, headType, {chainList({}).release()});
      ADD_FAILURE() << head;
    } catch (const EvException& e) {
      EXPECT_EQ(e.code, 2020) << head;
    }
    EXPECT_EQ(apply(head, headType, {chainList(intCells({4, 5})).release()})->payloadInt(), 4);
  }
  for (const char* tail : {"tl", "__operator_un_pre_%"}) {
    EXPECT_EQ(textOf(*apply(tail, tailType, {chainList({}).release()})), "[]");
    EXPECT_EQ(textOf(*apply(tail, tailType, {chainList(intCells({4})).release()})), "[]");
    EXPECT_EQ(textOf(*apply(tail, tailType, {segmentList(intCells({4, 5, 6})).release()})), "[5, 6]");
  }
}

// Here the end is included, so 3 to 3 has one value where intRangeList has none. At the ends of
// the Int range this cannot be had by moving the end one further: kIntMax + 1 and kIntMin - 1 do
// not exist.
TEST_F(ListLibrary, RangesWithTheirLastValueAtTheEndsOfTheIntRange) {
  const char* type = "( Int * Int -> List[Int] )";
  struct Case {
    int64_t from, to;
    Ints values;
  };
  const Case cases[] = {{3, 3, {3}},
                        {5, 2, {5, 4, 3, 2}},
                        {kIntMax - 1, kIntMax, {kIntMax - 1, kIntMax}},
                        {kIntMin + 1, kIntMin, {kIntMin + 1, kIntMin}}};
  for (const Case& c : cases)
    for (const char* name : {"intRangeWithLast", "__operator_bin_.."})
      EXPECT_EQ(intsOf(*apply(name, type, {newInt(c.from), newInt(c.to)})), c.values) << name << " " << c.from;
  try {
    // With both ends included this is 2^64 elements, a count that wraps to 0 in 64 bits. It must
    // be refused like the other oversized ranges and not come back as an empty list.
    apply("__operator_bin_..", type, {newInt(kIntMin), newInt(kIntMax)});
    ADD_FAILURE() << "the whole Int range";
  } catch (const EvException& e) {
    EXPECT_EQ(e.code, 2002);
  }
}

}  // namespace
