// zip, cross and groupBy through the catalogue's cells: pairs and results
// over every pair of shapes, the calls made and their order, empty inputs,
// the map of groups, and a cross too large to make.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/MapCells.h"
#include "fenucore/evaluator/TupleCells.h"
#include "fenucore/libraries/sequence/SequenceRanges.h"
#include "fenucore/libraries/sequence/tests/CatalogueCalls.h"

namespace {

using namespace fenu_test;
using FENU_Evaluator::EvListCell;
using ZipInts = std::vector<int64_t>;
using ZipTexts = std::vector<std::string>;

// The texts of the values of a list or an array; a pair as "a:b".
ZipTexts zipTextsOf(EvCell& value) {
  // A tuple is written from its elements 0 and 1 and any other value from its own text, so one
  // list of texts can check the results of zip and cross as well as plain Ints.
  ZipTexts texts;
  FENU_Libraries::withElements(value, [&](const auto& range) {
    using R = std::decay_t<decltype(range)>;
    for (auto p = range.begin(); p != range.end(); R::next(p)) {
      EvCell& v = R::valueAt(p);
      if (auto* pair = dynamic_cast<FENU_Evaluator::EvDynamicTupleCell*>(&v))
        texts.push_back(std::string(textOf(pair->element(0)).str()) + ":" + textOf(pair->element(1)).str());
      else
        texts.push_back(textOf(v).str());
    }
  });
  return texts;
}

// Arrays and empty lists answer false, so this is asked only of list results that have elements.
bool zipIsSegmentFromZero(EvCell& value) {
  auto* list = dynamic_cast<EvListCell*>(&value);
  if (list == nullptr || list->first() == nullptr || !list->first()->isArraySegment()) return false;
  return static_cast<FENU_Evaluator::EvArrayListElement*>(list->first())->start() == 0;
}

enum class ZipShape { Array, Linked, Segment };

// make(i) is called with 0 to n - 1 in order and builds the cell for that place, which lets Int
// and text inputs share the shapes.
template <class Make>
OwnedCell zipInputOf(ZipShape shape, std::size_t n, Make make) {
  std::vector<OwnedCell> cells;
  // The segment starts at index 1, past this cell. A function that read the array from its
  // beginning would show -1 in its results.
  if (shape == ZipShape::Segment) cells.push_back(intCell(-1));  // before the segment
  for (std::size_t i = 0; i < n; ++i) cells.push_back(make(i));
  switch (shape) {
    case ZipShape::Array: return arrayCell(std::move(cells));
    case ZipShape::Linked: return chainList(std::move(cells));
    case ZipShape::Segment: return segmentListFrom(std::move(cells), 1);
  }
  // Each enumerator returns above, so this serves only a value outside the enumeration.
  return nullptr;
}

// The lambda holds values by reference, which is fine because zipInputOf calls it only before
// returning.
OwnedCell zipInts(ZipShape shape, const ZipInts& values) {
  return zipInputOf(shape, values.size(), [&](std::size_t i) { return intCell(values[i]); });
}
OwnedCell zipStrings(ZipShape shape, const ZipTexts& values) {
  return zipInputOf(shape, values.size(), [&](std::size_t i) { return stringCell(values[i]); });
}

class ZipFunctions : public CatalogueCalls {
 protected:
  // "( K[a] * K[b] ... -> K[r] )" for the kind of the shape.
  static std::string typeOf(ZipShape shape, const std::string& parts) {
    std::string kind = shape == ZipShape::Array ? "Array" : "List";
    std::string type = parts;
    // Only the K is replaced, so "K[Int]" becomes "List[Int]". The loop ends because neither
    // "Array[" nor "List[" contains "K[" again. Text such as "Map[Int]" is left alone.
    for (std::size_t at; (at = type.find("K[")) != std::string::npos;) type.replace(at, 1, kind);
    return type;
  }
};

// Only the list shapes, for the test of a function that throws part way.
constexpr ZipShape kZipShapes[] = {ZipShape::Linked, ZipShape::Segment};

TEST_F(ZipFunctions, ZipAndCrossPairEveryShape) {
  for (ZipShape first : {ZipShape::Array, ZipShape::Linked, ZipShape::Segment}) {
    for (ZipShape second : {ZipShape::Array, ZipShape::Linked, ZipShape::Segment}) {
      // The type text has a single kind for both arguments, so an array is never paired with a
      // list. Of the nine pairs five remain: array with array, and the four of linked and segment.
      if ((first == ZipShape::Array) != (second == ZipShape::Array)) continue;
      SCOPED_TRACE(std::to_string(static_cast<int>(first)) + "/" + std::to_string(static_cast<int>(second)));
      const std::string type = typeOf(first, "( K['1] * K['2] -> K[Tuple['1, '2]] )");
      // zip stops at the end of the shorter input, so the 3 has no partner and is dropped.
      OwnedCell zipped = apply("zip", type, {zipInts(first, {1, 2, 3}).release(), zipStrings(second, {"a", "b"}).release()});
      EXPECT_EQ(zipTextsOf(*zipped), (ZipTexts{"1:a", "2:b"}));
      OwnedCell crossed =
          apply("cross", type, {zipInts(first, {1, 2}).release(), zipStrings(second, {"a", "b", "c"}).release()});
      // The first argument is the outer loop: 1 meets a, b and c before 2 is used, giving 2 x 3 =
      // 6 pairs.
      EXPECT_EQ(zipTextsOf(*crossed), (ZipTexts{"1:a", "1:b", "1:c", "2:a", "2:b", "2:c"}));
      // Arrays have no list segment, so the check applies to list results only.
      if (first != ZipShape::Array) {
        EXPECT_TRUE(zipIsSegmentFromZero(*zipped));
        EXPECT_TRUE(zipIsSegmentFromZero(*crossed));
      }
    }
  }
}

TEST_F(ZipFunctions, TheFunctionsSeeIndexesAndValuesInOrder) {
  for (ZipShape shape : {ZipShape::Array, ZipShape::Linked, ZipShape::Segment}) {
    SCOPED_TRACE(static_cast<int>(shape));
    ZipTexts trace;
    NativeFunction f;
    f.trace = &trace;
    // The last argument is the second input's value in all four functions, so the results show
    // which value was used whatever number of arguments comes before it.
    f.body = [](const ZipInts& a) { return a.back() * 10; };
    OwnedCell zipped = apply("zipByIdx", typeOf(shape, "( K[Int] * K[Int] * ( Int * Int * Int -> Int ) -> K[Int] )"),
                             {zipInts(shape, {10, 20}).release(), zipInts(shape, {7, 8, 9}).release(), fn(f)});
    // zipByIdx passes one index shared by both inputs, then the two values. The 9 has no partner
    // and causes no call.
    EXPECT_EQ(trace, (ZipTexts{"f(0,10,7)", "f(1,20,8)"}));
    EXPECT_EQ(zipTextsOf(*zipped), (ZipTexts{"70", "80"}));
    // Calls are appended to the trace, so it has to be emptied before each new function is
    // checked.
    trace.clear();
    OwnedCell by = apply("zipWith", typeOf(shape, "( K[Int] * K[Int] * ( Int * Int -> Int ) -> K[Int] )"),
                         {zipInts(shape, {1, 2, 3}).release(), zipInts(shape, {4, 5}).release(), fn(f)});
    EXPECT_EQ(trace, (ZipTexts{"f(1,4)", "f(2,5)"}));
    trace.clear();
    OwnedCell crossed =
        apply("crossByIdx", typeOf(shape, "( K[Int] * K[Int] * ( Int * Int * Int * Int -> Int ) -> K[Int] )"),
              {zipInts(shape, {1, 2}).release(), zipInts(shape, {5, 6, 7}).release(), fn(f)});
    // crossByIdx puts each index right before its value, so f(1,2,0,5) is value 2 at index 1 with
    // value 5 at index 0. The second index starts again from 0 for every first value.
    EXPECT_EQ(trace, (ZipTexts{"f(0,1,0,5)", "f(0,1,1,6)", "f(0,1,2,7)", "f(1,2,0,5)", "f(1,2,1,6)", "f(1,2,2,7)"}));
    EXPECT_EQ(zipTextsOf(*crossed), (ZipTexts{"50", "60", "70", "50", "60", "70"}));
    trace.clear();
    OwnedCell crossBy = apply("crossBy", typeOf(shape, "( K[Int] * K[Int] * ( Int * Int -> Int ) -> K[Int] )"),
                              {zipInts(shape, {1, 2}).release(), zipInts(shape, {3}).release(), fn(f)});
    // With one value in the second input, each first value gets one call.
    EXPECT_EQ(trace, (ZipTexts{"f(1,3)", "f(2,3)"}));
  }
}

TEST_F(ZipFunctions, EmptyInputsEvaluateTheFunctionButNeverApplyIt) {
  struct Case {
    const char* name;
    const char* parts;
  };
  const Case cases[] = {{"zip", "( K[Int] * K[Int] -> K[Tuple[Int, Int]] )"},
                        {"cross", "( K[Int] * K[Int] -> K[Tuple[Int, Int]] )"},
                        {"zipBy", "( K[Int] * K[Int] * ( Int * Int -> Int ) -> K[Int] )"},
                        {"zipByIdx", "( K[Int] * K[Int] * ( Int * Int * Int -> Int ) -> K[Int] )"},
                        {"crossBy", "( K[Int] * K[Int] * ( Int * Int -> Int ) -> K[Int] )"},
                        {"crossByIdx", "( K[Int] * K[Int] * ( Int * Int * Int * Int -> Int ) -> K[Int] )"}};
  for (const Case& c : cases) {
    for (ZipShape shape : {ZipShape::Array, ZipShape::Linked}) {
      for (bool emptyFirst : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(static_cast<int>(shape)) + (emptyFirst ? " first" : " second"));
        const std::string type = typeOf(shape, c.parts);
        // A type with a function argument contains two arrows, so the first and the last one found
        // differ. The types of zip and cross have only the arrow before the result.
        const bool withFunction = std::string(c.parts).find("->") != std::string(c.parts).rfind("->");
        NativeFunction never;
        never.body = [](const ZipInts&) { return 0; };
        // A call takes over the released cells, so each call needs a fresh pair. The lambda builds
        // them again for the failing call below.
        auto inputs = [&] {
          OwnedCell empty = zipInts(shape, {});
          OwnedCell full = zipInts(shape, {1, 2});
          return emptyFirst ? std::pair{empty.release(), full.release()} : std::pair{full.release(), empty.release()};
        };
        auto [a, b] = inputs();
        OwnedCell result = withFunction ? apply(c.name, type, {a, b, fn(never)}) : apply(c.name, type, {a, b});
        EXPECT_TRUE(zipTextsOf(*result).empty());
        EXPECT_TRUE(never.calls.empty());
        if (withFunction) {
          auto [x, y] = inputs();
          // The function expression is evaluated even though there is nothing to pair, so its
          // exception comes out.
          EXPECT_THROW(apply(c.name, type, {x, y, failing()}), std::runtime_error);
        }
      }
    }
  }
}

