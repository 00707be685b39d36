// Element access, length and emptiness through the catalogue's cells: the
// wrapping of indices in every shape and every typed operation, nested
// access, and the errors of empty collections.
#include "fenucore/libraries/sequence/IndexableFunctions.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/FilledValues.h"
#include "fenucore/evaluator/MapCells.h"
#include "fenucore/libraries/tests/CoreGraph.h"
#include "fenucore/libraries/sequence/tests/SequenceTestSupport.h"

namespace {

using namespace fenu_test;
using FENU_Evaluator::EvException;

// An index whose evaluation is noted.
class NotedIndex final : public EvCell {
 public:
  // The value is kept in the cell's own payload; the cast to unsigned preserves the bits, so
  // negative indices come back unchanged from payloadInt.
  explicit NotedIndex(int64_t value) : EvCell(static_cast<uint64_t>(value)) {}
  // Counted here and in evaluateToNew, so a read of the index is noticed by either route.
  int64_t asInt() override {
    ++reads;
    return payloadInt();
  }
  EvCell* evaluateToNew() override {
    ++reads;
    return integer(payloadInt());
  }
  // Shared by the instances, because the index cell itself is handed over to the call. A test has
  // to set it back to 0 before each case it counts.
  static inline int reads = 0;
};

EvCell* notedIndex(int64_t value) { return new (FENU_Evaluator::allocateCells<1>()) NotedIndex(value); }

// Gives up ownership and returns the bare pointer, the form in which context.call takes over its
// arguments.
EvCell* owned(OwnedCell cell) { return cell.release(); }

// A collection is kept as a function that makes it, since a call consumes its arguments and the
// next index needs a fresh one.
struct Collection {
  const char* name;
  const char* accessType;
  std::function<OwnedCell()> make;
};

// The four entries show the same values 10, 20, 30. The segment list starts at position 1 of a
// longer array, so an access that ignored the start would return the 5, and one that wrapped by
// the array's length of 4 would go wrong at 3.
const Collection kTens[] = {
    {"linked list", "( List[Int] * Int -> Int )", [] { return chainList(intCells({10, 20, 30})); }},
    {"segment list", "( List[Int] * Int -> Int )", [] { return segmentListFrom(intCells({5, 10, 20, 30}), 1); }},
    {"cell array", "( Array[Int] * Int -> Int )", [] { return arrayCell(intCells({10, 20, 30})); }},
    {"Int array", "( Array[Int] * Int -> Int )", [] { return intArray({10, 20, 30}); }},
};

TEST(ElementAccess, IndicesWrapInEveryShapeAndOperation) {
  CoreContext context;
  // Indices are taken modulo the length 3 with a result from 0 to 2: 7 becomes 1 and reads 20, -4
  // becomes 2 and reads 30, -3 becomes 0 and reads 10.
  const std::pair<int64_t, int64_t> wraps[] = {{0, 10}, {-1, 30}, {3, 10}, {7, 20}, {-4, 30}, {-3, 10}, {2, 30}};
  for (const Collection& c : kTens) {
    for (auto [index, expected] : wraps) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(index));
      Root access(context.call("__get_element__", c.accessType, {owned(c.make()), integer(index)}));
      ASSERT_NE(access.get(), nullptr);
      EXPECT_EQ(access->asInt(), expected);
      // asFloat on an Int element hands back the same 64 bits read as a double, without converting
      // the number: an element of 10 does not become 10.0.
      EXPECT_EQ(access->asFloat(), std::bit_cast<double>(expected));
      Root made(access->evaluateToNew());
      EXPECT_EQ(made->payloadInt(), expected);
      // evaluate leaves its result on the context's stack. The count must grow by exactly one
      // before topValue is read, and the pop at the end restores the stack for the next index. The
      // same access cell has by then been asked in three other ways, so none of them may use up
      // its arguments.
      const std::size_t before = context.state().cellsInUse();
      access->evaluate();
      ASSERT_EQ(context.state().cellsInUse(), before + 1);
      EXPECT_EQ(context.state().topValue().payloadInt(), expected);
      context.state().popAndRelease();
    }
  }
  // Strings come back as copies of their text.
  Root strings(context.call("__get_element__", "( List[String] * Int -> String )",
                            {owned(chainList(stringCells({"ab", "cd"}))), integer(-1)}));
  // Starts with a text so that an asString that appended to its target, or left it alone, would be
  // noticed.
  kvu::kvuStdString read("old");
  strings->asString(read);
  EXPECT_EQ(read.str(), "cd");
}

