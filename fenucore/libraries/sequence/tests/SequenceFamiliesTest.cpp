// The map and select families and the Array library through the
// catalogue's cells, on the calling thread: values and shapes of the
// results, the calls made, empty inputs, and the array generators.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "fenucore/evaluator/EvException.h"
#include "fenucore/libraries/sequence/SequenceRanges.h"
#include "fenucore/libraries/sequence/tests/CatalogueCalls.h"

namespace {

using namespace fenu_test;
using FENU_Evaluator::EvListCell;
using Ints = std::vector<int64_t>;

// Starts at 1 rather than 0, so the value at position i is i + 1 and an index cannot be mistaken
// for the value beside it: upTo(3) is {1, 2, 3} and upTo(0) is empty.
Ints upTo(int64_t n) {
  Ints values;
  for (int64_t i = 1; i <= n; ++i) values.push_back(i);
  return values;
}

// Looks at the first list element only, so a list with linked elements ahead of a segment answers
// false. The dynamic_cast makes an array cell answer false as well, and the null test covers the
// empty list, which has no first element.
bool isSegmentList(EvCell& value) {
  auto* list = dynamic_cast<EvListCell*>(&value);
  return list != nullptr && list->first() != nullptr && list->first()->isArraySegment();
}

using SequenceFamilies = CatalogueCalls;

// The mapped function encodes its arguments in its result, so comparing the results also checks
// what each call was given and in which order the results were stored; no call log is read here.
TEST_F(SequenceFamilies, MapsKeepTheKindAndTheOrder) {
  enum class Input { Array, IntArray, Linked19, Linked20, InnerSegment, EmptyList };
  struct Shape {
    Input input;
    const char* name;
    Ints values;
  };
  // Holds 5 to 29, the 25 values that a segment starting at position 5 of intRange(0, 30) is
  // expected to show. It has to change together with the two literals of the InnerSegment case.
  Ints inner;
  for (int64_t i = 5; i < 30; ++i) inner.push_back(i);
  // The lengths 19 and 20 sit on either side of a boundary: the check at the end of the loop
  // expects no array segment in the result for 19 and one for 20. If the length where the map
  // functions switch form changes, both rows have to move with it.
  const Shape shapes[] = {{Input::Array, "array", {1, 2, 3}},          {Input::IntArray, "Int array", {10, 20}},
                          {Input::Linked19, "linked 19", upTo(19)},     {Input::Linked20, "linked 20", upTo(20)},
                          {Input::InnerSegment, "inner segment", inner}, {Input::EmptyList, "[]", {}}};
  for (const Shape& shape : shapes) {
    for (const char* name : {"map", "map_seq", "mapIdx", "mapIdx_seq"}) {
      SCOPED_TRACE(std::string(name) + " over " + shape.name);
      const bool withIndex = std::string(name).starts_with("mapIdx");
      const bool isArray = shape.input == Input::Array || shape.input == Input::IntArray;
      OwnedCell input;
      switch (shape.input) {
        case Input::Array: input = arrayCell(cellsOf(shape.values)); break;
        // These literals repeat shape.values by hand while expected is computed from shape.values,
        // so the two must stay equal.
        case Input::IntArray: input = intArray({10, 20}); break;
        case Input::Linked19:
        case Input::Linked20:
        case Input::EmptyList: input = chainList(cellsOf(shape.values)); break;
        case Input::InnerSegment: input = segmentListFrom(intRange(0, 30), 5); break;
      }
      NativeFunction f;
      // The index arrives first and the value second. Over {1, 2, 3} the indexed form gives 1,
      // 1002 and 2003, so swapped arguments or indexes counted from 1 would change the results.
      f.body = [withIndex](const Ints& a) { return withIndex ? a[0] * 1000 + a[1] : a[0] * 10; };
      const std::string kind = isArray ? "Array" : "List";
      const std::string type = withIndex ? "( " + kind + "[Int] * ( Int * Int -> Int ) -> " + kind + "[Int] )"
                                         : "( " + kind + "[Int] * ( Int -> Int ) -> " + kind + "[Int] )";
      if (shape.input == Input::EmptyList) {
        // Only mapIdx_seq evaluates its function for the empty list.
        EvCell* failingFn = failing();
        // The result alone could not tell the functions apart, since mapping no elements gives no
        // elements either way; the exception from the failing cell is what shows that the function
        // was evaluated.
        if (std::string(name) == "mapIdx_seq") {
          EXPECT_THROW(apply(name, type, {input.release(), failingFn}), std::runtime_error);
        } else {
          OwnedCell result = apply(name, type, {input.release(), failingFn});
          EXPECT_TRUE(intsOf(*result).empty());
        }
        continue;
      }
      OwnedCell result = apply(name, type, {input.release(), fn(f)});
      Ints expected;
      // Indexes count from the sequence's own first element, not from the start of the array
      // behind a segment: the inner segment's first result is 0 * 1000 + 5 = 5 and its second is
      // 1006.
      for (std::size_t i = 0; i < shape.values.size(); ++i)
        expected.push_back(withIndex ? static_cast<int64_t>(i) * 1000 + shape.values[i] : shape.values[i] * 10);
      EXPECT_EQ(intsOf(*result), expected);
      if (!isArray) {
        EXPECT_EQ(isSegmentList(*result), shape.input != Input::Linked19);
      }
    }
  }
}

// The predicate divides by 10 so that it shows which value it was given. Of the mapped 10 to 60 it
// keeps 20, 40 and 60; given the unmapped 1 to 6 instead, every quotient would be 0 and all six
// would be kept.
TEST_F(SequenceFamilies, MapSelectCallsEachFunctionOncePerValue) {
  for (const char* kind : {"List", "Array"}) {
    SCOPED_TRACE(kind);
    for (const char* name : {"mapSelect", "mapFilter"}) {
      NativeFunction tenfold, even;
      tenfold.body = [](const Ints& a) { return a[0] * 10; };
      even.body = [](const Ints& a) { return a[0] / 10 % 2 == 0 ? 1 : 0; };
      const std::string k = kind;
      const std::string type = "( " + k + "[Int] * ( Int -> Int ) * ( Int -> Bool ) -> " + k + "[Int] )";
      OwnedCell input = k == "List" ? chainList(cellsOf(upTo(6))) : arrayCell(cellsOf(upTo(6)));
      OwnedCell result = apply(name, type, {input.release(), fn(tenfold), fn(even)});
      EXPECT_EQ(intsOf(*result), (Ints{20, 40, 60}));
      // Six calls mean that kept elements are not mapped a second time. The log has to be read
      // before the second apply, which uses tenfold again and adds three more calls to it.
      EXPECT_EQ(tenfold.firstArguments(), upTo(6));
      EXPECT_EQ(even.firstArguments(), (Ints{10, 20, 30, 40, 50, 60}));
      NativeFunction never;
      never.body = [](const Ints&) { return 0; };
      input = k == "List" ? chainList(cellsOf(upTo(3))) : arrayCell(cellsOf(upTo(3)));
      OwnedCell none = apply(name, type, {input.release(), fn(tenfold), fn(never)});
      EXPECT_TRUE(intsOf(*none).empty());
    }
  }
}

TEST_F(SequenceFamilies, MapSeqOptMapsEitherKindOfIntArray) {
  NativeFunction plusOne;
  plusOne.body = [](const Ints& a) { return a[0] + 1; };
  const std::string type = "( Array[Int] * ( Int -> Int ) -> Array[Int] )";
  for (bool ints : {true, false}) {
    OwnedCell input = ints ? intArray({1, 2, 3}) : arrayCell(cellsOf({1, 2, 3}));
    OwnedCell result = apply("map_seq_opt", type, {input.release(), fn(plusOne)});
    // typeid compares the exact class, so an array of cells holding the same numbers would fail
    // here. Int data is expected for both inputs, also when the input is itself an array of cells.
    EXPECT_EQ(typeid(*result), typeid(FENU_Evaluator::EvArrayCell_Optimized<long long>));
    EXPECT_EQ(intsOf(*result), (Ints{2, 3, 4}));
  }
}

// One row per edge: the function, the input, its extra argument, the
// result; every row runs over a linked list and over an array.
TEST_F(SequenceFamilies, SelectionsKeepWhatTheyShould) {
  auto isEven = [](const Ints& a) -> int64_t { return a[0] % 2 == 0; };
  auto above2 = [](const Ints& a) -> int64_t { return a[0] > 2; };
  auto below3 = [](const Ints& a) -> int64_t { return a[0] < 3; };
  struct Case {
    const char* name;
    Ints input;
    std::function<int64_t(const Ints&)> pred;  // null: the second argument is a sequence
    Ints second;                                 // N for selectN (one value), else flags or indexes
    Ints expected;
    Ints predCalls;  // checked when not empty
  };
  // selectN stops at the element that fills its limit, so 2 and 4 cost four calls. selectFrom,
  // selectUntil and selectWhile stop calling at the boundary: 3 is tested, 4 is not. selectTrue
  // ends with the shorter of its two sequences. selectByIdx wraps its indexes by the length, so
  // over three values -1 reads position 2, 3 reads position 0 and 5 reads position 2.
  // selectDistinct compares neighbours only, so the last 1 of {1, 1, 2, 2, 2, 1} is kept.
  const Case cases[] = {
      {"select", upTo(10), isEven, {}, {2, 4, 6, 8, 10}, upTo(10)},
      {"select_seq", {1, 3}, isEven, {}, {}, {}},
      {"selectN", upTo(10), isEven, {2}, {2, 4}, {1, 2, 3, 4}},
      {"selectN", upTo(10), isEven, {0}, {2, 4, 6, 8, 10}, {}},
      {"selectN", upTo(10), isEven, {-1}, {2, 4, 6, 8, 10}, {}},
      {"selectFrom", {1, 2, 3, 4}, above2, {}, {3, 4}, {1, 2, 3}},
      {"selectUntil", {1, 2, 3, 4}, above2, {}, {1, 2}, {1, 2, 3}},
      {"selectWhile", {1, 2, 3, 1}, below3, {}, {1, 2}, {1, 2, 3}},
      {"selectFrom", {1, 2}, above2, {}, {}, {}},
      {"selectUntil", {1, 2}, above2, {}, {1, 2}, {}},
      {"selectWhile", {1, 2}, below3, {}, {1, 2}, {}},
      {"selectTrue", {7, 8, 9}, nullptr, {1, 0}, {7}, {}},
      {"selectTrue", {7}, nullptr, {0, 1, 1}, {}, {}},
      {"selectByIdx", {7, 8, 9}, nullptr, {0, 2, -1, 3, 5}, {7, 9, 9, 7, 9}, {}},
      {"selectByIdx", {7, 8, 9}, nullptr, {}, {}, {}},
      {"selectDistinct", {1, 1, 2, 2, 2, 1}, nullptr, {}, {1, 2, 1}, {}},
      {"selectDistinct", {5}, nullptr, {}, {5}, {}},
  };
  for (const Case& c : cases) {
    for (const std::string kind : {"List", "Array"}) {
      SCOPED_TRACE(std::string(c.name) + " over " + kind + " of " + std::to_string(c.input.size()));
      const std::string name = c.name;
      const std::string seq = kind + "[Int]";
      auto sequence = [&kind](const Ints& values) {
        return (kind == "List" ? chainList(cellsOf(values)) : arrayCell(cellsOf(values))).release();
      };
      NativeFunction pred;
      // For the rows with a null pred this leaves body empty. Those rows take the selectDistinct,
      // selectTrue and selectByIdx branches below, which do not pass pred on; a new row with a
      // null pred needs such a branch too.
      pred.body = c.pred;
      OwnedCell result;
      if (name == "selectDistinct") {
        result = apply(c.name, "( " + seq + " -> " + seq + " )", {sequence(c.input)});
      } else if (name == "selectTrue") {
        std::vector<OwnedCell> flags;
        // The flags are written as 0 and 1 in the table but have to be Bool cells here, because
        // the call's type names a sequence of Bool.
        for (int64_t f : c.second) flags.push_back(makeCell<FENU_Evaluator::EvBoolCell>(f != 0));
        EvCell* second = (kind == "List" ? chainList(std::move(flags)) : arrayCell(std::move(flags))).release();
        result = apply(c.name, "( " + seq + " * " + kind + "[Bool] -> " + seq + " )", {sequence(c.input), second});
      } else if (name == "selectByIdx") {
        result = apply(c.name, "( " + seq + " * " + seq + " -> " + seq + " )", {sequence(c.input), sequence(c.second)});
      } else if (name == "selectN") {
        result = apply(c.name, "( " + seq + " * ( Int -> Bool ) * Int -> " + seq + " )",
                       {sequence(c.input), fn(pred), integer(c.second[0])});
      } else {
        result = apply(c.name, "( " + seq + " * ( Int -> Bool ) -> " + seq + " )", {sequence(c.input), fn(pred)});
      }
      EXPECT_EQ(intsOf(*result), c.expected);
      if (!c.predCalls.empty()) {
        EXPECT_EQ(pred.firstArguments(), c.predCalls);
      }
      // A list result is one array segment from 0, or the empty list.
      if (kind == "List" && !c.expected.empty()) {
        // ASSERT rather than EXPECT, because the next statement casts the first element to an
        // array segment without a test; leaving the test here keeps that cast from running on a
        // linked element or on null.
        ASSERT_TRUE(isSegmentList(*result));
        EXPECT_EQ(static_cast<FENU_Evaluator::EvArrayListElement*>(static_cast<EvListCell&>(*result).first())->start(),
                  0u);
      }
    }
  }
}

TEST_F(SequenceFamilies, EmptyListsAreNotEvaluatedFurtherExceptBySelectSeqAndSelectMap) {
  const std::string pred = "( List[Int] * ( Int -> Bool ) -> List[Int] )";
  const std::string pair = "( List[Int] * List[Int] -> List[Int] )";
  // Builds a new cell on each use, since every call below is handed its own argument cell.
  auto empty = [] { return chainList({}).release(); };
  for (const char* name : {"select", "filter", "selectFrom", "selectWhile", "selectUntil"})
    EXPECT_TRUE(intsOf(*apply(name, pred, {empty(), failing()})).empty()) << name;
  EXPECT_TRUE(intsOf(*apply("selectN", "( List[Int] * ( Int -> Bool ) * Int -> List[Int] )",
                            {empty(), failing(), failing()}))
                  .empty());
  EXPECT_TRUE(intsOf(*apply("selectByIdx", pair, {empty(), failing()})).empty());
  EXPECT_TRUE(intsOf(*apply("selectTrue", "( List[Int] * List[Bool] -> List[Int] )", {empty(), failing()})).empty());
  EXPECT_THROW(apply("select_seq", pred, {empty(), failing()}), std::runtime_error);
  // Both function arguments fail here, so the exception shows that at least one of them is
  // evaluated, not which one.
  EXPECT_THROW(apply("selectMap", "( List[Int] * ( Int -> Bool ) * ( Int -> Int ) -> List[Int] )",
                     {empty(), failing(), failing()}),
               std::runtime_error);
  // An empty second list gives the empty list.
  EXPECT_TRUE(intsOf(*apply("selectByIdx", pair, {chainList(cellsOf({1, 2})).release(), empty()})).empty());
}

TEST_F(SequenceFamilies, ArraysOfOneValueShareIt) {
  OwnedCell list = chainList(cellsOf({1, 2}));
  auto* first = static_cast<EvListCell&>(*list).first();
  // Read before the list is copied for the call, so that it counts only the holds that exist
  // without the array.
  const int32_t before = first->referenceCount();
  // evaluateToNew gives the call a list cell of its own, while list stays alive in the test and
  // keeps first valid for the comparisons below.
  OwnedCell array = apply("newArray", "( Int * List[Int] -> Array[List[Int]] )", {integer(3), list->evaluateToNew()});
  auto* data = static_cast<FENU_Evaluator::EvArrayCell_Cell&>(*array).arrayData();
  ASSERT_EQ(data->count(), 3u);
  for (uint64_t i = 0; i < 3; ++i) EXPECT_EQ(static_cast<EvListCell&>(data->element(i)).first(), first);
  // One hold for each of the three array elements. The argument's own hold must be gone by now, or
  // the count would be before + 4.
  EXPECT_EQ(first->referenceCount(), before + 3);
  EXPECT_EQ(intsOf(*apply("newArray", "( Int * Int -> Array[Int] )", {integer(0), integer(7)})), Ints{});
  // Counts below 0 or from 2^32 on fail before the function is called.
  NativeFunction index;
  index.body = [](const Ints& a) { return a[0]; };
  // The two counts lie just outside the accepted range, one below 0 and the other at 2^32.
  for (int64_t count : {int64_t{-1}, int64_t{1} << 32})
    for (const char* name : {"newArray", "newArrayFn", "newArrayFn_seq", "newArrayFn_seq_opt"}) {
      const bool filled = std::string(name) == "newArray";
      const std::string type = filled ? "( Int * Int -> Array[Int] )" : "( Int * ( Int -> Int ) -> Array[Int] )";
      // A try block is used because the exception's code is checked as well as its class. Reaching
      // ADD_FAILURE means that apply returned; it notes the failure and lets the remaining names
      // and counts run.
      try {
        apply(name, type, {integer(count), filled ? integer(0) : fn(index)});
        ADD_FAILURE() << name << " " << count;
      } catch (const FENU_Evaluator::EvException& e) {
        EXPECT_EQ(e.code, 2002) << name << " " << count;
      }
    }
  EXPECT_TRUE(index.calls.empty());
}

TEST_F(SequenceFamilies, NewArrayFnSeqOptFollowsTheFirstResult) {
  NativeFunction square;
  square.body = [](const Ints& a) { return a[0] * a[0]; };
  const std::string type = "( Int * ( Int -> Int ) -> Array[Int] )";
  OwnedCell opt = apply("newArrayFn_seq_opt", type, {integer(5), fn(square)});
  OwnedCell seq = apply("newArrayFn_seq", type, {integer(5), fn(square)});
  OwnedCell fnArray = apply("newArrayFn", type, {integer(5), fn(square)});
  EXPECT_EQ(typeid(*opt), typeid(FENU_Evaluator::EvArrayCell_Optimized<long long>));
  EXPECT_EQ(textOf(*opt), "[# 0, 1, 4, 9, 16 #]");
  // The Int data and the cells hold the same numbers, and each kind is asked in turn, because
  // compare runs in the class of the side that is asked.
  EXPECT_EQ(opt->compare(*seq), 0);
  EXPECT_EQ(seq->compare(*opt), 0);
  EXPECT_EQ(fnArray->compare(*opt), 0);
  // Its first five squares equal those of opt and a sixth, 25, follows, so the length alone
  // decides the order.
  OwnedCell longer = apply("newArrayFn_seq", type, {integer(6), fn(square)});
  EXPECT_LT(opt->compare(*longer), 0);
  EXPECT_GT(longer->compare(*opt), 0);

  // Results of another class make an array of cells.
  struct Texts final : EvCell {
    EvCell* evaluateToNew() override { return new (FENU_Evaluator::allocateCells<1>()) Texts(); }
    EvCell* applyToNew() override { return text(std::to_string(index())); }
    // Builds the String directly in the storage the caller gives, where applyToNew returns a new
    // cell; both read the same index, so either way of calling gives the same text.
    void applyTo(EvCell& out) override { new (&out) FENU_Evaluator::EvStringCell(std::to_string(index())); }
    static int64_t index() { return FENU_Evaluator::currentEvaluationState().argument(1).payloadInt(); }
  };
  OwnedCell strings = apply("newArrayFn_seq_opt", "( Int * ( Int -> String ) -> Array[String] )",
                            {integer(3), makeCell<Texts>().release()});
  EXPECT_EQ(typeid(*strings), typeid(FENU_Evaluator::EvArrayCell_Cell));
  EXPECT_EQ(textOf(*strings, true), "[# '0', '1', '2' #]");
  OwnedCell none = apply("newArrayFn_seq_opt", type, {integer(0), fn(square)});
  EXPECT_EQ(square.calls.size(), 21u);  // 5 + 5 + 5 + 6, none for the count 0
  // With a count of 0 there is no first result to choose the class by, and the empty array is
  // expected as an array of cells.
  EXPECT_EQ(typeid(*none), typeid(FENU_Evaluator::EvArrayCell_Cell));
}

TEST_F(SequenceFamilies, MapListsItsHelpGeneralFirstAndMapSeqOptAlone) {
  const FENU_Evaluator::LowLevelLibrary* sequence = nullptr;
  for (const auto& library : context.service->libraries().libraries())
    if (std::string(library->name()) == "Sequence Library") sequence = library.get();
  ASSERT_NE(sequence, nullptr);
  std::vector<std::string> help;
  for (const auto& entry : sequence->helpTexts().at("map")) help.push_back(entry.text);
  EXPECT_EQ(help, (std::vector<std::string>{"Maps the function to sequence elements:\n  map(seq,fun)",
                                            "Maps the function to list elements:\n  map(list,fun)",
                                            "Maps the function to array elements:\n  map(arr,fun)"}));
  // The name must have a single entry, so that the find below yields the entry meant and not one
  // of several overloads.
  EXPECT_EQ(sequence->functionEntries().count("map_seq_opt"), 1u);
  const auto& opt = sequence->functionEntries().find("map_seq_opt")->second;
  EXPECT_FALSE(opt.isOverload);
  EXPECT_EQ((*opt.type)->GetText().str(), "(Array[Int] * (Int -> Int) -> Array[Int])");
}

}  // namespace
