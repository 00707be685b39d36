// Slices and concatenation: the bounds rule at the ends of the Int range,
// what a slice or a join shares and what it copies (read from the data
// pointers), a query result fetched only as far as a slice or an index
// needs and walked row by row, and the totals of 2^32 or more refused
// before anything is copied.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <typeinfo>
#include <vector>

#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/QueryCells.h"
#include "fenucore/evaluator/TupleCells.h"
#include "fenucore/libraries/core/Operators.h"
#include "fenucore/libraries/sequence/AppendFunctions.h"
#include "fenucore/libraries/sequence/SequenceRanges.h"
#include "fenucore/libraries/sequence/SliceFunctions.h"
#include "fenucore/libraries/sequence/tests/SequenceTestSupport.h"
#include "fenucore/libraries/tests/SessionProgram.h"
#include "fenucore/types/TypeTextParser.h"

namespace {

using namespace fenu_test;
using FENU_Evaluator::EvArrayCellData_Cell;
using FENU_Evaluator::EvListCell;
using FENU_Evaluator::EvListElement;
using FENU_Evaluator::IEvArrayCellData;
using IntData = FENU_Evaluator::EvArrayCellData_Optimized<long long>;

// The ends of the Int range, used as slice bounds: adding to them or negating them is where plain
// 64-bit arithmetic would overflow.
constexpr int64_t kMax = INT64_MAX;
constexpr int64_t kMin = INT64_MIN;

// Makes a ready call of T from any number of arguments. The argument cells pass to the call, so a
// caller that needs a value afterwards must hand in a copy, as isEmptyByEquality does.
template <class T>
EvCell* callOf(std::initializer_list<EvCell*> arguments) {
  EvCell* prototype = FENU_Evaluator::LowLevelLibrary::newPrototype<T>();
  EvCell* instance = prototype->newInstance();
  EvCell::releaseAndFree(prototype);
  return CoreContext::fill(instance, arguments);
}

template <class T>
std::string stringOf(std::initializer_list<EvCell*> arguments) {
  Root call(callOf<T>(arguments));
  // Starts with text in it, so an asString that appends, or leaves the target alone on an empty
  // slice, shows up in the result.
  kvu::kvuStdString out("left over");
  call->asString(out);
  return out.str();
}

TEST(Slices, StringBoundsAreClampedAndNeverOverflow) {
  ActiveContext context;
  using FENU_Libraries::sopStringSliceSegment;
  using FENU_Libraries::sopStringSlicePrefix;
  using FENU_Libraries::sopStringSliceSuffix;
  using FENU_Libraries::sopStringSubSeq;
  struct Case {
    int64_t first, second;
    const char* sub;      // sub(s, first, second)
    const char* segment;  // s[first:second]
  };
  // The sub column fits the slice [first : first + second], with the sum held inside the Int
  // range. For -3, 2 the end is -1, so the slice is [3:5], "de"; for -3, 3 the end is 0, before
  // the start, so it is empty. For kMin, kMax the sum is -1, which gives [0:5], "abcde". For 1,
  // kMax the sum would overflow and has to stay at the far end, "bcdef".
  const Case cases[] = {
      {2, 3, "cde", "c"},        {-3, 2, "de", ""},         {-3, 3, "", ""},          {4, 10, "ef", "ef"},
      {7, 1, "", ""},            {1, -1, "", "bcde"},       {-10, 3, "", "abc"},      {4, 2, "ef", ""},
      {0, 100, "abcdef", "abcdef"}, {-100, 2, "", "ab"},    {1, kMax, "bcdef", "bcdef"}, {3, kMax, "def", "def"},
      {kMax, kMax, "", ""},      {kMin, kMax, "abcde", "abcdef"}, {kMin, kMin, "", ""},    {-1, kMin, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + ", " + std::to_string(c.second));
    // Each call gets fresh cells because it takes over its arguments.
    EXPECT_EQ(stringOf<sopStringSubSeq>({text("abcdef"), integer(c.first), integer(c.second)}), c.sub);
    EXPECT_EQ(stringOf<sopStringSliceSegment>({text("abcdef"), integer(c.first), integer(c.second)}), c.segment);
  }
  // -2 counts from the end: 6 - 2 = 4, so the prefix is [0:4]. In the next two lines kMin is
  // clamped to 0 and kMax to the length 6.
  EXPECT_EQ(stringOf<sopStringSlicePrefix>({text("abcdef"), integer(-2)}), "abcd");
  EXPECT_EQ(stringOf<sopStringSliceSuffix>({text("abcdef"), integer(kMin)}), "abcdef");
  EXPECT_EQ(stringOf<sopStringSliceSuffix>({text("abcdef"), integer(kMax)}), "");
  // The typed reads convert the cut text.
  Root number(callOf<sopStringSliceSegment>({text("x42y"), integer(1), integer(3)}));
  EXPECT_EQ(number->asInt(), 42);
}

// The data of an array value's slice, and whether it is the same data, a
// view of the root, or new data.
enum class Kind { Same, View, Copy };

// Data must be the real class of the data, since the casts below are unchecked; the caller picks
// it from the kind of array it built.
template <class Data>
Kind kindOf(IEvArrayCellData* source, IEvArrayCellData* result, IEvArrayCellData* root) {
  // Identity comes first: if the source were itself a view, its own data would have a base and
  // would be taken for a new view.
  if (result == source) return Kind::Same;
  if (result->base() != nullptr) {
    EXPECT_EQ(result->base(), root) << "a view refers to the root";
    // The offset counts elements, not bytes, so the view's first element must lie at that address
    // inside the root. This shows that the elements are shared, not merely that a base is noted.
    EXPECT_EQ(static_cast<Data*>(result)->elements(), static_cast<Data*>(root)->elements() + result->offset());
    return Kind::View;
  }
  return Kind::Copy;
}

// Names instead of enum values, so a failed comparison prints "view" against "copy".
const char* kindName(Kind kind) { return kind == Kind::Same ? "same" : kind == Kind::View ? "view" : "copy"; }

struct SharingCase {
  // The length of the array and the bounds as arraySlice gets them, so to is exclusive and a
  // negative bound counts from the end.
  int64_t count, from, to;
  Kind kind;
};
// Pairs on either side of the limit: of 200 elements 101 are viewed and 100 copied, of 60 elements
// 11 are viewed and 10 copied, while of 40 even one element is viewed. -101 on 200 means from 99,
// so kMax gives 101 elements again, a view. The empty slice counts as a copy because it has no
// base and is not the source's data.
const SharingCase kSharing[] = {
    {200, 0, 101, Kind::View}, {200, 0, 100, Kind::Copy}, {60, 0, 11, Kind::View}, {60, 0, 10, Kind::Copy},
    {40, 1, 2, Kind::View},    {40, 0, 39, Kind::View},   {40, 0, 40, Kind::Same}, {200, -101, kMax, Kind::View},
    {200, 5, 5, Kind::Copy},
};

TEST(Slices, ArraysShareViewOrCopyByTheSharingRule) {
  ActiveContext context;
  for (const bool ints : {false, true}) {
    for (const SharingCase& c : kSharing) {
      SCOPED_TRACE(std::string(ints ? "Int array " : "cell array ") + std::to_string(c.count) + " [" +
                   std::to_string(c.from) + ":" + std::to_string(c.to) + "]");
      OwnedCell array;
      if (ints) {
        auto* data = IntData::create(c.count);
        // Each element equals its index, as in the cell array below, so the values of a slice tell
        // which bounds were used.
        for (int64_t i = 0; i < c.count; ++i) data->elements()[i] = i;
        array = makeCell<FENU_Evaluator::EvArrayCell_Optimized<long long>>(data);
      } else {
        array = arrayCell(intRange(0, c.count));
      }
      IEvArrayCellData* source = FENU_Libraries::arrayDataOf(*array);
      Root slice(FENU_Libraries::arraySlice(*array, c.from, c.to));
      IEvArrayCellData* data = FENU_Libraries::arrayDataOf(*slice);
      // source is passed as the root too, because the arrays built here are not views themselves.
      const Kind kind = ints ? kindOf<IntData>(source, data, source) : kindOf<EvArrayCellData_Cell>(source, data, source);
      EXPECT_STREQ(kindName(kind), kindName(c.kind));
      // Compared with ints, so it also checks that a cell array's slice does not become an Int
      // array.
      EXPECT_EQ(ints, dynamic_cast<IntData*>(data) != nullptr) << "an Int array's slice is an Int array";
      // The bounds after wrapping and clamping. Where there are none, the slice must have no
      // elements.
      const auto range = FENU_Libraries::sliceBounds(static_cast<uint64_t>(c.count), c.from, c.to);
      ASSERT_EQ(data->count(), range ? range->to - range->from : 0);
      // A count above 0 has passed the assertion before, so range holds a value here and may be
      // dereferenced.
      if (data->count() > 0) {
        EXPECT_EQ(textOf(*data->cellAt(0)).str(), std::to_string(range->from));
        // cellAt(-1) is the last element, whose value is its index in the source, one less than
        // the exclusive end.
        EXPECT_EQ(textOf(*data->cellAt(-1)).str(), std::to_string(range->to - 1));
      }

      // A slice of that view that is again a view refers to the root.
      if (kind == Kind::View && data->count() >= 4) {
        Root inner(FENU_Libraries::arraySlice(*slice, 1, -1));
        IEvArrayCellData* innerData = FENU_Libraries::arrayDataOf(*inner);
        EXPECT_EQ(innerData->base(), source);
        // Offsets add up to the root. For 200 [-101:kMax] the outer view starts at 99, so the
        // inner one starts at 100. The inner slice keeps 99 of 101 elements and is a view, though
        // 100 taken straight from the 200 are copied.
        EXPECT_EQ(innerData->offset(), range->from + 1);
      }
    }
  }
}

// The first element of a list value.
EvListElement* firstOf(EvCell& list) { return static_cast<EvListCell&>(list).first(); }

// The element after n steps of next.
EvListElement* elementAt(EvCell& list, int n) {
  // There is no check for the end, so n must be smaller than the number of elements.
  EvListElement* e = firstOf(list);
  while (n-- > 0) e = e->next();
  return e;
}

std::vector<int64_t> listValues(EvCell& list) {
  std::vector<int64_t> values;
  // The cursor walks linked elements and array segments alike, so the tests can compare values
  // without knowing the shape.
  for (auto c = FENU_Evaluator::EvListCursor::begin(firstOf(list)); !c.atEnd(); c.next())
    values.push_back(c.value()->payloadInt());
  return values;
}

// Half open, like the slice bounds: from is included and to is not.
std::vector<int64_t> iota(int64_t from, int64_t to) {
  std::vector<int64_t> values;
  for (int64_t i = from; i < to; ++i) values.push_back(i);
  return values;
}

TEST(Slices, LinkedListsShareTheirTailOrCopyShortSlicesIntoLinks) {
  ActiveContext context;
  const int64_t baseline = poolBlocksInUse();
  {
    OwnedCell list = chainList(intRange(0, 30));
    auto& cell = static_cast<EvListCell&>(*list);

    // A suffix has no end of its own: it passes kUnboundedEnd and false, where the slices with a
    // given end pass true.
    Root suffix(FENU_Libraries::listSlice(cell, 5, FENU_Libraries::kUnboundedEnd, false));
    // The same element object, not an equal one: the suffix starts inside the original chain and
    // copies nothing.
    EXPECT_EQ(firstOf(*suffix), elementAt(*list, 5));
    Root whole(FENU_Libraries::listSlice(cell, 0, 30, true));
    EXPECT_EQ(firstOf(*whole), firstOf(*list));

    // 19 and 20 elements are the two sides of the limit: 19 are copied into new links, 20 into one
    // array segment.
    Root short19(FENU_Libraries::listSlice(cell, 0, 19, true));
    EXPECT_TRUE(firstOf(*short19)->isLinked());
    EXPECT_NE(firstOf(*short19), firstOf(*list));
    // Each link carries the length from itself to the end, so a copy has to count down from 19 at
    // the first link to 1 at the last.
    EXPECT_EQ(firstOf(*short19)->length(), 19u);
    EXPECT_EQ(elementAt(*short19, 18)->length(), 1u);
    EXPECT_EQ(listValues(*short19), iota(0, 19));

    Root long20(FENU_Libraries::listSlice(cell, 3, 23, true));
    EXPECT_TRUE(firstOf(*long20)->isArraySegment());
    EXPECT_EQ(listValues(*long20), iota(3, 23));

    // A start behind the end is no error; it gives the empty list, whose first element is null.
    Root none(FENU_Libraries::listSlice(cell, 20, 10, true));
    EXPECT_EQ(firstOf(*none), nullptr);
  }
  EXPECT_EQ(poolBlocksInUse(), baseline);
}

TEST(Slices, SegmentListsShareTheirArrayOrSliceItByTheSharingRule) {
  ActiveContext context;
  // Index i of the list holds the value i + 2, since the segment skips the first two array
  // elements.
  OwnedCell list = segmentListFrom(intRange(0, 62), 2);  // the list is 2 .. 61
  auto& cell = static_cast<EvListCell&>(*list);
  auto* segment = static_cast<FENU_Evaluator::EvArrayListElement*>(firstOf(*list));
  // The cast is unchecked, so this may be used only on a non-empty list whose first element is an
  // array segment.
  const auto arrayOf = [](EvCell& value) {
    return static_cast<FENU_Evaluator::EvArrayListElement*>(firstOf(value))->array();
  };

  Root suffix(FENU_Libraries::listSlice(cell, 3, FENU_Libraries::kUnboundedEnd, false));
  EXPECT_EQ(arrayOf(*suffix), segment->array());
  // Index 3 is the value 5, and the list runs to the end of the array, so the values are 5 to 61.
  EXPECT_EQ(listValues(*suffix), iota(5, 62));

  Root small(FENU_Libraries::listSlice(cell, 3, 10, true));  // 7 of 62: a copy
  // No base rules out a view, and the next line rules out the same array; only both together show
  // a copy.
  EXPECT_EQ(arrayOf(*small)->base(), nullptr);
  EXPECT_NE(arrayOf(*small), segment->array());
  EXPECT_EQ(listValues(*small), iota(5, 12));

  Root large(FENU_Libraries::listSlice(cell, 3, 50, true));  // 47 of 62: a view
  EXPECT_EQ(arrayOf(*large)->base(), segment->array());
  EXPECT_EQ(listValues(*large), iota(5, 52));
}

// A typed result of one Int column n: 0, 1, ... count - 1.
FakeQueryScript queryScriptOfRows(int64_t count) {
  FakeQueryScript script;
  // The rows hold texts, as a database driver gives them; typeTexts says that the column is to be
  // read as Int.
  script.columns = {"n"};
  script.typeTexts = {"Int"};
  for (int64_t i = 0; i < count; ++i) script.rows.push_back({std::to_string(i)});
  return script;
}

int64_t rowNumber(EvCell& row) { return static_cast<FENU_Evaluator::EvDynamicRecordCell_v2&>(row).element(0).asInt(); }

// list == [] as a program computes it.
bool isEmptyByEquality(EvCell& list) {
  // The call takes over its arguments, so it gets a copy and the caller's list stays usable.
  Root equal(callOf<FENU_Libraries::sopAnyEq>({FENU_Libraries::newCopyOf(list), FENU_Evaluator::newNilCell()}));
  return equal->asBool();
}

TEST(Slices, AQueryResultIsFetchedOnlyAsFarAsTheSliceNeeds) {
  SessionProgram session;
  session.pool->script("select n from t", queryScriptOfRows(10));
  const FENU_DataTypes::DataType type(FENU_DataTypes::ParseDataType("List[Record[n:Int]]"));
  // The statement must match the scripted text, since that is how the pool is told which rows to
  // give.
  Root query(FENU_Evaluator::newQueryCell("select n from t", {}, type));
  Root rows(query->evaluateToNew());

  Root prefix(FENU_Libraries::listSlice(static_cast<EvListCell&>(*rows), 0, 3, true));
  EXPECT_EQ(static_cast<EvListCell&>(*prefix).length(), 3u);
  EXPECT_EQ(session.pool->fetches(), 4u) << "rows 0 to 3: whether the slice reaches the end";
  // An index inside the fetched rows and a comparison with [] fetch nothing
  // more; an index that wraps needs every row.
  Root three(integer(3)), twelve(integer(12)), last(integer(-1));
  EXPECT_EQ(rowNumber(*rows->elementAt(*three)), 3);
  EXPECT_FALSE(isEmptyByEquality(*rows));
  EXPECT_EQ(session.pool->fetches(), 4u);
  // An index past the end wraps: 12 on 10 rows is row 2. The length must be known for that, so the
  // rest is fetched.
  EXPECT_EQ(rowNumber(*rows->elementAt(*twelve)), 2);
  // Ten rows and one more fetch that finds the end.
  EXPECT_EQ(session.pool->fetches(), 11u);
  EXPECT_EQ(rowNumber(*rows->elementAt(*last)), 9);
}

// A program's walk over a query result by rest[0] and rest[1:] until
// rest == []: it must fetch row by row and free the rows behind it, however
// long the result (each step asking for the whole length kept every row).
TEST(Slices, AWalkOverTheRestOfAQueryResultFetchesRowByRowAndFreesTheRowsBehind) {
  SessionProgram session;
  constexpr int64_t kRows = 20000;
  session.pool->script("select n from t", queryScriptOfRows(kRows));
  const FENU_DataTypes::DataType type(FENU_DataTypes::ParseDataType("List[Record[n:Int]]"));
  Root query(FENU_Evaluator::newQueryCell("select n from t", {}, type));
  // An owner that can be reset, because each step replaces the list by its own rest.
  OwnedCell rest(query->evaluateToNew());
  Root zero(integer(0));
  int64_t read = 0, sum = 0, blocksAtStep100 = 0;
  while (!isEmptyByEquality(*rest)) {
    sum += rowNumber(*rest->elementAt(*zero));
    ++read;
    Root call(callOf<FENU_Libraries::sopListSliceSuffix>({FENU_Libraries::newCopyOf(*rest), integer(1)}));
    // The new rest is computed before the old one is dropped. Dropping it is what lets the row
    // behind go; any other holder of an earlier rest would keep all rows after it alive.
    rest.reset(call->evaluateToNew());
    // The limit grows with the rows read, so a step that asked for the whole length would fail at
    // once with about 20000 fetches.
    ASSERT_LE(session.pool->fetches(), static_cast<std::size_t>(read) + 2) << "at row " << read;
    if (read == 100) blocksAtStep100 = poolBlocksInUse();
    if (read > 100) {
      // Row 100 sets the reference and later rows may differ by 8 blocks at most. One block kept
      // per row would reach 9 at row 109 and fail there.
      ASSERT_LE(std::abs(poolBlocksInUse() - blocksAtStep100), 8) << "at row " << read;
    }
  }
  EXPECT_EQ(read, kRows);
  // The sum of 0 to 19999 is 199990000; together with the count it shows that no row was skipped
  // or read twice.
  EXPECT_EQ(sum, kRows * (kRows - 1) / 2);
}

TEST(Append, AnEmptySideOrASingleSequenceIsShared) {
  ActiveContext context;
  OwnedCell list = chainList(intCells({1, 2}));
  OwnedCell nil = chainList({});
  OwnedCell array = arrayCell(intCells({1, 2}));
  OwnedCell emptyArray = arrayCell({});
  OwnedCell ints = intArray({7, 8});

  // The pairs hold pointers to the owners, which cannot be copied; hence the double dereference.
  // Both orders must share the one non-empty list.
  for (auto [a, b] : {std::pair{&nil, &list}, std::pair{&list, &nil}}) {
    Root joined(FENU_Libraries::listAppend(**a, **b));
    EXPECT_EQ(firstOf(*joined), firstOf(*list));
  }
  for (auto [a, b] : {std::pair{&emptyArray, &array}, std::pair{&array, &emptyArray}, std::pair{&emptyArray, &ints}}) {
    Root joined(FENU_Libraries::arrayAppend(**a, **b));
    // The side that is not emptyArray is the one whose data the result must share.
    const OwnedCell& shared = a == &emptyArray ? *b : *a;
    EXPECT_EQ(FENU_Libraries::arrayDataOf(*joined), FENU_Libraries::arrayDataOf(*shared));
    // typeid of a dereferenced cell is its dynamic class: empty cell array plus Int array must
    // stay an Int array, although the left side is of the other class.
    EXPECT_EQ(typeid(*joined), typeid(*shared)) << "the array keeps its class";
  }

  // An Int array joined to a non-empty array gives Integer cells.
  Root mixed(FENU_Libraries::arrayAppend(*array, *ints));
  EXPECT_EQ(typeid(*mixed), typeid(FENU_Evaluator::EvArrayCell_Cell));
  EXPECT_EQ(textOf(*mixed), "[# 1, 2, 7, 8 #]");

  // appendAll of an array holding one list shares that list; the array is
  // left as it was.
  std::vector<OwnedCell> one;
  one.push_back(chainList(intCells({4, 5})));
  OwnedCell outer = arrayCell(std::move(one));
  // Noted before the join, so the result can be compared with the very element inside the outer
  // array.
  EvListElement* inner = firstOf(static_cast<FENU_Evaluator::EvArrayCell_Cell&>(*outer).arrayData()->element(0));
  Root all(FENU_Libraries::appendAllLists(*outer));
  EXPECT_EQ(firstOf(*all), inner);
  EXPECT_EQ(textOf(*outer), "[# [4, 5] #]");
}

TEST(Append, JoinsCopyEveryElementOnceIntoOneArray) {
  ActiveContext context;
  const int64_t baseline = poolBlocksInUse();
  {
    std::vector<OwnedCell> lists;
    lists.push_back(chainList(intCells({1})));
    lists.push_back(chainList({}));
    // The segment starts at 1, so the 0 is not part of the list. A join that copied the whole
    // array behind it would give [1, 0, 2, 3].
    lists.push_back(segmentListFrom(intCells({0, 2, 3}), 1));
    OwnedCell outer = chainList(std::move(lists));
    Root all(FENU_Libraries::appendAllLists(*outer));
    EXPECT_TRUE(firstOf(*all)->isArraySegment());
    EXPECT_EQ(textOf(*all), "[1, 2, 3]");

    std::vector<OwnedCell> empties;
    empties.push_back(chainList({}));
    empties.push_back(chainList({}));
    // The outer list is a temporary that is gone after this statement, so the result must stand
    // without it. Joining only empty lists gives the empty list, with no first element.
    Root none(FENU_Libraries::appendAllLists(*chainList(std::move(empties))));
    EXPECT_EQ(firstOf(*none), nullptr);

    std::vector<OwnedCell> arrays;
    arrays.push_back(arrayCell(intCells({1, 2})));
    arrays.push_back(arrayCell({}));
    arrays.push_back(intArray({3}));
    // The outer sequence may be a list or, as two lines below, an array; its members mix cell
    // arrays and an Int array.
    Root joined(FENU_Libraries::appendAllArrays(*chainList(std::move(arrays))));
    EXPECT_EQ(textOf(*joined), "[# 1, 2, 3 #]");
    Root nothing(FENU_Libraries::appendAllArrays(*arrayCell({})));
    EXPECT_EQ(textOf(*nothing), textOf(*arrayCell({})));

    Root pair(FENU_Libraries::listAppend(*chainList(intCells({1, 2})), *segmentListFrom(intCells({9, 3}), 1)));
    EXPECT_TRUE(firstOf(*pair)->isArraySegment());
    EXPECT_EQ(textOf(*pair), "[1, 2, 3]");
  }
  EXPECT_EQ(poolBlocksInUse(), baseline);
}

// A list of one element that claims n elements: its length is all a join
// reads before it allocates.
OwnedCell claimedLength(uint64_t n) {
  // The claimed length n is only a number beside a null next pointer. Such a list may be measured
  // but not walked, or the walk would run out after one element.
  auto* element = new FENU_Evaluator::EvSimpleListElement(true, *intCell(1).get(), nullptr, n);
  return makeCell<EvListCell>(element);
}

TEST(Append, TotalsOf2To32OrMoreAreRefusedBeforeAnythingIsCopied) {
  ActiveContext context;
  // The list is used on both sides: 2^31 + 2^31 is exactly 2^32, the smallest total that must be
  // refused.
  OwnedCell half = claimedLength(uint64_t{1} << 31);
  try {
    // Held by a Root so that a join that is wrongly accepted is still freed before FAIL() ends the
    // test.
    Root joined(FENU_Libraries::listAppend(*half, *half));
    FAIL() << "the total 2^32 was accepted";
  } catch (const FENU_Evaluator::EvException& e) {
    EXPECT_EQ(e.code, FENU_Evaluator::EvException::kCodeBase + 2);
  }
  std::vector<OwnedCell> three;
  // 3 * 2^62 still fits in an unsigned 64-bit sum but is above INT64_MAX, so a signed total would
  // turn negative and slip under the limit.
  for (int i = 0; i < 3; ++i) three.push_back(claimedLength(uint64_t{1} << 62));
  EXPECT_THROW(Root(FENU_Libraries::appendAllLists(*chainList(std::move(three)))), FENU_Evaluator::EvException);
}

}  // namespace
