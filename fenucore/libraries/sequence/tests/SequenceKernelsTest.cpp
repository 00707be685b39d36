// The sequence kernels over every shape of sequence (arrays of cells and of
// Ints, linked lists, array segments starting inside their arrays, linked
// elements ahead of a segment): their results, the order of the program's
// calls, and nothing left held when the program raises.
#include "fenucore/libraries/sequence/SequenceAlgorithms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/libraries/sequence/tests/SequenceTestSupport.h"

namespace {

using FENU_Libraries::CellRun;
using FENU_Libraries::CursorRange;
using FENU_Libraries::SequenceAlgorithms;
using FENU_Libraries::withElements;
using namespace fenu_test;
using Ints = std::vector<int64_t>;

enum class Shape { Cells, IntArray, Linked, Segment, LinkedThenSegment };
// The parameter list of the Kernels tests and the inner loops over shapes both read this array. A
// new enumerator has to be added here as well as in shapeName and sequenceOf, or no test runs over
// it.
constexpr Shape kShapes[] = {Shape::Cells, Shape::IntArray, Shape::Linked, Shape::Segment, Shape::LinkedThenSegment};

// The names also become test names at the end of the parameterized tests, where blanks and commas
// turn into underscores. They must therefore stay distinct and use no other punctuation.
const char* shapeName(Shape shape) {
  switch (shape) {
    case Shape::Cells: return "cell array";
    case Shape::IntArray: return "Int array";
    case Shape::Linked: return "linked list";
    case Shape::Segment: return "segment inside its array";
    case Shape::LinkedThenSegment: return "linked elements, then a segment";
  }
  return "";
}

// The cells as a sequence of the shape (an Int array takes their payloads).
// A segment starts after two other elements of its array; the mixed list
// links its first two cells.
OwnedCell sequenceOf(Shape shape, std::vector<OwnedCell> cells) {
  using namespace FENU_Evaluator;
  switch (shape) {
    case Shape::Cells: return arrayCell(std::move(cells));
    case Shape::IntArray: {
      auto* data = EvArrayCellData_Optimized<long long>::create(static_cast<int64_t>(cells.size()));
      // Only the payload is copied, so this shape is meant for Int cells; the cells themselves are
      // freed with the vector when the function returns.
      for (std::size_t i = 0; i < cells.size(); ++i) data->elements()[i] = cells[i]->payloadInt();
      return makeCell<EvArrayCell_Optimized<long long>>(data);
    }
    case Shape::Linked: return chainList(std::move(cells));
    case Shape::Segment: {
      // Each insert goes to the front, so the array begins -98, -99 and the values follow from
      // position 2, where the segment starts. A kernel that read from the start of the array would
      // show one of these two numbers.
      cells.insert(cells.begin(), intCell(-99));
      cells.insert(cells.begin(), intCell(-98));
      return segmentListFrom(std::move(cells), 2);
    }
    case Shape::LinkedThenSegment: {
      // With fewer than three cells nothing would be left for the segment, so short inputs such as
      // {1, 0} or {} come out as a plain linked list.
      if (cells.size() < 3) return chainList(std::move(cells));
      std::vector<OwnedCell> rest;
      for (std::size_t i = 2; i < cells.size(); ++i) rest.push_back(std::move(cells[i]));
      EvListElement* next = EvArrayListElement::create(arrayOf(std::move(rest)), 0);
      // The loop keeps one hold of its own on next from here on, because nothing else refers to
      // the segment until an element is linked to it.
      next->addReference();
      // A list is linked from its end, so cell 1 goes in front of the segment first and cell 0 in
      // front of that. For {1, 2, 3, 4} the result is 1, then 2, then a segment with 3 and 4.
      for (int i = 1; i >= 0; --i) {
        EvListElement* element = new EvSimpleListElement(true, *cells[static_cast<std::size_t>(i)], next);
        freeThreadCell(cells[static_cast<std::size_t>(i)].release());
        // The hold on the old next is dropped only after the new element has been built on it;
        // dropped earlier, it could be the last one and free the rest of the list.
        next->releaseReference();
        next = element;
        next->addReference();
      }
      OwnedCell list = makeCell<EvListCell>(next);
      // The same handover as in the loop: the list cell is built on next before the local hold
      // goes.
      next->releaseReference();
      return list;
    }
  }
  return nullptr;
}

OwnedCell sequence(Shape shape, const Ints& values) { return sequenceOf(shape, cellsOf(values)); }

// Makes a new Function on each call, so that every test starts with an empty call log.
Function isEven() {
  return Function([](const Ints& a) { return a[0] % 2 == 0 ? 1 : 0; });
}

class Kernels : public ::testing::TestWithParam<Shape> {
 protected:
  // Runs f with the elements of the values in the test's shape.
  template <class F>
  auto over(const Ints& values, F f) {
    // The sequence lives only until this function returns. f must therefore finish its work on the
    // elements inside the call and return nothing that points into them, which is why the
    // findFirstWhere checks compare with r.end() inside their lambdas.
    OwnedCell value = sequence(GetParam(), values);
    // The type of the range depends on the form of the value, so f has to be a generic lambda that
    // compiles for each range type and returns the same type for all of them.
    return withElements(*value, f);
  }