TEST_F(ZipFunctions, GroupByKeepsKeysByFirstAppearanceAndGroupsInOrder) {
  for (ZipShape shape : {ZipShape::Array, ZipShape::Linked, ZipShape::Segment}) {
    SCOPED_TRACE(static_cast<int>(shape));
    NativeFunction mod2;
    // The key is 1 for odd values and 0 for even ones.
    mod2.body = [](const ZipInts& a) { return a[0] % 2; };
    // The groups are lists for array arguments too: the type names List directly, and typeOf
    // changes only the K.
    OwnedCell map = apply("groupBy", typeOf(shape, "( K[Int] * ( Int -> Int ) -> Map[Int][List[Int]] )"),
                          {zipInts(shape, {3, 1, 4, 1, 5, 9, 2, 6}).release(), fn(mod2)});
    auto& data = *dynamic_cast<FENU_Evaluator::EvMapCell&>(*map).data();
    // An ASSERT, since the lines below read keys and values at index 1.
    ASSERT_EQ(data.size(), 2u);
    // The input begins with the odd 3, so key 1 comes before key 0. A map sorted by key would give
    // the reverse.
    EXPECT_EQ(data.keys()->element(0).payloadInt(), 1);
    EXPECT_EQ(data.keys()->element(1).payloadInt(), 0);
    // Each group keeps the input order, and both 1s stay in it.
    EXPECT_EQ(zipTextsOf(data.values()->element(0)), (ZipTexts{"3", "1", "1", "5", "9"}));
    EXPECT_EQ(zipTextsOf(data.values()->element(1)), (ZipTexts{"4", "2", "6"}));
    EXPECT_EQ(static_cast<EvListCell&>(data.values()->element(0)).length(), 5u);
    // The key function is applied once for each of the eight values.
    EXPECT_EQ(mod2.calls.size(), 8u);
    NativeFunction never;
    never.body = [](const ZipInts&) { return 0; };
    OwnedCell none = apply("groupBy", typeOf(shape, "( K[Int] * ( Int -> Int ) -> Map[Int][List[Int]] )"),
                           {zipInts(shape, {}).release(), fn(never)});
    // No values give an empty map, with no call of the key function.
    EXPECT_EQ(dynamic_cast<FENU_Evaluator::EvMapCell&>(*none).data()->size(), 0u);
    EXPECT_TRUE(never.calls.empty());
  }
}

