// The sorts through the catalogue's cells: the orders of Ints, Floats and
// texts over every shape of argument, the argument left as it was, list
// results of one segment from 0, and sortBy with orders that contradict
// themselves or throw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <locale>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/libraries/sequence/CheckedMergeSort.h"
#include "fenucore/libraries/sequence/SequenceRanges.h"
#include "fenucore/libraries/sequence/tests/CatalogueCalls.h"
#include "fenucore/util/Utf8Locale.h"

namespace {

using namespace fenu_test;
using FENU_Evaluator::EvListCell;
using SortInts = std::vector<int64_t>;

// The values of a list or an array, read by read(cell).
template <class T, class Read>
std::vector<T> sortedValuesOf(EvCell& value, Read read) {
  // withElements passes the visitor a range whose type depends on the shape of the cell, so the
  // element type and the stepping come from R. One reader thus serves boxed arrays, unboxed arrays
  // and both kinds of list, and keeps their order.
  std::vector<T> values;
  FENU_Libraries::withElements(value, [&](const auto& range) {
    using R = std::decay_t<decltype(range)>;
    for (auto p = range.begin(); p != range.end(); R::next(p)) values.push_back(read(R::valueAt(p)));
  });
  return values;
}

SortInts sortIntsOf(EvCell& value) {
  return sortedValuesOf<int64_t>(value, [](EvCell& c) { return c.payloadInt(); });
}
std::vector<double> sortFloatsOf(EvCell& value) {
  // The cast is unchecked, so the caller must pass a sequence whose elements are all Float cells.
  return sortedValuesOf<double>(value, [](EvCell& c) { return static_cast<FENU_Evaluator::EvFloatCell&>(c).value(); });
}
std::vector<std::string> sortTextsOf(EvCell& value) {
  return sortedValuesOf<std::string>(value,
                                     [](EvCell& c) { return static_cast<FENU_Evaluator::EvStringCell&>(c).text(); });
}

// A list of one array segment that starts at index 0 of its array.
bool isSegmentFromZero(EvCell& value) {
  // An array fails the cast and an empty list has no first element. Both answer false, so the
  // check suits only results that should be non-empty lists.
  auto* list = dynamic_cast<EvListCell*>(&value);
  if (list == nullptr || list->first() == nullptr || !list->first()->isArraySegment()) return false;
  // The static_cast relies on the isArraySegment() test just before it.
  return static_cast<FENU_Evaluator::EvArrayListElement*>(list->first())->start() == 0;
}

// The first two shapes are arrays and the other three are lists. A test that adds a shape must
// also pick the matching type text for it.
enum class SortShape { Array, IntArray, Linked, Segment, InnerSegment };

// The values as a sequence of the shape; an inner segment starts after two
// other values of its array (100 and -100), which it must not take in.
OwnedCell sortInputOf(SortShape shape, const SortInts& values) {
  std::vector<OwnedCell> cells;
  // The two extra cells go in before the values, so the values begin at index 2, the start given
  // to segmentListFrom below. The two numbers have to change together.
  if (shape == SortShape::InnerSegment) {
    cells.push_back(intCell(100));
    cells.push_back(intCell(-100));
  }
  for (int64_t v : values) cells.push_back(intCell(v));
  switch (shape) {
    case SortShape::Array: return arrayCell(std::move(cells));
    // This shape stores plain integers instead of cells. The cells built above go unused here and
    // are released when the function returns.
    case SortShape::IntArray: {
      auto* data = FENU_Evaluator::EvArrayCellData_Optimized<long long>::create(static_cast<int64_t>(values.size()));
      for (std::size_t i = 0; i < values.size(); ++i) data->elements()[i] = values[i];
      return makeCell<FENU_Evaluator::EvArrayCell_Optimized<long long>>(data);
    }
    case SortShape::Linked: return chainList(std::move(cells));
    case SortShape::Segment: return segmentList(std::move(cells));
    case SortShape::InnerSegment: return segmentListFrom(std::move(cells), 2);
  }
  // Every enumerator returns inside the switch, so this is reached only with a value outside the
  // enumeration.
  return nullptr;
}

using SortFunctions = CatalogueCalls;

TEST_F(SortFunctions, IntsSortEveryShapeAndLeaveTheArgument) {
  // The two extremes would expose an order computed by subtraction, since INT64_MIN - 3 overflows.
  // The repeated 2 must come out twice.
  const SortInts values = {3, -1, 2, INT64_MIN, INT64_MAX, 2};
  const SortInts sorted = {INT64_MIN, -1, 2, 2, 3, INT64_MAX};
  for (SortShape shape :
       {SortShape::Array, SortShape::IntArray, SortShape::Linked, SortShape::Segment, SortShape::InnerSegment}) {
    SCOPED_TRACE(static_cast<int>(shape));
    const bool array = shape == SortShape::Array || shape == SortShape::IntArray;
    OwnedCell input = sortInputOf(shape, values);
    const SortInts before = sortIntsOf(*input);
    const std::string type = array ? "( Array[Int] -> Array[Int] )" : "( List[Int] -> List[Int] )";
    // The call gets its own copy while input stays owned here, so the elements can be read again
    // afterwards and compared with before.
    OwnedCell result = apply("sort", type, {FENU_Libraries::newCopyOf(*input)});
    EXPECT_EQ(sortIntsOf(*result), sorted);
    EXPECT_EQ(sortIntsOf(*input), before);
    if (!array) {
      EXPECT_TRUE(isSegmentFromZero(*result));
    }
  }
}

TEST_F(SortFunctions, FloatsPutNaNsLastAndKeepBothZeros) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Every < comparison with a NaN is false, so plain < is no consistent order for these values.
  // One NaN stands first and one in the middle, so neither is in its final place at the start.
  const std::vector<double> values = {nan, 1.5, -0.0, inf, -inf, 0.0, nan, -2.0};
  for (bool array : {true, false}) {
    SCOPED_TRACE(array ? "array" : "list");
    std::vector<OwnedCell> cells;
    for (double v : values) cells.push_back(makeCell<FENU_Evaluator::EvFloatCell>(v));
    OwnedCell input = array ? arrayCell(std::move(cells)) : chainList(std::move(cells));
    const std::string type = array ? "( Array[Float] -> Array[Float] )" : "( List[Float] -> List[Float] )";
    OwnedCell result = apply("sort", type, {FENU_Libraries::newCopyOf(*input)});
    const std::vector<double> out = sortFloatsOf(*result);
    // This must be an ASSERT, because the checks below index out[0] to out[7] and would read past
    // the end of a shorter result.
    ASSERT_EQ(out.size(), values.size());
    EXPECT_EQ(out[0], -inf);
    EXPECT_EQ(out[1], -2.0);
    // The zeros are equal: both are there, in either order.
    EXPECT_TRUE(out[2] == 0.0 && out[3] == 0.0 && std::signbit(out[2]) != std::signbit(out[3]));
    EXPECT_EQ(out[4], 1.5);
    EXPECT_EQ(out[5], inf);
    // A NaN is unequal even to itself, so the last two places are tested with isnan and not by
    // comparing values.
    EXPECT_TRUE(std::isnan(out[6]) && std::isnan(out[7]));
    // A sorted sequence would start with -inf, so a NaN still in front shows that the argument
    // kept its order.
    EXPECT_TRUE(std::isnan(sortFloatsOf(*input)[0]));
  }
}