  ActiveContext context;
};

TEST_P(Kernels, FilterStopsAtItsLimit) {
  Function even = isEven();
  const Ints tenValues = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(over(tenValues, [&](const auto& r) { return takeInts(SequenceAlgorithms::filterRange(r, even.cell, 3)); }),
            (Ints{2, 4, 6}));
  EXPECT_EQ(even.native.calls.size(), 6u);  // nothing after the third kept element
  // A limit of 0 or below means no limit, so both values keep all five even numbers.
  for (int64_t unbounded : {0, -1}) {
    EXPECT_EQ(over(tenValues,
                   [&](const auto& r) { return takeInts(SequenceAlgorithms::filterRange(r, even.cell, unbounded)); }),
              (Ints{2, 4, 6, 8, 10}));
  }
  // When nothing is kept the kernel returns null, not an empty array, and a caller has to test for
  // it before reading the data.
  EXPECT_EQ(over({1, 3}, [&](const auto& r) { return SequenceAlgorithms::filterRange(r, even.cell, 0); }), nullptr);
}

// Both functions write to one trace, which is what makes their relative order visible. The
// predicate is given the mapped value: 10 is rejected by above15, 20 and 30 are kept as they are.
TEST_P(Kernels, MapFilterKeepsTheMappedValuesAndAlternates) {
  std::vector<std::string> trace;
  Function times10([](const Ints& a) { return a[0] * 10; }, "fn", &trace);
  Function above15([](const Ints& a) { return a[0] > 15 ? 1 : 0; }, "pred", &trace);
  EXPECT_EQ(over({1, 2, 3}, [&](const auto& r) {
              return takeInts(SequenceAlgorithms::mapFilterRange(r, times10.cell, above15.cell));
            }),
            (Ints{20, 30}));
  EXPECT_EQ(trace, (std::vector<std::string>{"fn(1)", "pred(10)", "fn(2)", "pred(20)", "fn(3)", "pred(30)"}));
}

// Here the predicates see the unmapped elements and have all run before the first mapping, unlike
// in mapFilterRange. A program whose functions have effects can tell the two apart, so the kernels
// cannot be swapped for each other.
TEST_P(Kernels, FilterMapAppliesEveryPredicateFirst) {
  std::vector<std::string> trace;
  Function odd([](const Ints& a) { return a[0] % 2; }, "pred", &trace);
  Function plus100([](const Ints& a) { return a[0] + 100; }, "fn", &trace);
  EXPECT_EQ(over({1, 2, 3}, [&](const auto& r) {
              return takeInts(SequenceAlgorithms::filterMapRange(r, odd.cell, plus100.cell));
            }),
            (Ints{101, 103}));
  EXPECT_EQ(trace, (std::vector<std::string>{"pred(1)", "pred(2)", "pred(3)", "fn(1)", "fn(3)"}));
}

TEST_P(Kernels, SelectionsWithoutCalls) {
  EXPECT_EQ(over({5, 7, 7, 1}, [](const auto& r) { return takeInts(SequenceAlgorithms::copyRange(r)); }),
            (Ints{5, 7, 7, 1}));
  EXPECT_EQ(over({1, 1, 2, 1}, [](const auto& r) { return takeInts(SequenceAlgorithms::selectDistinctRange(r)); }),
            (Ints{1, 2, 1}));
  // An empty input gives null as well, as it does for filterRange when nothing is kept.
  EXPECT_EQ(over({}, [](const auto& r) { return SequenceAlgorithms::selectDistinctRange(r); }), nullptr);
  EXPECT_EQ(over({}, [](const auto& r) { return SequenceAlgorithms::copyRange(r); }), nullptr);
}

// Index and flag sequences come in every shape too: each pair of forms.
TEST_P(Kernels, IndexesAndFlagsInEveryShape) {
  // The source takes every shape while the index or flag sequence takes the test's own, so
  // together the parameterized runs cover all 25 pairs.
  for (Shape sourceShape : kShapes) {
    SCOPED_TRACE(shapeName(sourceShape));
    OwnedCell source = sequence(sourceShape, {10, 20, 30, 40, 50});
    // Over five elements 7 wraps to position 2, -1 to position 4 and 0 stays, which gives 30, 50
    // and 10.
    OwnedCell indexes = sequence(GetParam(), {7, -1, 0});
    // Two flags for five elements: 10 is kept, 20 is dropped by its 0, and the other three have no
    // flag and are left out.
    OwnedCell flags = sequence(GetParam(), {1, 0});
    withElements(*source, [&](const auto& s) {
      withElements(*indexes, [&](const auto& i) {
        EXPECT_EQ(takeInts(SequenceAlgorithms::selectByIndexRange(s, i)), (Ints{30, 50, 10}));
      });
      withElements(*flags, [&](const auto& f) {
        EXPECT_EQ(takeInts(SequenceAlgorithms::selectTrueRange(s, f)), (Ints{10}));
      });
    });
    // There is no position to wrap an index to when the source is empty, so the result is null
    // although three indexes are given.
    OwnedCell empty = sequence(sourceShape, {});
    withElements(*empty, [&](const auto& s) {
      withElements(*indexes, [&](const auto& i) { EXPECT_EQ(SequenceAlgorithms::selectByIndexRange(s, i), nullptr); });
    });
  }
}

// large holds from 3 on and small up to 2. The boundary element belongs to the result of
// selectFromRange but not to that of selectUntilRange, so the two split {1, 2, 3, 4} into {3, 4}
// and {1, 2}.
TEST_P(Kernels, BoundariesOfFromUntilAndWhile) {
  Function small([](const Ints& a) { return a[0] < 3 ? 1 : 0; });
  Function large([](const Ints& a) { return a[0] >= 3 ? 1 : 0; });
  const Ints values = {1, 2, 3, 4};
  using SA = SequenceAlgorithms;
  EXPECT_EQ(over(values, [&](const auto& r) { return takeInts(SA::selectFromRange(r, large.cell)); }), (Ints{3, 4}));
  EXPECT_EQ(over(values, [&](const auto& r) { return takeInts(SA::selectUntilRange(r, large.cell)); }), (Ints{1, 2}));
  EXPECT_EQ(over(values, [&](const auto& r) { return takeInts(SA::selectWhileRange(r, small.cell)); }), (Ints{1, 2}));
  // The boundary on the first element, or nowhere.
  EXPECT_EQ(over(values, [&](const auto& r) { return SA::selectWhileRange(r, large.cell); }), nullptr);
  EXPECT_EQ(over(values, [&](const auto& r) { return SA::selectUntilRange(r, small.cell); }), nullptr);
  Function never([](const Ints&) { return 0; });
  EXPECT_EQ(over(values, [&](const auto& r) { return SA::selectFromRange(r, never.cell); }), nullptr);
  // A search without a match has to try all four elements before it can give null.
  EXPECT_EQ(never.native.calls.size(), 4u);
  // findFirstWhere stops at the boundary.
  large.native.calls.clear();
  EXPECT_EQ(over(values, [&](const auto& r) { return SA::findFirstWhere(r, large.cell, false) == r.end(); }), false);
  // One call each for 1, 2 and 3; the match at 3 ends the search, so 4 is not tried.
  EXPECT_EQ(large.native.calls.size(), 3u);
  EXPECT_EQ(over(values, [&](const auto& r) { return SA::findFirstWhere(r, never.cell, false) == r.end(); }), true);
}

TEST_P(Kernels, FoldsPassTheAccumulatorFirst) {
  Function digits([](const Ints& a) { return a[0] * 10 + a[1]; });
  // The kernel takes over the initial accumulator, and the test frees only what comes back. In the
  // empty case further down that is the same cell, so it is freed once.
  EvCell* init = intCell(7).release();
  EvCell* result = over({1, 2, 3}, [&](const auto& r) { return SequenceAlgorithms::foldRange(r, init, digits.cell); });
  // The accumulator goes from 7 to 71, 712 and 7123. With the arguments swapped the first step
  // would already give 1 * 10 + 7 = 17.
  EXPECT_EQ(result->payloadInt(), 7123);
  EXPECT_EQ(digits.native.calls, (std::vector<Ints>{{7, 1}, {71, 2}, {712, 3}}));
  EvCell::releaseAndFree(result);
  // Over nothing the initial accumulator itself comes back.
  init = intCell(5).release();
  EXPECT_EQ(over({}, [&](const auto& r) { return SequenceAlgorithms::foldRange(r, init, digits.cell); }), init);
  EvCell::releaseAndFree(init);
}

TEST_P(Kernels, MapsCountIndexesFromTheFirstIndex) {
  Function sum([](const Ints& a) { return a[0] + a[1]; });
  // mapRange writes into the array's slots through out and does no allocation of the array itself,
  // so the count given here has to match the number of elements mapped.
  auto* data = FENU_Evaluator::EvArrayCellData_Cell::create(3);
  EvCell* out = data->elements();
  over({10, 20, 30}, [&](const auto& r) { SequenceAlgorithms::mapRange(r, out, sum.cell, true, 5); });
  // The kernel advances the caller's pointer, which ends one past the last cell written; a caller
  // can go on filling from there.
  EXPECT_EQ(out, data->elements() + 3);
  EXPECT_EQ(sum.native.firstArguments(), (Ints{5, 6, 7}));
  // The index comes first and starts at 5: 5 + 10, 6 + 20 and 7 + 30.
  EXPECT_EQ(takeInts(data), (Ints{15, 26, 37}));

  Function twice([](const Ints& a) { return 2 * a[0]; });
  FENU_Libraries::ListChain chain;
  over({4, 5}, [&](const auto& r) { SequenceAlgorithms::mapRangeToList(r, chain, twice.cell, false); });
  OwnedCell list(chain.takeList());
  EXPECT_EQ(textOf(*list), "[8, 10]");
  // With indexes they count from 0.
  over({4, 5}, [&](const auto& r) { SequenceAlgorithms::mapRangeToList(r, chain, sum.cell, true); });
  OwnedCell indexed(chain.takeList());
  EXPECT_EQ(textOf(*indexed), "[4, 6]");
  // The chain is used a second time after takeList, and a length of 2 shows that the elements of
  // the first list did not stay in it.
  EXPECT_EQ(static_cast<FENU_Evaluator::EvListCell&>(*indexed).length(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Shapes, Kernels, ::testing::ValuesIn(kShapes), [](const auto& info) {
  std::string name = shapeName(info.param);
  // Test names may hold only letters, digits and underscores, so "linked elements, then a segment"
  // becomes "linked_elements__then_a_segment".
  for (char& c : name)
    if (c == ' ' || c == ',') c = '_';
  return name;
});

// The tests from here on are not run per shape and do not use the fixture, so each makes its own
// ActiveContext.
TEST(Kernels, IntRangesAndCellPointers) {
  ActiveContext context;
  Function square([](const Ints& a) { return a[0] * a[0]; });
  const long long in[] = {3, -4, 5};
  long long out[3] = {};
  long long* cursor = out;
  SequenceAlgorithms::mapIntRange(in, in + 3, cursor, square.cell);
  EXPECT_EQ(cursor, out + 3);
  EXPECT_EQ((Ints{out[0], out[1], out[2]}), (Ints{9, 16, 25}));

  Function minus([](const Ints& a) { return a[0] - a[1]; });
  std::vector<OwnedCell> cells = cellsOf({1, 2, 3});
  // The pointers only borrow the cells, which cells owns to the end of the test; the accumulator
  // is the one cell handed over to the fold.
  std::vector<EvCell*> pointers = {cells[0].get(), cells[1].get(), cells[2].get()};
  EvCell* result = SequenceAlgorithms::foldCellPointers(pointers.data(), pointers.data() + 3, intCell(10).release(),
                                                        minus.cell);
  // Folded from the left: 10 - 1 - 2 - 3 = 4.
  EXPECT_EQ(result->payloadInt(), 4);
  EvCell::releaseAndFree(result);
}

// Data made by the copying kernels notes whether every element is plain
// (its release then skips them). A cell that holds something (an array,
// whose data's references show the copies) keeps the note off wherever it
// stands, inside a block of 64 Ints or at a block's edge; a Bool among the
// Ints leaves it on. Each kernel still copies the cells a plain loop picks:
// distinct by the plain compare, the selection by scattered negative
// indexes (more of them than the gather looks ahead).
TEST(Kernels, CopiesNoteWhetherEveryElementIsPlain) {
  using namespace FENU_Evaluator;
  using SA = SequenceAlgorithms;
  ActiveContext context;
  // Two full blocks of 64 and a rest of two elements, so that the last place, 129, lies outside
  // the full blocks.
  constexpr int64_t n = 130;
  const auto runOf = [](EvArrayCellData_Cell& d) { return CellRun{d.elements(), d.elements() + d.count()}; };
  // 37 and 130 have no common factor, so k from 0 to 129 reaches each index from -130 to -1
  // exactly once, in jumps: -130, -93, -56, -19, -112 and so on. The special cell is thus picked
  // once wherever it stands.
  const auto scattered = [](int64_t k) { return k * 37 % n - n; };
  Ints indexValues;
  for (int64_t k = 0; k < n; ++k) indexValues.push_back(scattered(k));
  EvArrayCellData_Cell* indexes = arrayOf(cellsOf(indexValues));
  // One index array serves all rounds, so the test holds it until after the loops.
  indexes->addReference();
  using Picked = std::function<std::vector<int64_t>(EvArrayCellData_Cell&)>;  // positions in the source
  const auto upTo = [](int64_t count) {
    std::vector<int64_t> positions;
    for (int64_t i = 0; i < count; ++i) positions.push_back(i);
    return positions;
  };
  const struct {
    const char* name;
    std::function<EvArrayCellData_Cell*(EvArrayCellData_Cell&)> kernel;
    Picked picked;
  } kernels[] = {
      {"copyRange", [&](EvArrayCellData_Cell& d) { return SA::copyRange(runOf(d)); },
       [&](EvArrayCellData_Cell&) { return upTo(n); }},
      {"selectDistinctRange", [&](EvArrayCellData_Cell& d) { return SA::selectDistinctRange(runOf(d)); },
       [](EvArrayCellData_Cell& d) {
         std::vector<int64_t> kept;
         // Keeps the last element of each run of equal neighbours, and the element at n - 1
         // separately because it has no successor. Equal Ints have the same class and payload, so
         // the checks below do not depend on which one of a run the kernel copies.
         for (uint64_t i = 0; i + 1 < n; ++i)
           if (d.element(i).compare(d.element(i + 1)) != 0) kept.push_back(static_cast<int64_t>(i));
         kept.push_back(n - 1);
         return kept;
       }},
      {"selectByIndexRange", [&](EvArrayCellData_Cell& d) { return SA::selectByIndexRange(runOf(d), runOf(*indexes)); },
       [&](EvArrayCellData_Cell&) {
         std::vector<int64_t> positions;
         for (int64_t k = 0; k < n; ++k) positions.push_back(scattered(k) + n);
         return positions;
       }},
      {"subArray", [](EvArrayCellData_Cell& d) { return d.subArray(0, n / 2); },  // a copy, not a view
       [&](EvArrayCellData_Cell&) { return upTo(n / 2); }},
  };
  for (const auto& [name, kernel, picked] : kernels) {
    for (const bool owner : {true, false}) {
      // -1 places no special cell at all; 0 and n - 1 are the two ends, and 63 and 64 are the two
      // sides of a block's edge. subArray copies just positions 0 to 64, so with an array at 129
      // its result has to be noted as plain although the source is not.
      for (const int64_t place : {int64_t{-1}, int64_t{0}, int64_t{63}, int64_t{64}, n - 1}) {
        SCOPED_TRACE(std::string(name) + (owner ? ", an array at " : ", a Bool at ") + std::to_string(place));
        EvArrayCellData_Cell* inner = arrayOf(intCells({7}));
        std::vector<OwnedCell> cells;
        for (int64_t i = 0; i < n; ++i) {
          if (i != place)
            cells.push_back(intCell(i / 3));
          else if (owner)
            cells.push_back(makeCell<EvArrayCell_Cell>(inner));
          else
            cells.push_back(makeCell<EvBoolCell>(true));
        }
        // Brings inner to one hold in every round, by the source's cell or by the test, so that
        // the count minus 1 below is the number of copies in the result.
        if (place < 0 || !owner) inner->addReference();  // the test's own hold when no cell holds it
        EvArrayCellData_Cell* source = arrayOf(std::move(cells));
        source->addReference();

        EvArrayCellData_Cell* result = kernel(*source);
        ASSERT_NE(result, nullptr);
        const int32_t copiesOfInner = inner->referenceCount() - 1;
        // The expected note is derived from the copies themselves: an array copied by copyRange
        // raises the count from 1 to 2, so one copy is found and the note must be off.
        EXPECT_EQ(result->elementsPlain(), copiesOfInner == 0);
        const std::vector<int64_t> positions = picked(*source);
        ASSERT_EQ(result->count(), positions.size());
        for (std::size_t k = 0; k < positions.size(); ++k) {
          const EvCell& expected = source->element(static_cast<uint64_t>(positions[k]));
          EXPECT_TRUE(result->element(k).sameClassAs(expected)) << k;
          EXPECT_EQ(result->element(k).payload(), expected.payload()) << k;
        }
        // Taking a hold and dropping it frees the result, since nothing else holds it.
        result->addReference();
        result->releaseReference();
        // If the note were on by mistake, the release would skip the copied array and the count
        // would stay at 2. This has to be checked before source is released, because source may
        // hold the last reference to inner.
        EXPECT_EQ(inner->referenceCount(), 1);
        source->releaseReference();
        if (place < 0 || !owner) inner->releaseReference();
      }
    }
  }
  indexes->releaseReference();
}

// selectByIndexRange wraps any 64-bit index, those far outside [-n, n) too.
TEST(Kernels, IndexesWrapFromEitherEnd) {
  ActiveContext context;
  OwnedCell source = sequence(Shape::Cells, {10, 20, 30, 40, 50});
  // The remainder of INT64_MIN by 5 is -3, which wraps to 2, and INT64_MAX leaves 2, so both read
  // 30. -5 and 5 wrap to 0, and -6, 4 and -1 to 4.
  OwnedCell indexes = sequence(Shape::Cells, {INT64_MIN, INT64_MAX, -5, 5, -6, 4, -1});
  withElements(*source, [&](const auto& s) {
    withElements(*indexes, [&](const auto& i) {
      EXPECT_EQ(takeInts(SequenceAlgorithms::selectByIndexRange(s, i)), (Ints{30, 30, 10, 10, 50, 50, 50}));
    });
  });
}

// A function that raises at its third call: the kernel lets the exception
// through and holds nothing afterwards (the frames left are the mark's).
TEST(Kernels, ARaisingFunctionLeavesThePoolsAsTheyWere) {
  ActiveContext context;
  using SA = SequenceAlgorithms;
  struct Case {
    const char* name;
    std::function<void(const CellRun&, EvCell&)> run;
    std::function<void(const CursorRange&, EvCell&)> walk;
  };
  // One generic kernel call is stored twice, once per range type, because a std::function has a
  // single parameter type.
  auto both = [](auto kernel) {
    return std::pair{std::function<void(const CellRun&, EvCell&)>(kernel),
                     std::function<void(const CursorRange&, EvCell&)>(kernel)};
  };
  auto filter = both([](const auto& r, EvCell& f) { SA::filterRange(r, f, 0); });
  // f serves as predicate and as mapping. As filterMapRange runs its predicates first, the third
  // call is still a predicate; in mapFilterRange it is the mapping of the second element, with one
  // mapped value already kept.
  auto filterMap = both([](const auto& r, EvCell& f) { SA::filterMapRange(r, f, f); });
  auto mapFilter = both([](const auto& r, EvCell& f) { SA::mapFilterRange(r, f, f); });
  auto fold = both([](const auto& r, EvCell& f) { SA::foldRange(r, intCell(0).release(), f); });
  auto mapToList = both([](const auto& r, EvCell& f) {
    FENU_Libraries::ListChain chain;
    SA::mapRangeToList(r, chain, f, false);
  });
  auto map = both([](const auto& r, EvCell& f) {
    // The count matches the five elements of every input below. The filling object owns the array
    // data, so the data is given back when the exception leaves this lambda.
    FENU_Evaluator::EvArrayFilling filling(FENU_Evaluator::EvArrayCellData_Cell::create(5));
    EvCell* out = &filling.nextCell();
    SA::mapRange(r, out, f, false, 0);
  });
  const Case cases[] = {
      {"filterRange", filter.first, filter.second},       {"filterMapRange", filterMap.first, filterMap.second},
      {"mapFilterRange", mapFilter.first, mapFilter.second}, {"foldRange", fold.first, fold.second},
      {"mapRangeToList", mapToList.first, mapToList.second}, {"mapRange", map.first, map.second},
  };
  for (const Case& c : cases) {
    for (Shape shape : kShapes) {
      SCOPED_TRACE(std::string(c.name) + " over a " + shapeName(shape));
      // Elements that own something, so that a copy kept by mistake shows.
      OwnedCell value = shape == Shape::IntArray ? sequence(shape, {1, 2, 3, 4, 5})
                                                 : sequenceOf(shape, stringCells({"a", "bb", "ccc", "dddd", "eeeee"}));
      // Returning 1 makes it true as a predicate, so no kernel ends early and each one reaches the
      // third call.
      Function f([](const Ints&) { return 1; });
      f.native.raiseAt = 3;
      // Taken after the input and the function have been made, so that their own blocks are part
      // of the count.
      const int64_t before = poolBlocksInUse();
      {
        // The inner scope ends the mark before the blocks are counted again, so frames left by the
        // exception are gone by then.
        FENU_Evaluator::EvaluationStackMark mark;
        EXPECT_THROW(withElements(*value, [&](const auto& r) {
                       // Decided at compile time, since run does not accept the other range type
                       // and walk takes whatever is not a CellRun.
                       if constexpr (std::is_same_v<std::decay_t<decltype(r)>, CellRun>)
                         c.run(r, f.cell);
                       else
                         c.walk(r, f.cell);
                     }),
                     std::runtime_error);
      }
      EXPECT_EQ(poolBlocksInUse(), before);
      // No kernel goes on calling the function after it has raised.
      EXPECT_EQ(f.native.calls.size(), 3u);
    }
  }
}

}  // namespace
