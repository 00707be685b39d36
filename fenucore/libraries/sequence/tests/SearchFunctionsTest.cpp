// Membership, search and count through the catalogue's cells: which
// functions evaluate their condition for an empty input, the elements each
// applies its condition to, the limits, the direction of equality, and the
// typed readings of the Int results.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "fenucore/libraries/sequence/SequenceRanges.h"
#include "fenucore/libraries/sequence/tests/SequenceTestSupport.h"
#include "fenucore/libraries/tests/CoreGraph.h"

namespace {

using namespace fenu_test;
using Ints = std::vector<int64_t>;

// A condition argument that fails when it is evaluated.
class UnevaluatedCondition final : public EvCell {
 public:
  EvCell* evaluateToNew() override { throw std::runtime_error("condition evaluated"); }
};

// A value whose compare notes each call: it runs when this value is the
// side that is asked to compare itself with the other.
class ComparedValue final : public EvCell {
 public:
  static inline std::vector<std::string> sides;
  explicit ComparedValue(int64_t v) : EvCell(static_cast<uint64_t>(v)) {}
  int64_t compare(EvCell& other) override {
    sides.push_back("asked");
    return payloadInt() == other.payloadInt() ? 0 : 1;
  }
  EvCell* evaluateToNew() override { return new (FENU_Evaluator::allocateCells<1>()) ComparedValue(payloadInt()); }
};

class SearchFunctions : public ::testing::Test {
 protected:
  OwnedCell apply(const char* name, const std::string& type, std::initializer_list<EvCell*> arguments) {
    Root cell(context.call(name, type.c_str(), arguments));
    if (cell.get() == nullptr) throw std::logic_error(std::string("no ") + name + " for " + type);
    return OwnedCell(cell->evaluateToNew());
  }
  static EvCell* fn(NativeFunction& f) { return makeCell<NativeFunctionCell>(f).release(); }

  CoreContext context;
};

TEST_F(SearchFunctions, EmptyInputsAndWhichEvaluateTheirCondition) {
  struct Case {
    const char* name;
    const char* result;
    bool listEvaluates;  // an empty list: the condition evaluated (arrays always)
    int64_t empty;
  };
  const Case cases[] = {{"exists", "Bool", false, 0},
                        {"forall", "Bool", false, 1},
                        {"count", "Int", false, 0},
                        {"findFirst", "Int", true, -1}};
  for (const Case& c : cases) {
    for (bool list : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (list ? " of []" : " of [# #]"));
      const std::string kind = list ? "List" : "Array";
      const std::string type = "( " + kind + "[Int] * ( Int -> Bool ) -> " + c.result + " )";
      auto input = [list] { return list ? chainList({}).release() : arrayCell({}).release(); };
      if (list && !c.listEvaluates) {
        EXPECT_EQ(apply(c.name, type, {input(), makeCell<UnevaluatedCondition>().release()})->payloadInt(), c.empty);
      } else {
        EXPECT_THROW(apply(c.name, type, {input(), makeCell<UnevaluatedCondition>().release()}), std::runtime_error);
      }
      NativeFunction never;
      never.body = [](const Ints&) { return 1; };
      EXPECT_EQ(apply(c.name, type, {input(), fn(never)})->payloadInt(), c.empty);
      EXPECT_TRUE(never.calls.empty());
    }
  }
}