TEST_F(SortFunctions, TextsByBytesAndByCollation) {
  for (const char* name : {"sort", "sortAscii", "sortUtf8"}) {
    for (bool array : {true, false}) {
      SCOPED_TRACE(std::string(name) + (array ? " array" : " list"));
      // The text "\xC3\xA9" is one accented letter in two UTF-8 bytes. Its first byte is above
      // 127, so it sorts last only if bytes compare as unsigned. As signed chars it would come
      // before "B".
      auto cells = stringCells({"b", "B", "a", "ab", "\xC3\xA9", ""});
      OwnedCell input = array ? arrayCell(std::move(cells)) : segmentList(std::move(cells));
      const std::string type = array ? "( Array[String] -> Array[String] )" : "( List[String] -> List[String] )";
      OwnedCell result = apply(name, type, {FENU_Libraries::newCopyOf(*input)});
      const std::vector<std::string> out = sortTextsOf(*result);
      EXPECT_EQ(sortTextsOf(*input), (std::vector<std::string>{"b", "B", "a", "ab", "\xC3\xA9", ""}));
      // Byte order is the same on every machine, so these two names are checked against a fixed
      // list: the empty text, then "B" (0x42), "a" (0x61), "ab", "b" (0x62) and the 0xC3 text.
      // Only sortUtf8 goes on to the checks below.
      if (std::string(name) != "sortUtf8") {
        EXPECT_EQ(out, (std::vector<std::string>{"", "B", "a", "ab", "b", "\xC3\xA9"}));
        continue;
      }
      // The collation's own order: every text once, each before the next.
      std::vector<std::string> expected = {"b", "B", "a", "ab", "\xC3\xA9", ""};
      std::vector<std::string> sortedOut = out;
      // Both sides are put in byte order first, so this compares only which texts are there,
      // without relying on the locale.
      std::sort(expected.begin(), expected.end());
      std::sort(sortedOut.begin(), sortedOut.end());
      EXPECT_EQ(sortedOut, expected);
      const auto& collate = std::use_facet<std::collate<char>>(kvu::getUtf8Locale());
      // Neighbours may compare equal, since a collation can rank two different texts the same.
      // Hence at most 0 and not below 0.
      for (std::size_t i = 1; i < out.size(); ++i)
        EXPECT_LE(collate.compare(out[i - 1].data(), out[i - 1].data() + out[i - 1].size(), out[i].data(),
                                  out[i].data() + out[i].size()),
                  0);
      const std::string locale = kvu::getUtf8Locale().name();
      // Byte order puts "B" before "a", so finding "a" first shows that a real collation was used.
      // Other locales may order them differently, so there the test prints a note and does not
      // fail.
      if (locale.starts_with("en_US")) {
        const auto a = std::find(out.begin(), out.end(), "a");
        const auto upperB = std::find(out.begin(), out.end(), "B");
        EXPECT_LT(a, upperB);
      } else {
        std::printf("UTF-8 locale %s: \"a\" before \"B\" not checked\n", locale.c_str());
      }
    }
  }
}