// Compares two routes to one element: an outer access whose argument is itself an access, and an
// outer access over a row that was evaluated beforehand. Both must agree, for a linked row and for
// a row that is an inner segment.
TEST(ElementAccess, NestedAccessAsksTheInnerElementDirectly) {
  CoreContext context;
  std::vector<OwnedCell> rows;
  rows.push_back(chainList(intCells({1, 2})));
  rows.push_back(segmentListFrom(intCells({0, 3, 4, 5}), 1));
  OwnedCell table = chainList(std::move(rows));
  const char* outer = "( List[Int] * Int -> Int )";
  const char* inner = "( List[List[Int]] * Int -> List[Int] )";
  // The table is copied for each call, because the call takes over its collection while the table
  // has to last for the whole test.
  auto copyOfTable = [&] {
    EvCell* copy = FENU_Evaluator::newFilledValue([&](EvCell& out) { table->evaluateTo(out); });
    return copy;
  };
  // The rows are [1, 2] and [3, 4, 5], and both indices wrap: row 1 at -1 is 5, row 0 at 3 is
  // position 1 and so 2, row -1 is the second row and its element 0 is 3.
  for (auto [row, column, expected] : {std::tuple{1, -1, 5}, {0, 3, 2}, {-1, 0, 3}}) {
    Root nested(context.call("__get_element__", outer,
                             {context.call("__get_element__", inner, {copyOfTable(), integer(row)}), integer(column)}));
    Root rowAccess(context.call("__get_element__", inner, {copyOfTable(), integer(row)}));
    Root rowValue(rowAccess->evaluateToNew());
    Root cell(context.call("__get_element__", outer, {rowValue->evaluateToNew(), integer(column)}));
    auto* rowList = static_cast<FENU_Evaluator::EvListCell*>(rowValue.get());
    // Taken once the cells above are built, so that only the reads that follow can change it. A
    // read that kept a copy of the row would leave the count higher.
    const int32_t references = rowList->first()->referenceCount();
    EXPECT_EQ(nested->asInt(), expected);
    EXPECT_EQ(nested->asInt(), cell->asInt());
    // No copy of the row was made and kept back for release.
    EXPECT_EQ(rowList->first()->referenceCount(), references);
  }
}

// No index can be wrapped to a length of 0, so the collection has to be checked first. Lists
// report 2020 and both array forms 2022.
TEST(ElementAccess, EmptyCollectionsFailWithoutEvaluatingTheIndex) {
  CoreContext context;
  struct Case {
    const char* name;
    const char* type;
    std::function<OwnedCell()> make;
    int code;
  };
  const Case cases[] = {
      {"empty list", "( List[Int] * Int -> Int )", [] { return OwnedCell(FENU_Evaluator::newNilCell()); }, 2020},
      {"empty cell array", "( Array[Int] * Int -> Int )", [] { return arrayCell({}); }, 2022},
      {"empty Int array", "( Array[Int] * Int -> Int )", [] { return intArray({}); }, 2022},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NotedIndex::reads = 0;
    Root access(context.call("__get_element__", c.type, {owned(c.make()), notedIndex(1)}));
    // Stays 0 if nothing is thrown, which matches none of the expected codes.
    int code = 0;
    try {
      access->asInt();
    } catch (const EvException& e) {
      code = e.code;
    }
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(NotedIndex::reads, 0);
  }
  // A map without the key names it.
  std::vector<OwnedCell> keys, values;
  keys.push_back(stringCell("a"));
  values.push_back(intCell(1));
  OwnedCell map = makeCell<FENU_Evaluator::EvMapCell>(arrayOf(std::move(keys)), arrayOf(std::move(values)));
  Root missing(context.call("__get_element__", "( Map[String][Int] * String -> Int )", {owned(std::move(map)), text("b")}));
  try {
    missing->asInt();
    ADD_FAILURE() << "no error";
  } catch (const EvException& e) {
    EXPECT_EQ(e.code, 2004);
    // The whole message is compared: it carries the missing key without quotes, followed by the
    // error code.
    EXPECT_STREQ(e.what(), "Wrong map index [b]! [err 2004:1]");
  }
}

TEST(Lengths, SizesAndEmptinessOfEveryKind) {
  CoreContext context;
  struct Case {
    const char* kind;
    // Makes a new argument at each use, since the four functions tried on a case each consume
    // theirs.
    std::function<EvCell*()> make;
    int64_t length;
  };
  // A segment that starts at position 2 of three elements has length 1, not 3. String lengths
  // count bytes: the second character of the text takes two in UTF-8, which makes 3 for two
  // characters.
  const Case cases[] = {
      {"List[Int]", [] { return owned(chainList(intCells({1, 2, 3}))); }, 3},
      {"List[Int]", [] { return owned(segmentListFrom(intCells({1, 2, 3}), 2)); }, 1},
      {"List[Int]", [] { return FENU_Evaluator::newNilCell(); }, 0},
      {"Array[Int]", [] { return owned(intArray({4, 5})); }, 2},
      {"Array[Int]", [] { return owned(arrayCell({})); }, 0},
      {"String", [] { return text("h\xC3\xA9"); }, 3},
      {"String", [] { return text(""); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " of " + std::to_string(c.length));
    // Left open on purpose: the result type is appended below, Int for the lengths and Bool for
    // the emptiness tests.
    const std::string arg = std::string("( ") + c.kind;
    for (const char* name : {"length", "size"}) {
      Root length(context.call(name, (arg + " -> Int )").c_str(), {c.make()}));
      EXPECT_EQ(length->asInt(), c.length);
    }
    Root empty(context.call("empty", (arg + " -> Bool )").c_str(), {c.make()}));
    Root nonEmpty(context.call("nonEmpty", (arg + " -> Bool )").c_str(), {c.make()}));
    EXPECT_EQ(empty->asBool(), c.length == 0);
    EXPECT_EQ(nonEmpty->asBool(), c.length != 0);
  }
  Root bytes(context.call("strLen", "( String -> Int )", {text("h\xC3\xA9")}));
  EXPECT_EQ(bytes->asInt(), 3);
}

}  // namespace