TEST_F(SearchFunctions, ConditionsAreAppliedUpToTheDecidingElement) {
  struct Case {
    const char* name;
    const char* result;
    Ints values;
    int64_t threshold;  // the condition: x > threshold, or x < -threshold when negative
    Ints applied;
    Ints answer;
  };
  const Case cases[] = {
      {"exists", "Bool", {1, 2, 3}, 1, {1, 2}, {1}},
      {"forall", "Bool", {1, 2, 3}, -2, {1, 2}, {0}},
      {"count", "Int", {1, 2, 3}, 1, {1, 2, 3}, {2}},
      {"findFirst", "Int", {1, 2, 3}, 1, {1, 2}, {1}},
      {"find", "[Int]", {5, 6, 7, 6}, 5, {5, 6, 7, 6}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    for (int shape = 0; shape < 3; ++shape) {
      SCOPED_TRACE(std::string(c.name) + " over shape " + std::to_string(shape));
      const std::string kind = shape == 0 ? "Array" : "List";
      const std::string result = c.result[0] == '[' ? kind + c.result : c.result;
      NativeFunction cond;
      const int64_t t = c.threshold;
      cond.body = [t](const Ints& a) { return t >= 0 ? a[0] > t : a[0] < -t; };
      std::vector<OwnedCell> cells;
      for (int64_t v : c.values) cells.push_back(intCell(v));
      OwnedCell input = shape == 0 ? arrayCell(std::move(cells)) : shape == 1 ? chainList(std::move(cells))
                                                                             : segmentList(std::move(cells));
      OwnedCell answer = apply(c.name, "( " + kind + "[Int] * ( Int -> Bool ) -> " + result + " )",
                               {input.release(), fn(cond)});
      EXPECT_EQ(cond.firstArguments(), c.applied);
      EXPECT_EQ(c.result[0] == '[' ? intsOf(*answer) : Ints{answer->payloadInt()}, c.answer);
    }
  }
}

TEST_F(SearchFunctions, LimitsEndTheWalkAndIndexesCountFromTheListsFirstElement) {
  struct Case {
    int64_t limit;
    Ints indexes;
    Ints applied;
  };
  const Case cases[] = {{1, {1}, {5, 6}}, {0, {1, 3}, {5, 6, 7, 6}}, {-1, {1, 3}, {5, 6, 7, 6}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    NativeFunction six;
    six.body = [](const Ints& a) { return a[0] == 6; };
    // [5, 6, 7, 6] starting at element 2 of its array.
    OwnedCell list = segmentListFrom(intCells({6, 6, 5, 6, 7, 6}), 2);
    OwnedCell found = apply("findN", "( List[Int] * ( Int -> Bool ) * Int -> List[Int] )",
                            {list.release(), fn(six), intCell(c.limit).release()});
    EXPECT_EQ(intsOf(*found), c.indexes);
    EXPECT_EQ(six.firstArguments(), c.applied);
    OwnedCell equal = apply("findEqN", "( List[Int] * Int * Int -> List[Int] )",
                            {segmentListFrom(intCells({6, 6, 5, 6, 7, 6}), 2).release(), intCell(6).release(),
                             intCell(c.limit).release()});
    EXPECT_EQ(intsOf(*equal), c.indexes);
  }
}

TEST_F(SearchFunctions, MembershipAsksTheValueTheEqualitySearchesAskTheElements) {
  auto compared = [] { return makeCell<ComparedValue>(2).release(); };
  auto elements = [] {
    std::vector<OwnedCell> cells;
    cells.push_back(intCell(1));
    cells.push_back(makeCell<ComparedValue>(2));
    return arrayCell(std::move(cells)).release();
  };
  ComparedValue::sides.clear();
  EXPECT_EQ(apply("in", "( Int * Array[Int] -> Bool )", {compared(), arrayCell(intCells({1, 2})).release()})
                ->payloadInt(),
            1);
  // The searched value is asked, for each element up to the equal one.
  EXPECT_EQ(ComparedValue::sides, (std::vector<std::string>{"asked", "asked"}));
  ComparedValue::sides.clear();
  EXPECT_EQ(apply("findEqFirst", "( Array[Int] * Int -> Int )", {elements(), intCell(2).release()})->payloadInt(), 1);
  // The elements are asked: the Int 1 by its payload, then the compared
  // element (asking the Int value instead would find nothing).
  EXPECT_EQ(ComparedValue::sides, std::vector<std::string>{"asked"});
}

// An Int array's numbers are searched without cells: the answers of an
// array of the same Int cells, for first, middle and last places, repeats,
// absent and empty; a probe of another class still goes through compare.
TEST_F(SearchFunctions, AnIntArrayAnswersAsTheSameCells) {
  constexpr long long kBig = 1LL << 62;
  struct Row {
    std::vector<long long> values;
    long long probe;
    int64_t first;
  };
  const std::vector<Row> rows{{{5, -1, 5, kBig}, 5, 0},  {{5, -1, 5, kBig}, -1, 1}, {{5, -1, 5, kBig}, kBig, 3},
                              {{5, -1, 5, kBig}, 7, -1}, {{5, -1, 5, kBig}, kBig + 5, -1}, {{}, 5, -1}};
  for (const Row& row : rows) {
    for (bool numbers : {true, false}) {
      SCOPED_TRACE(std::to_string(row.probe) + (numbers ? " in Int data" : " in cells"));
      const auto input = [&]() -> EvCell* {
        if (numbers) {
          auto* data = FENU_Evaluator::EvArrayCellData_Optimized<long long>::create(
              static_cast<int64_t>(row.values.size()));
          std::copy(row.values.begin(), row.values.end(), data->elements());
          return makeCell<FENU_Evaluator::EvArrayCell_Optimized<long long>>(data).release();
        }
        std::vector<OwnedCell> cells;
        for (long long v : row.values) cells.push_back(intCell(v));
        return arrayCell(std::move(cells)).release();
      };
      EXPECT_EQ(apply("findEqFirst", "( Array[Int] * Int -> Int )", {input(), intCell(row.probe).release()})
                    ->payloadInt(),
                row.first);
      EXPECT_EQ(apply("contains", "( Array[Int] * Int -> Bool )", {input(), intCell(row.probe).release()})
                    ->payloadInt(),
                row.first >= 0 ? 1 : 0);
      EXPECT_EQ(apply("in", "( Int * Array[Int] -> Bool )", {intCell(row.probe).release(), input()})->payloadInt(),
                row.first >= 0 ? 1 : 0);
    }
  }
  ComparedValue::sides.clear();
  EXPECT_EQ(apply("in", "( Int * Array[Int] -> Bool )", {makeCell<ComparedValue>(-1).release(),
                                                          intArray({5, -1, 5}).release()})
                ->payloadInt(),
            1);
  EXPECT_EQ(ComparedValue::sides, (std::vector<std::string>{"asked", "asked"}));
}

// Cells are searched four at a time: every place of a run of several
// blocks is found, and a probe sharing one 32-bit half of its payload with
// an element is not taken for it.
TEST_F(SearchFunctions, EqualitySearchesFindEveryPlaceOfALongRun) {
  constexpr long long kHigh = 1LL << 32;
  std::vector<long long> values;
  for (long long i = 0; i < 13; ++i) values.push_back(i % 2 == 1 ? i + kHigh : i);
  std::vector<std::pair<long long, int64_t>> rows;
  for (std::size_t i = 0; i < values.size(); ++i) {
    rows.emplace_back(values[i], static_cast<int64_t>(i));
    rows.emplace_back(values[i] ^ kHigh, -1);  // the same low half, another high one
  }
  for (const auto& [probe, first] : rows) {
    SCOPED_TRACE(probe);
    const auto input = [&] {
      std::vector<OwnedCell> cells;
      for (long long v : values) cells.push_back(intCell(v));
      return arrayCell(std::move(cells)).release();
    };
    EXPECT_EQ(apply("findEqFirst", "( Array[Int] * Int -> Int )", {input(), intCell(probe).release()})->payloadInt(),
              first);
    EXPECT_EQ(apply("contains", "( Array[Int] * Int -> Bool )", {input(), intCell(probe).release()})->payloadInt(),
              first >= 0 ? 1 : 0);
  }
}

TEST_F(SearchFunctions, IntResultsReadAsFloatAndText) {
  NativeFunction never;
  never.body = [](const Ints&) { return 0; };
  Root cell(context.call("findFirst", "( List[Int] * ( Int -> Bool ) -> Int )",
                         {chainList(intCells({1, 2})).release(), fn(never)}));
  EXPECT_EQ(cell->asFloat(), -1.0);
  EXPECT_EQ(cell->asInt(), -1);
  kvu::kvuStdString text;
  cell->asString(text);
  EXPECT_EQ(text, "-1");
}

TEST_F(SearchFunctions, CountRepCountsEachDistinctElementInOrder) {
  for (bool list : {true, false}) {
    SCOPED_TRACE(list ? "list" : "array");
    std::vector<OwnedCell> cells = stringCells({"b", "a", "b", "c", "b"});
    OwnedCell input = list ? chainList(std::move(cells)) : arrayCell(std::move(cells));
    const std::string kind = list ? "List" : "Array";
    OwnedCell map = apply("countRep", "( " + kind + "[String] -> Map[String][Int] )", {input.release()});
    EXPECT_EQ(textOf(*map, true), "[<'a',1>, <'b',3>, <'c',1>]");
  }
  // Ints are counted as numbers, in signed order; an Int array too.
  const std::string big = std::to_string(int64_t{1} << 62);
  for (const char* kind : {"List", "Array", "IntArray"}) {
    SCOPED_TRACE(kind);
    const std::vector<int64_t> values{3, -1, 3, int64_t{1} << 62, -1, 3};
    std::vector<OwnedCell> cells;
    for (int64_t v : values) cells.push_back(intCell(v));
    OwnedCell input = std::string(kind) == "List"    ? chainList(std::move(cells))
                      : std::string(kind) == "Array" ? arrayCell(std::move(cells))
                                                     : intArray({3, -1, 3, int64_t{1} << 62, -1, 3});
    const std::string type = std::string(kind) == "List" ? "List" : "Array";
    OwnedCell map = apply("countRep", "( " + type + "[Int] -> Map[Int][Int] )", {input.release()});
    EXPECT_EQ(textOf(*map, true).str(), "[<-1,2>, <3,3>, <" + big + ",1>]");
  }
}

}  // namespace