TEST_F(SortFunctions, EmptyArgumentsAndTheUnevaluatedOrder) {
  // An empty list is its own result; sortBy then never evaluates its order.
  OwnedCell empty = chainList({});
  // The raw pointer from newCopyOf is handed to the call, and empty stays usable for the sortBy
  // call below.
  EvCell* emptyList = FENU_Libraries::newCopyOf(*empty);
  OwnedCell same = apply("sort", "( List[Int] -> List[Int] )", {emptyList});
  EXPECT_TRUE(sortIntsOf(*same).empty());
  // An order that throws when evaluated makes the evaluation visible: this call returns normally,
  // while the array call below lets the exception out.
  OwnedCell byList = apply("sortBy", "( List[Int] * ( Int * Int -> Bool ) -> List[Int] )",
                           {FENU_Libraries::newCopyOf(*empty), failing()});
  EXPECT_TRUE(sortIntsOf(*byList).empty());
  // An array's order is evaluated even when the array is empty.
  EXPECT_THROW(apply("sortBy", "( Array[Int] * ( Int * Int -> Bool ) -> Array[Int] )",
                     {arrayCell({}).release(), failing()}),
               std::runtime_error);
  OwnedCell emptyArray = apply("sort", "( Array[Int] -> Array[Int] )", {arrayCell({}).release()});
  // The element type Int does not lead to an unboxed result here: an empty array comes back as an
  // array of cells.
  EXPECT_NE(dynamic_cast<FENU_Evaluator::EvArrayCell_Cell*>(emptyArray.get()), nullptr);
  EXPECT_TRUE(sortIntsOf(*emptyArray).empty());
}

TEST_F(SortFunctions, SortByFollowsTheOrderAndIsStable) {
  NativeFunction greater;
  // The order answers 1 when its first argument goes before its second, so answering with > sorts
  // downwards.
  greater.body = [](const SortInts& a) { return a[0] > a[1] ? 1 : 0; };
  OwnedCell descending = apply("sortBy", "( List[Int] * ( Int * Int -> Bool ) -> List[Int] )",
                               {sortInputOf(SortShape::Linked, {3, -1, 2, 7}).release(), fn(greater)});
  EXPECT_EQ(sortIntsOf(*descending), (SortInts{7, 3, 2, -1}));
  EXPECT_TRUE(isSegmentFromZero(*descending));
  // By tens only: values with equal tens keep their order.
  NativeFunction byTens;
  // Integer division drops the last digit: 37 and 30 both give 3, so neither goes before the other
  // and their input order must decide.
  byTens.body = [](const SortInts& a) { return a[0] / 10 < a[1] / 10 ? 1 : 0; };
  SortInts values;
  // 37 shares no factor with 100, so the values are 0 to 99 once each in mixed order. Those below
  // ten appear as 0, 7, 3, 6 and so on, and a sort that is not stable would probably disturb that.
  for (int64_t i = 0; i < 100; ++i) values.push_back((i * 37) % 100);
  OwnedCell stable = apply("sortBy", "( Array[Int] * ( Int * Int -> Bool ) -> Array[Int] )",
                           {sortInputOf(SortShape::Array, values).release(), fn(byTens)});
  SortInts expected = values;
  std::stable_sort(expected.begin(), expected.end(), [](int64_t a, int64_t b) { return a / 10 < b / 10; });
  EXPECT_EQ(sortIntsOf(*stable), expected);
}