TEST_F(ZipFunctions, FailuresLeaveNothingHeld) {
  // A cross of 70,000 x 70,000 is refused before anything is made or applied.
  const int64_t baseline = poolBlocksInUse();
  for (const char* name : {"cross", "crossBy"}) {
    SCOPED_TRACE(name);
    NativeFunction never;
    never.body = [](const ZipInts&) { return 0; };
    const bool by = std::string(name) == "crossBy";
    const std::string type = by ? "( Array[Int] * Array[Int] * ( Int * Int -> Int ) -> Array[Int] )"
                                : "( Array[Int] * Array[Int] -> Array[Tuple[Int, Int]] )";
    // Each argument is a new unboxed array of 70000 numbers. The product of the two lengths is
    // 4,900,000,000, which does not fit in 32 bits.
    auto large = [] {
      auto* data = FENU_Evaluator::EvArrayCellData_Optimized<long long>::create(70000);
      for (int64_t i = 0; i < 70000; ++i) data->elements()[i] = i;
      return makeCell<FENU_Evaluator::EvArrayCell_Optimized<long long>>(data).release();
    };
    // A try block and not EXPECT_THROW, because the code of the exception has to be compared as
    // well.
    try {
      if (by)
        apply(name, type, {large(), large(), fn(never)});
      else
        apply(name, type, {large(), large()});
      // Without this line a call that returned normally would pass unnoticed.
      ADD_FAILURE() << "no exception";
    } catch (const FENU_Evaluator::EvException& e) {
      EXPECT_EQ(e.code, FENU_Evaluator::EvException::kCodeBase + 2);
    }
    EXPECT_TRUE(never.calls.empty());
  }
  // A function that throws part way: the results made so far are released.
  for (ZipShape shape : kZipShapes) {
    NativeFunction f;
    f.body = [](const ZipInts& a) { return a[0]; };
    // Two by two values would mean four calls. The third throws, when two results exist and the
    // second value of the first input has just begun.
    f.raiseAt = 3;
    FENU_Evaluator::EvaluationStackMark mark;
    EXPECT_THROW(apply("crossBy", typeOf(shape, "( K[Int] * K[Int] * ( Int * Int -> Int ) -> K[Int] )"),
                       {zipInts(shape, {1, 2}).release(), zipInts(shape, {3, 4}).release(), fn(f)}),
                 std::runtime_error);
  }
  EXPECT_EQ(poolBlocksInUse(), baseline);
}

}  // namespace