TEST_F(SortFunctions, SortByGivesAPermutationWhateverTheOrderAnswers) {
  SortInts values;
  // 10007 is prime and larger than the count, so all 10000 values differ. A lost or doubled value
  // therefore shows up against sorted.
  for (int64_t i = 0; i < 10000; ++i) values.push_back((i * 7919) % 10007);
  SortInts sorted = values;
  std::sort(sorted.begin(), sorted.end());
  // A fixed seed makes the random answers the same in every run.
  std::mt19937 random(56);
  struct Order {
    const char* name;
    std::function<int64_t(const SortInts&)> body;
    // The number of the call that throws, counted from 1. 0 stands for an order that does not
    // throw.
    std::size_t raiseAt;
  };
  // The inconsistent order goes upwards when the parities differ and downwards when they agree.
  // That makes a cycle: 1 before 2, 2 before 3, and 3 before 1. With such answers std::sort has
  // undefined behaviour, so sortBy needs an algorithm that stays in bounds whatever it is told.
  const Order orders[] = {{"always true", [](const SortInts&) { return 1; }, 0},
                          {"random", [&random](const SortInts&) { return static_cast<int64_t>(random() & 1); }, 0},
                          {"inconsistent", [](const SortInts& a) { return (a[0] ^ a[1]) & 1 ? a[0] < a[1] : a[0] > a[1]; }, 0},
                          {"throws at call 1000", [](const SortInts& a) { return a[0] < a[1] ? 1 : 0; }, 1000}};
  for (const Order& order : orders) {
    for (bool array : {true, false}) {
      SCOPED_TRACE(std::string(order.name) + (array ? " array" : " list"));
      // Taken before any cell of this round exists. The inner block then ends the lifetime of
      // input, result and function, so the count afterwards must be back at this number, also
      // after a throw.
      const int64_t baseline = poolBlocksInUse();
      {
        NativeFunction less;
        less.body = order.body;
        less.raiseAt = order.raiseAt;
        OwnedCell input = sortInputOf(array ? SortShape::Array : SortShape::Linked, values);
        const std::string kind = array ? "Array" : "List";
        const std::string type = "( " + kind + "[Int] * ( Int * Int -> Bool ) -> " + kind + "[Int] )";
        FENU_Evaluator::EvaluationStackMark mark;
        if (order.raiseAt != 0) {
          EXPECT_THROW(apply("sortBy", type, {FENU_Libraries::newCopyOf(*input), fn(less)}), std::runtime_error);
          // The throwing call is itself recorded, so exactly raiseAt calls show that the sort
          // stopped at once and did not ask the order again.
          EXPECT_EQ(less.calls.size(), order.raiseAt);
        } else {
          OwnedCell result = apply("sortBy", type, {FENU_Libraries::newCopyOf(*input), fn(less)});
          SortInts out = sortIntsOf(*result);
          // These orders fix no particular sequence, so only the contents are compared, after
          // sorting them here.
          std::sort(out.begin(), out.end());
          EXPECT_EQ(out, sorted);
        }
        // This runs after the throwing case too: a sort given up half way must not have moved
        // elements of its argument.
        EXPECT_EQ(sortIntsOf(*input), values);
      }
      EXPECT_EQ(poolBlocksInUse(), baseline);
    }
  }
}

// The index tells items with equal keys apart. Equality compares both fields, so a swap of two
// items with the same key is noticed.
struct MergeSortItem {
  int key;
  std::size_t index;
  bool operator==(const MergeSortItem&) const = default;
};

TEST(CheckedMergeSort, SortsStablyAndStaysAPermutationUnderAnyOrder) {
  const auto byKey = [](const MergeSortItem& a, const MergeSortItem& b) { return a.key < b.key; };
  const auto byIndex = [](const MergeSortItem& a, const MergeSortItem& b) { return a.index < b.index; };
  // The sizes cover empty and single inputs, both sides of 16, one past 32, and a length that
  // needs many merges.
  for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 33u, 1000u}) {
    SCOPED_TRACE(n);
    std::vector<MergeSortItem> items;
    // 31 leaves 3 when divided by 7, so the keys run 0, 3, 6, 2, 5, 1, 4 and repeat. From the
    // eighth item on there are equal keys to keep in order.
    for (std::size_t i = 0; i < n; ++i) items.push_back({static_cast<int>((i * 31) % 7), i});
    auto expected = items;
    std::stable_sort(expected.begin(), expected.end(), byKey);
    auto sorted = items;
    FENU_Libraries::checkedMergeSort(sorted, byKey);
    EXPECT_EQ(sorted, expected);
    auto always = items;
    FENU_Libraries::checkedMergeSort(always, [](const MergeSortItem&, const MergeSortItem&) { return true; });
    // The items were made in index order, so sorting by index gives back the input exactly if each
    // item survived once.
    std::sort(always.begin(), always.end(), byIndex);
    EXPECT_EQ(always, items);
  }
}

}  // namespace
