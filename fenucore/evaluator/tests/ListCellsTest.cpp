// ctest: release -- tail calls and deep stacks, which the optimised build must keep too
// List cells and array cells: texts, indexing, comparison, cursors, types,
// evaluation of lists and arrays of expressions, staging, slices, and the
// release of long chains and deep nests on a small stack.
#include "fenucore/evaluator/ListCells.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fenucore/evaluator/AegVisitor.h"
#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/StagedCell.h"
#include "fenucore/evaluator/tests/CollectionMakers.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/memory/ExtendableStack.h"
#include "fenucore/memory/tests/ThreadWithStack.h"
#include "fenucore/types/DataType.h"

namespace {

using namespace FENU_Evaluator;
using fenu_test::arrayCell;
using fenu_test::chainList;
using fenu_test::codeOf;
using fenu_test::intArray;
using fenu_test::intCell;
using fenu_test::intCells;
using fenu_test::intRange;
using fenu_test::makeCell;
using fenu_test::OwnedCell;
using fenu_test::segmentList;
using fenu_test::shortTextOf;
using fenu_test::sourceTextOf;
using fenu_test::stringCell;
using fenu_test::textOf;

// Letters count up from 'a', so n must stay within 26 for the texts to remain letters.
std::vector<OwnedCell> letters(int n) {
  std::vector<OwnedCell> cells;
  for (int i = 0; i < n; ++i) cells.push_back(stringCell(std::string(1, static_cast<char>('a' + i))));
  return cells;
}

// The first cell holds the null string, which is not the same as an empty one: the collection
// texts show it as "Null".
std::vector<OwnedCell> nullAndX() {
  std::vector<OwnedCell> cells;
  cells.push_back(makeCell<EvStringCell>(kvu::kvuStdString(kvu::kvuStdString::nullString())));
  cells.push_back(stringCell("x"));
  return cells;
}

TEST(CollectionTexts, ListsAndArraysInEveryShape) {
  // This is declared before any cell. Locals are destroyed in reverse order, so the context
  // outlives the cells of the test, and the same order is kept in the tests below.
  fenu_test::ActiveContext active;
  // Each case holds a factory instead of a cell, so a cell is made when its turn comes and
  // released before the next. An empty source text means that this form is not compared.
  struct Case {
    const char* name;
    std::function<OwnedCell()> make;
    std::string text, shortText, source0, source1;
  };
  const std::string ten = "1, 2, 3, 4, 5, 6, 7, 8, 9, 10";
  const std::string tenSource = "1,2,3,4,5,6,7,8,9,10";
  const std::string eleven = "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11";
  const std::string letterSource = "'a','b','c','d','e','f','g','h','i','j','k','l'";
  // Short texts show up to 10 elements whole. From 11 on they give the first five, "...", the last
  // two and the length. Source texts are alike for lists and arrays and put quotes around strings,
  // which the plain text does not.
  const std::vector<Case> cases = {
      {"empty literal", [] { return makeCell<EvListCell>(); }, "[]", "[]", "[]", "[  ]"},
      {"nil", [] { return makeCell<EvNilCell>(); }, "[]", "[]", "[]", "[  ]"},
      {"empty array", [] { return arrayCell({}); }, "[#  #]", "[#  #]", "[]", "[  ]"},
      {"empty Int array", [] { return intArray({}); }, "[#  #]", "[#  #]", "[]", "[  ]"},
      {"chain 1 2", [] { return chainList(intCells({1, 2})); }, "[1, 2]", "[1, 2]", "[1,2]", "[ 1, 2 ]"},
      {"segment 1 2", [] { return segmentList(intCells({1, 2})); }, "[1, 2]", "[1, 2]", "[1,2]", "[ 1, 2 ]"},
      {"array 1 2", [] { return arrayCell(intCells({1, 2})); }, "[# 1, 2 #]", "[# 1, 2 #]", "[1,2]", "[ 1, 2 ]"},
      {"Int array 1 2", [] { return intArray({1, 2}); }, "[# 1, 2 #]", "[# 1, 2 #]", "[1,2]", "[ 1, 2 ]"},
      {"chain of 10", [] { return chainList(intRange(1, 10)); }, "[" + ten + "]", "[" + ten + "]",
       "[" + tenSource + "]", "[ " + ten + " ]"},
      {"segment of 11", [] { return segmentList(intRange(1, 11)); }, "[" + eleven + "]",
       "[1, 2, 3, 4, 5, ..., 10, 11] (len=11)", "[" + tenSource + ",11]", "[ " + eleven + " ]"},
      {"chain of 11", [] { return chainList(intRange(1, 11)); }, "[" + eleven + "]",
       "[1, 2, 3, 4, 5, ..., 10, 11] (len=11)", "[" + tenSource + ",11]", "[ " + eleven + " ]"},
      {"array of 10", [] { return arrayCell(intRange(1, 10)); }, "[# " + ten + " #]", "[# " + ten + " #]",
       "[" + tenSource + "]", "[ " + ten + " ]"},
      {"array of 11", [] { return arrayCell(intRange(1, 11)); }, "[# " + eleven + " #]",
       "[# 1, 2, 3, 4, 5, ..., 10, 11 #] (len=11)", "[" + tenSource + ",11]", "[ " + eleven + " ]"},
      {"Int array of 11", [] { return intArray({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}); }, "[# " + eleven + " #]",
       "[# 1, 2, 3, 4, 5, ..., 10, 11 #] (len=11)", "[" + tenSource + ",11]", "[ " + eleven + " ]"},
      {"twelve letters", [] { return chainList(letters(12)); }, "[a, b, c, d, e, f, g, h, i, j, k, l]",
       "[a, b, c, d, e, ..., k, l] (len=12)", "[" + letterSource + "]", ""},
      {"NULL in a list", [] { return chainList(nullAndX()); }, "[Null, x]", "[Null, x]", "", ""},
      {"NULL in an array", [] { return arrayCell(nullAndX()); }, "[# Null, x #]", "[# Null, x #]", "", ""},
  };
  for (const Case& c : cases) {
    OwnedCell cell = c.make();
    EXPECT_EQ(textOf(*cell).str(), c.text) << c.name;
    EXPECT_EQ(shortTextOf(*cell), c.shortText) << c.name;
    if (!c.source0.empty()) {
      EXPECT_EQ(sourceTextOf(*cell, 0), c.source0) << c.name;
    }
    if (!c.source1.empty()) {
      EXPECT_EQ(sourceTextOf(*cell, 1), c.source1) << c.name;
    }
  }
}

TEST(CollectionIndexing, IndicesWrapAroundAndEmptyCollectionsThrow) {
  fenu_test::ActiveContext active;
  struct Case {
    const char* name;
    std::function<OwnedCell()> make;
    // An empty list reports 2020 and an empty array 2022, whichever of its two representations the
    // collection uses.
    int emptyCode;
    std::function<OwnedCell()> makeEmpty;
  };
  const std::vector<Case> cases = {
      {"chain", [] { return chainList(intCells({10, 20, 30})); }, 2020, [] { return makeCell<EvListCell>(); }},
      {"segment", [] { return segmentList(intCells({10, 20, 30})); }, 2020, [] { return makeCell<EvNilCell>(); }},
      {"array", [] { return arrayCell(intCells({10, 20, 30})); }, 2022, [] { return arrayCell({}); }},
      {"Int array", [] { return intArray({10, 20, 30}); }, 2022, [] { return intArray({}); }},
  };
  // The index is taken modulo the count of 3, with negative ones counted from the end: 7 leaves 1
  // and gives 20, and -4 becomes -1, the last element, 30.
  const std::vector<std::pair<int64_t, int64_t>> indices = {{0, 10}, {2, 30}, {-1, 30}, {3, 10},
                                                            {-4, 30}, {7, 20}, {-3, 10}};
  for (const Case& c : cases) {
    OwnedCell cell = c.make();
    for (auto [index, expected] : indices) {
      EvIntegerCell i(index);
      EXPECT_EQ(cell->elementAt(i)->asInt(), expected) << c.name << " at " << index;
    }
    OwnedCell empty = c.makeEmpty();
    EvIntegerCell zero(0);
    // Starting at 0 makes sure that the expected -1 was really written by the failing call.
    int subCode = 0;
    EXPECT_EQ(codeOf([&] { empty->elementAt(zero); }, &subCode), c.emptyCode) << c.name;
    EXPECT_EQ(subCode, -1) << c.name;
  }
}

TEST(CollectionIndexing, ALongChainFindsElementsBehindAHeadAndInsideTheSegment) {
  fenu_test::ActiveContext active;
  OwnedCell tail = segmentList(intRange(100, 40));
  auto* segment = static_cast<EvListCell&>(*tail).first();
  OwnedCell head = intCell(7);
  // The new element stands in front of the 40-element segment and links to it, which gives a list
  // of two kinds of element, 41 long.
  auto* first = new EvSimpleListElement(true, *head, segment);
  // The owner gives the cell up, so its own clean-up does not run on a value that the element was
  // built from. This has to come after the element is made.
  freeThreadCell(head.release());
  OwnedCell list = makeCell<EvListCell>(first);
  EXPECT_EQ(static_cast<EvListCell&>(*list).length(), 41u);
  // Index 17 passes the head and lands at position 16 of the segment, 100 + 16 = 116. Index 41
  // equals the length and wraps around to the head.
  for (auto [index, expected] : std::vector<std::pair<int64_t, int64_t>>{{0, 7}, {1, 100}, {17, 116}, {40, 139}, {-1, 139}, {41, 7}}) {
    EvIntegerCell i(index);
    EXPECT_EQ(list->elementAt(i)->asInt(), expected) << index;
  }
  EXPECT_EQ(segment->tail(), nullptr);  // indexing made no tails
}

TEST(CollectionCompare, ShorterFirstThenElementsAndClassesApart) {
  fenu_test::ActiveContext active;
  // Only the sign of a comparison is checked, so the size of the returned number is free to
  // change.
  auto sign = [](int64_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); };
  struct Case {
    const char* name;
    std::function<OwnedCell()> a, b;
    int expected;
  };
  // Length decides before any element is looked at: [1, 2] is below [0, 0, 0] although its first
  // element is larger. Chains and segments with the same elements are equal.
  const std::vector<Case> cases = {
      {"[1,2] < [0,0,0]", [] { return chainList(intCells({1, 2})); }, [] { return chainList(intCells({0, 0, 0})); }, -1},
      {"[1,3] > [1,2]", [] { return chainList(intCells({1, 3})); }, [] { return segmentList(intCells({1, 2})); }, 1},
      {"chain = segment", [] { return chainList(intCells({4, 5})); }, [] { return segmentList(intCells({4, 5})); }, 0},
      {"nil = empty literal", [] { return makeCell<EvNilCell>(); }, [] { return makeCell<EvListCell>(); }, 0},
      {"empty literal = nil", [] { return makeCell<EvListCell>(); }, [] { return makeCell<EvNilCell>(); }, 0},
      {"nil < [1]", [] { return makeCell<EvNilCell>(); }, [] { return chainList(intCells({1})); }, -1},
      {"[1] > nil", [] { return chainList(intCells({1})); }, [] { return makeCell<EvNilCell>(); }, 1},
      {"arrays shorter first", [] { return arrayCell(intCells({9})); }, [] { return arrayCell(intCells({1, 1})); }, -1},
      {"arrays by element", [] { return arrayCell(intCells({1, 2})); }, [] { return arrayCell(intCells({1, 3})); }, -1},
      {"arrays equal", [] { return arrayCell(intCells({1, 2})); }, [] { return arrayCell(intCells({1, 2})); }, 0},
      {"Int arrays by element", [] { return intArray({1, -5}); }, [] { return intArray({1, -6}); }, 1},
      {"Int arrays equal", [] { return intArray({3, 4}); }, [] { return intArray({3, 4}); }, 0},
      // The two kinds of Array[Int] compare by count, then by element.
      {"cells = Ints", [] { return arrayCell(intCells({1, 2})); }, [] { return intArray({1, 2}); }, 0},
      {"Ints = cells", [] { return intArray({1, 2}); }, [] { return arrayCell(intCells({1, 2})); }, 0},
      {"cells < longer Ints", [] { return arrayCell(intCells({5})); }, [] { return intArray({1, 1}); }, -1},
      {"Ints > cells by element", [] { return intArray({1, 3}); }, [] { return arrayCell(intCells({1, 2})); }, 1},
  };
  for (const Case& c : cases) {
    OwnedCell a = c.a(), b = c.b();
    EXPECT_EQ(sign(a->compare(*b)), c.expected) << c.name;
  }
  // Other different classes never compare equal, and the order is
  // antisymmetric.
  OwnedCell cells = arrayCell(intCells({1, 2})), list = chainList(intCells({1, 2}));
  EvIntegerCell one(1);
  // Which class comes first is left open here. What must hold is that swapping the operands flips
  // the sign, since an order that breaks this rule cannot be used for sorting.
  for (auto [a, b] : std::vector<std::pair<EvCell*, EvCell*>>{{list.get(), &one}, {list.get(), cells.get()}}) {
    EXPECT_NE(a->compare(*b), 0);
    EXPECT_EQ(sign(a->compare(*b)), -sign(b->compare(*a)));
  }
}

TEST(ListCursor, WalksAnArrayBackedListAndAHeadInFrontOfIt) {
  fenu_test::ActiveContext active;
  OwnedCell list = segmentList(intCells({10, 20, 30}));
  EvListElement* segment = static_cast<EvListCell&>(*list).first();
  EvListCursor c = EvListCursor::begin(segment);
  // The distance is negative, as if the end were subtracted from the position: with three elements
  // left it is -3, and at the end it is 0.
  EXPECT_EQ(c.distanceToEnd(), -3);
  std::vector<int64_t> seen;
  for (; !c.atEnd(); c.next()) seen.push_back(c.value()->asInt());
  EXPECT_EQ(seen, (std::vector<int64_t>{10, 20, 30}));
  EXPECT_EQ(c, EvListCursor::end());
  EXPECT_EQ(c.distanceToEnd(), 0);
  EvListCursor two = EvListCursor::begin(segment);
  two.advance(2);
  EXPECT_EQ(two.value()->asInt(), 30);
  EXPECT_EQ(two.distanceToEnd(), -1);
  EvListCursor three = EvListCursor::begin(segment);
  // Advancing by the whole length lands exactly on the end, which is a valid position but has no
  // value to read.
  three.advance(3);
  EXPECT_TRUE(three.atEnd());

  OwnedCell head = intCell(5);
  auto* first = new EvSimpleListElement(true, *head, segment);
  freeThreadCell(head.release());
  OwnedCell longer = makeCell<EvListCell>(first);
  EXPECT_EQ(first->length(), 4u);
  // An index of -1 means that the cursor stands on a list element itself. The segment is entered
  // that way, so 10 also has -1; the next steps count inside the array, as 1 and 2.
  std::vector<std::pair<int64_t, int64_t>> steps;  // (index, value)
  for (EvListCursor d = EvListCursor::begin(first); !d.atEnd(); d.next()) steps.emplace_back(d.index, d.value()->asInt());
  EXPECT_EQ(steps, (std::vector<std::pair<int64_t, int64_t>>{{-1, 5}, {-1, 10}, {1, 20}, {2, 30}}));
  EvListCursor e = EvListCursor::begin(first);
  EXPECT_EQ(e.distanceToEnd(), -4);
  // This move crosses from the head into the segment: one step reaches 10, the second 20.
  e.advance(2);
  EXPECT_EQ(e.value()->asInt(), 20);
  EXPECT_EQ(e.distanceToEnd(), -2);
  // Only two elements are left, so a move by 5 goes beyond the list and must stop at the end.
  e.advance(5);
  EXPECT_TRUE(e.atEnd());
  // The prepended list shares the segment; dropping it leaves the first list whole.
  longer.reset();
  EXPECT_EQ(textOf(*list).str(), "[10, 20, 30]");
}

TEST(ListElements, TailsAreMadeOncePerPositionAndRemainingLengthsAreSet) {
  fenu_test::ActiveContext active;
  OwnedCell list = segmentList(intCells({1, 2, 3}));
  EvListElement* segment = static_cast<EvListCell&>(*list).first();
  // The first call makes the element for the second position. The next call must return the same
  // one, so holders of a tail can compare pointers.
  EvListElement* second = segment->next();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(segment->next(), second);
  EXPECT_EQ(second->valueCell()->asInt(), 2);
  EXPECT_EQ(second->length(), 2u);
  EvListElement* third = second->next();
  EXPECT_EQ(third->next(), nullptr);
  EXPECT_EQ(third->length(), 1u);

  // A chain built without lengths gets n, n - 1, ... 1 (counted when n = 0).
  std::vector<EvSimpleListElement*> chain;
  EvListElement* next = nullptr;
  // The chain grows from its back: 0 is made first and ends up last, which is why the text reads
  // [3, 2, 1, 0].
  for (int i = 0; i < 4; ++i) {
    OwnedCell v = intCell(i);
    // The last argument leaves the length at 0 for now; setRemainingLengths fills it in below.
    auto* e = new EvSimpleListElement(true, *v, next, 0);
    freeThreadCell(v.release());
    // The new element now links to the old head, so the reference taken for this loop in the
    // previous round is given back. Dropping it before the element exists could free the rest of
    // the chain.
    if (next != nullptr) next->releaseReference();
    e->addReference();
    next = e;
    // Inserting at the front keeps chain[0] the head of the list. These plain pointers stay valid
    // because the built list keeps the elements alive.
    chain.insert(chain.begin(), e);
  }
  OwnedCell built = makeCell<EvListCell>(next);
  next->releaseReference();
  EvListElement::setRemainingLengths(chain.front(), 0);
  // With four elements, chain[0] must report 4 and chain[3] must report 1.
  for (std::size_t i = 0; i < chain.size(); ++i) EXPECT_EQ(chain[i]->length(), chain.size() - i);
  EXPECT_EQ(textOf(*built).str(), "[3, 2, 1, 0]");
}

TEST(CollectionTypes, ListsAndArraysAnnounceTheirElementType) {
  fenu_test::ActiveContext active;
  // A list without elements has an open element type, written '1. An Int array has its element
  // type from its class, so it is Array[Int] even when empty.
  const std::vector<std::pair<std::function<OwnedCell()>, std::string>> cases = {
      {[] { return makeCell<EvListCell>(); }, "List['1]"},
      {[] { return makeCell<EvNilCell>(); }, "List['1]"},
      {[] { return chainList(intCells({1})); }, "List[Int]"},
      {[] { return segmentList(intCells({1})); }, "List[Int]"},
      {[] { return chainList(std::vector<OwnedCell>{}); }, "List['1]"},
      {[] { return arrayCell({}); }, "Array['1]"},
      {[] { return arrayCell(intCells({1})); }, "Array[Int]"},
      {[] { return intArray({}); }, "Array[Int]"},
  };
  for (const auto& [make, text] : cases) {
    OwnedCell cell = make();
    FENU_DataTypes::DataType type;
    cell->getDataType(type);
    EXPECT_EQ(type->GetText().str(), text);
  }
  // Nested: a list of lists of Int.
  std::vector<OwnedCell> inner;
  inner.push_back(chainList(intCells({1})));
  OwnedCell outer = chainList(std::move(inner));
  FENU_DataTypes::DataType type;
  outer->getDataType(type);
  EXPECT_EQ(type->GetText().str(), "List[List[Int]]");
}

// An expression whose value is its payload times ten; counts evaluations.
class TimesTenCell : public EvCell {
 public:
  explicit TimesTenCell(uint64_t v) : EvCell(v) {}
  void evaluateTo(EvCell& out) override {
    ++evaluations;
    // The result is constructed straight into the caller's storage, so out must hold no live cell
    // beforehand: nothing releases an old one here.
    new (&out) EvIntegerCell(payloadInt() * 10);
  }
  // One counter serves all cells of this class and carries on from test to test, so a test sets it
  // to 0 before it counts.
  static inline int evaluations = 0;
};

std::vector<OwnedCell> expressions(std::initializer_list<int64_t> values) {
  std::vector<OwnedCell> cells;
  for (int64_t v : values) cells.push_back(makeCell<TimesTenCell>(static_cast<uint64_t>(v)));
  return cells;
}

TEST(ListElements, CopyElementsToCopiesValuesAndEvaluatesExpressions) {
  fenu_test::ActiveContext active;
  std::vector<std::byte> bytes(4 * sizeof(EvCell));
  auto* out = reinterpret_cast<EvCell*>(bytes.data());
  // Reading also releases each copied cell. That leaves the buffer as plain storage, ready for the
  // next copy; launder is needed because the cells were constructed in raw bytes.
  auto read = [&](std::size_t n) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < n; ++i) {
      EvCell* c = std::launder(out + i);
      texts.push_back(textOf(*c).str());
      c->release();
    }
    return texts;
  };
  std::vector<OwnedCell> strings;
  strings.push_back(stringCell("p"));
  strings.push_back(stringCell("q"));
  OwnedCell chain = chainList(std::move(strings));
  static_cast<EvListCell&>(*chain).first()->copyElementsTo(out);
  EXPECT_EQ(read(2), (std::vector<std::string>{"p", "q"}));
  EXPECT_EQ(textOf(*chain).str(), "[p, q]");  // the copies owned their own texts

  OwnedCell segment = segmentList(intCells({1, 2, 3}));
  EvListElement* second = static_cast<EvListCell&>(*segment).first()->next();
  // The result may exceed the argument: two elements are left from here, and 2 comes back although
  // 1 was asked for.
  EXPECT_EQ(second->lengthUpTo(1), 2u);
  // Copying from the second element on must leave out the first, so 2 and 3 arrive at the start of
  // the buffer.
  second->copyElementsTo(out);
  EXPECT_EQ(read(2), (std::vector<std::string>{"2", "3"}));

  // The false marks the elements as expressions, not values, so that copying them has to evaluate
  // each one: 6 and 7 arrive as 60 and 70.
  OwnedCell expressionsList = segmentList(expressions({6, 7}), false);
  TimesTenCell::evaluations = 0;
  static_cast<EvListCell&>(*expressionsList).first()->copyElementsTo(out);
  EXPECT_EQ(read(2), (std::vector<std::string>{"60", "70"}));
  EXPECT_EQ(TimesTenCell::evaluations, 2);

  // A segment standing at its array's end reads as empty, never past it.
  OwnedCell empty = makeCell<EvListCell>(EvArrayListElement::create(fenu_test::arrayOf({}), 0));
  EXPECT_EQ(textOf(*empty).str(), "[]");
  EvIntegerCell zero(0);
  EXPECT_EQ(codeOf([&] { empty->elementAt(zero); }), 2020);
}

TEST(CollectionEvaluation, ExpressionsAreEvaluatedOnceIntoOneSegment) {
  fenu_test::ActiveContext active;
  // Both shapes must give the same result: a chain of expressions also turns into a single array
  // segment when it is evaluated.
  for (bool chain : {true, false}) {
    TimesTenCell::evaluations = 0;
    OwnedCell list = chain ? chainList(expressions({1, 2, 3}), false) : segmentList(expressions({1, 2, 3}), false);
    OwnedCell value(list->evaluateToNew());
    EXPECT_EQ(TimesTenCell::evaluations, 3);
    EvListElement* first = static_cast<EvListCell&>(*value).first();
    ASSERT_TRUE(first->isArraySegment());
    EXPECT_TRUE(first->holdsValues());
    EXPECT_EQ(first->length(), 3u);
    EXPECT_EQ(textOf(*value).str(), "[10, 20, 30]");
    // The evaluated list is a value: evaluating it again copies it.
    OwnedCell again(value->evaluateToNew());
    // The copy points at the same first element, so evaluating a value costs no new elements, and
    // the count stays at 3.
    EXPECT_EQ(static_cast<EvListCell&>(*again).first(), first);
    EXPECT_EQ(TimesTenCell::evaluations, 3);
    // Indexing the expression list evaluates it; the element outlives the
    // temporary value through the deferred reference.
    EvIntegerCell last(-1);
    EXPECT_EQ(list->elementAt(last)->asInt(), 30);
    EXPECT_EQ(TimesTenCell::evaluations, 6);
    // Pushed on the stack: one value, the evaluated list.
    const std::size_t before = active.state().cellsInUse();
    list->evaluate();
    ASSERT_EQ(active.state().cellsInUse(), before + 1);
    EXPECT_EQ(textOf(active.state().topValue()).str(), "[10, 20, 30]");
    active.state().popAndRelease();
  }
  // Arrays of expressions evaluate to arrays of values.
  TimesTenCell::evaluations = 0;
  // Reading one element of an expression array evaluates the whole array: two evaluations for
  // evaluateToNew and two more for elementAt make 4.
  OwnedCell array = arrayCell(expressions({4, 5}), false);
  OwnedCell value(array->evaluateToNew());
  EXPECT_TRUE(static_cast<EvArrayCell_Cell&>(*value).arrayData()->holdsValues());
  EXPECT_EQ(textOf(*value).str(), "[# 40, 50 #]");
  EvIntegerCell zero(0);
  EXPECT_EQ(array->elementAt(zero)->asInt(), 40);
  EXPECT_EQ(TimesTenCell::evaluations, 4);
}

// An expression that fails on its second evaluation.
class FailingCell : public EvCell {
 public:
  using EvCell::EvCell;
  void evaluateTo(EvCell& out) override {
    // The payload decides, not a count: a cell with 2 throws each time, before anything is
    // constructed in out, and other payloads make a string. Code 1 is reported as 2001 by codeOf.
    if (payload() == 2) throw EvException(1, -1);
    new (&out) EvStringCell(std::string_view("made"));
  }
};

TEST(CollectionEvaluation, AFailingElementLeavesNothingBehind) {
  fenu_test::ActiveContext active;
  std::vector<OwnedCell> cells;
  cells.push_back(makeCell<FailingCell>(1));
  cells.push_back(makeCell<FailingCell>(2));
  OwnedCell list = chainList(std::move(cells), false);
  // The holder is there for the case that no exception comes: the value would still be released
  // and the test would fail on the code alone.
  EXPECT_EQ(codeOf([&] { OwnedCell v(list->evaluateToNew()); }), 2001);
  std::vector<OwnedCell> more;
  more.push_back(makeCell<FailingCell>(1));
  more.push_back(makeCell<FailingCell>(2));
  OwnedCell array = arrayCell(std::move(more), false);
  EXPECT_EQ(codeOf([&] { OwnedCell v(array->evaluateToNew()); }), 2001);
  // The string made for the first element was released (LSan would tell).
}

TEST(CollectionStaging, CopyToStagesAnArrayAndEvaluateToDoesNot) {
  fenu_test::ActiveContext active;
  std::vector<OwnedCell> arrays;
  arrays.push_back(arrayCell(intCells({1, 2, 3})));
  arrays.push_back(intArray({1, 2, 3}));
  for (OwnedCell& array : arrays) {
    // Both array classes are reached through this shared base, so one loop body can check the
    // reference counts of either kind.
    auto* data = static_cast<EvRefCountValueCell<IEvArrayCellData>&>(*array).data();
    // One cell's size and alignment are enough for the copy, whatever its class. The bytes have no
    // destructor to call, so the cell in them must be released by hand.
    alignas(EvCell) std::byte staged[sizeof(EvCell)];
    array->copyTo(*reinterpret_cast<EvCell*>(staged));
    EvCell& s = *std::launder(reinterpret_cast<EvCell*>(staged));
    EXPECT_TRUE(s.isStaged());
    // The staged cell refers to the same array data and adds one reference. Its elements can be
    // read without unpacking it first, and its release brings the count back to 1.
    EXPECT_EQ(s.stagedValue()->payloadPointer<IEvArrayCellData>(), data);
    EXPECT_TRUE(s.stagedValue()->sameClassAs(*array));
    EXPECT_EQ(data->referenceCount(), 2);
    EvIntegerCell i(1);
    EXPECT_EQ(s.elementAt(i)->asInt(), 2);
    s.release();
    EXPECT_EQ(data->referenceCount(), 1);

    alignas(EvCell) std::byte copy[sizeof(EvCell)];
    // Evaluating an array that already holds values gives a plain cell of the same class, which
    // shares the data as well.
    array->evaluateTo(*reinterpret_cast<EvCell*>(copy));
    EvCell& c = *std::launder(reinterpret_cast<EvCell*>(copy));
    EXPECT_FALSE(c.isStaged());
    EXPECT_TRUE(c.sameClassAs(*array));
    EXPECT_EQ(c.payloadPointer<IEvArrayCellData>(), data);
    c.release();
    // Asked of a cell that is not staged, stagedValue returns the cell itself, so callers need not
    // test for staging first.
    EXPECT_EQ(array->stagedValue(), array.get());
  }
}

TEST(ArraySlices, SubArrayOutcomesAndIndexOf) {
  fenu_test::ActiveContext active;
  OwnedCell hundred = arrayCell(intRange(0, 100));
  OwnedCell sixty = arrayCell(intRange(0, 60));
  EvArrayCellData_Cell* h = static_cast<EvArrayCell_Cell&>(*hundred).arrayData();
  EvArrayCellData_Cell* s = static_cast<EvArrayCell_Cell&>(*sixty).arrayData();
  // Each result is held by a cell so that it is released.
  auto hold = [](EvArrayCellData_Cell* d) { return makeCell<EvArrayCell_Cell>(d); };

  // The full range gives back the array itself, while an empty range gives a separate array with
  // no elements.
  EXPECT_EQ(h->subArray(0, 100), h);
  OwnedCell empty = hold(h->subArray(7, 7));
  auto* e = static_cast<EvArrayCell_Cell&>(*empty).arrayData();
  EXPECT_NE(e, h);
  EXPECT_EQ(e->count(), 0u);

  struct Case {
    EvArrayCellData_Cell* array;
    uint64_t from, to;
    bool view;
  };
  // Of 100 elements, slices of 30 and 49 are copied, while 51 and 60 become views. Of 60 elements
  // even a slice of 20 is a view, so the share of the whole is not the only thing that counts.
  for (const Case& c : {Case{h, 10, 40, false}, Case{h, 10, 70, true}, Case{s, 0, 20, true}, Case{h, 0, 49, false},
                        Case{h, 0, 51, true}}) {
    OwnedCell slice = hold(c.array->subArray(c.from, c.to));
    auto* d = static_cast<EvArrayCell_Cell&>(*slice).arrayData();
    EXPECT_EQ(d->count(), c.to - c.from);
    // A copy has no base and offset 0. A view names the array it looks into and where it starts
    // there, and so keeps that array in memory.
    EXPECT_EQ(d->base(), c.view ? c.array : nullptr) << c.from << ".." << c.to;
    EXPECT_EQ(d->offset(), c.view ? c.from : 0);
    // Elements equal their positions in the source, so the first must be from and the last to - 1;
    // the upper bound is not included.
    EXPECT_EQ(d->element(0).asInt(), static_cast<int64_t>(c.from));
    EXPECT_EQ(d->element(d->count() - 1).asInt(), static_cast<int64_t>(c.to - 1));
  }
  // A slice of a view is a view of the root, its offsets added.
  OwnedCell view = hold(h->subArray(10, 70));
  auto* v = static_cast<EvArrayCell_Cell&>(*view).arrayData();
  OwnedCell inner = hold(v->subArray(5, 50));
  auto* w = static_cast<EvArrayCell_Cell&>(*inner).arrayData();
  EXPECT_EQ(w->base(), h);
  // The view starts at 10 and the inner slice 5 further on, hence 15. Pointing at the root keeps
  // views from stacking up on each other.
  EXPECT_EQ(w->offset(), 15u);
  EXPECT_EQ(w->element(0).asInt(), 15);
  // The views keep the root alive after its own cell is gone.
  hundred.reset();
  EXPECT_EQ(textOf(*view).str().substr(0, 10), "[# 10, 11,");
  // Limits are those of the view, which has 60 elements: 61 is refused although the root goes on
  // beyond that point. A start behind the end is refused with the same code.
  EXPECT_EQ(codeOf([&] { v->subArray(5, 61); }), 2002);
  EXPECT_EQ(codeOf([&] { v->subArray(6, 5); }), 2002);

  OwnedCell probes = arrayCell(intCells({0, 1, 2, 9, 4, 5, 6, 9, 8}));
  auto* p = static_cast<EvArrayCell_Cell&>(*probes).arrayData();
  EvIntegerCell nine(9), absent(99);
  // The value 9 stands at positions 3 and 7, and the first one is reported. A value that does not
  // occur gives -1.
  EXPECT_EQ(p->indexOf(nine), 3);
  EXPECT_EQ(p->indexOf(absent), -1);
}

TEST(ListToArray, SharesTheArrayOfAnArrayBackedListAndCopiesAChain) {
  fenu_test::ActiveContext active;
  OwnedCell list = segmentList(intRange(0, 5));
  auto& cell = static_cast<EvListCell&>(*list);
  auto* segment = static_cast<EvArrayListElement*>(cell.first());
  OwnedCell whole(cell.toArrayData());
  // A list that covers its array from the start hands over that very array, so the conversion
  // copies no elements.
  EXPECT_EQ(static_cast<EvArrayCell_Cell&>(*whole).arrayData(), segment->array());

  // From the second element on: a view over the root.
  OwnedCell rest = makeCell<EvListCell>(segment->next());
  OwnedCell restArray(static_cast<EvListCell&>(*rest).toArrayData());
  auto* r = static_cast<EvArrayCell_Cell&>(*restArray).arrayData();
  EXPECT_EQ(r->base(), segment->array());
  EXPECT_EQ(textOf(*restArray).str(), "[# 1, 2, 3, 4 #]");

  OwnedCell chain = chainList(intCells({7, 8}));
  OwnedCell chainArray(static_cast<EvListCell&>(*chain).toArrayData());
  EXPECT_EQ(textOf(*chainArray).str(), "[# 7, 8 #]");
  // A list without any element object must still convert, here to an array of count 0.
  OwnedCell empty = makeCell<EvNilCell>();
  OwnedCell emptyArray(static_cast<EvListCell&>(*empty).toArrayData());
  EXPECT_EQ(textOf(*emptyArray).str(), "[#  #]");
}

TEST(CollectionCells, ResourcesRefuseTypedReadsAndVisitTheirKinds) {
  fenu_test::ActiveContext active;
  OwnedCell list = chainList(intCells({1}));
  // A list refuses these reads with one shared code, and the sub code from 11 to 15 tells which
  // type was asked for.
  const std::vector<std::pair<std::function<void()>, int>> reads = {
      {[&] { list->asInt(); }, 11},
      {[&] { list->asFloat(); }, 12},
      {[&] { list->asBool(); }, 13},
      {[&] { list->asDateTime(); }, 14},
      {[&] {
         kvu::kvuStdString s;
         list->asString(s);
       },
       15},
  };
  for (const auto& [read, sub] : reads) {
    int subCode = 0;
    EXPECT_EQ(codeOf(read, &subCode), 2008);
    EXPECT_EQ(subCode, sub);
  }

  // Each override notes its name, so the final text shows both which method was called and in what
  // order.
  struct Kinds : DefaultAegVisitor_Full {
    std::string seen;
    void VisitCell(EvCell&) override { seen += "Cell "; }
    void VisitListCell(EvCell&) override { seen += "List "; }
    void VisitArrayCell(EvCell&) override { seen += "Array "; }
    void VisitRefCountValueCell(EvCell&) override { seen += "RefCount "; }
  } kinds;
  OwnedCell nil = makeCell<EvNilCell>(), array = arrayCell(intCells({1})), ints = intArray({1});
  alignas(EvCell) std::byte staged[sizeof(EvCell)];
  array->copyTo(*reinterpret_cast<EvCell*>(staged));
  EvCell& s = *std::launder(reinterpret_cast<EvCell*>(staged));
  // The Int array and the staged copy both arrive at the general reference-counted method. A
  // visitor that handles only VisitArrayCell would miss these two.
  for (EvCell* c : {list.get(), nil.get(), array.get(), ints.get(), &s}) c->accept(kinds);
  s.release();
  EXPECT_EQ(kinds.seen, "List List Array RefCount RefCount ");
  EXPECT_EQ(getCellClassName(*ints).str(), "class FENU_Evaluator::EvArrayCell_Optimized<long long>");
}

TEST(IntArrays, ElementAtAndCellAtHandOutTwoReservedCells) {
  fenu_test::ActiveContext active;
  OwnedCell ints = intArray({5, 6, 7});
  auto* data = static_cast<EvArrayCell_Optimized<long long>&>(*ints).arrayData();
  EvIntegerCell zero(0);
  EvCell* a = ints->elementAt(zero);
  // The Int array stores plain numbers, so a read has to present one as a cell. The two calls must
  // use different cells: otherwise this one, which wraps to the last element, would turn the 5
  // held by a into 7.
  EvCell* b = data->cellAt(-1);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->asInt(), 5);
  EXPECT_EQ(b->asInt(), 7);
  std::vector<std::byte> out(3 * sizeof(EvCell));
  auto* cells = reinterpret_cast<EvCell*>(out.data());
  data->copyCellsTo(cells);
  EXPECT_EQ(std::launder(cells + 1)->asInt(), 6);
}

TEST(ArrayCreation, CountsOutsideTheRangeAreRefusedBeforeAllocating) {
  // The first count is the one that a cast to 32 bits would turn into 0, and the extremes would
  // overflow a size computation. The check must therefore come before any arithmetic on the count.
  for (int64_t n : {int64_t{1} << 32, int64_t{-1}, INT64_MIN, INT64_MAX}) {
    int subCode = 0;
    EXPECT_EQ(codeOf([&] { EvArrayCellData_Cell::create(n); }, &subCode), 2002) << n;
    EXPECT_EQ(subCode, 1);
    EXPECT_EQ(codeOf([&] { EvArrayCellData_Optimized<long long>::create(n); }), 2002) << n;
  }
}

// Builds the nested list [[[ ... [1] ... ]]] of the given depth.
OwnedCell nestedList(int depth) {
  OwnedCell list = chainList(intCells({1}));
  // Depth 1 is [1] itself, so the loop adds depth - 1 layers. It works from the inside out without
  // recursion, so building the nest needs no deep stack.
  for (int i = 1; i < depth; ++i) {
    std::vector<OwnedCell> one;
    one.push_back(std::move(list));
    list = chainList(std::move(one));
  }
  return list;
}

TEST(DeepCollections, AMillionElementChainAndDeepNestsOnASmallStack) {
  // The stack has 256 KiB. One native call frame per element or level would overflow it, so
  // releasing, printing and comparing must all manage without that.
  ogm::testing::runOnThread(256 << 10, [] {
    // The setup applies to the running thread, so it has to happen inside the new thread and
    // before the work on deep nests.
    ogm::ExtendableStack::initThread();
    fenu_test::ActiveContext active;
    {
      // The chain is made directly: a million elements, released iteratively.
      EvListElement* next = nullptr;
      // Each number is put in front of the earlier ones, so 999999 is the head and 0 the last
      // element. That is why index -1 gives 0 below.
      for (int64_t i = 0; i < 1000000; ++i) {
        EvIntegerCell v(i);
        auto* e = new EvSimpleListElement(true, v, next);
        if (next != nullptr) next->releaseReference();
        e->addReference();
        next = e;
      }
      OwnedCell list = makeCell<EvListCell>(next);
      next->releaseReference();
      EXPECT_EQ(static_cast<EvListCell&>(*list).length(), 1000000u);
      EvIntegerCell last(-1);
      EXPECT_EQ(list->elementAt(last)->asInt(), 0);
    }
    {
      // Walking a long array-backed list by next makes a long chain of tails.
      OwnedCell list = segmentList(intRange(0, 200000));
      int64_t n = 0;
      // Each step makes a tail that the list then keeps, so leaving this block releases a chain of
      // about 200000 elements.
      for (EvListElement* e = static_cast<EvListCell&>(*list).first(); e != nullptr; e = e->next()) ++n;
      EXPECT_EQ(n, 200000);
    }
    constexpr int kDepth = 20000;
    OwnedCell a = nestedList(kDepth), b = nestedList(kDepth);
    const std::string text = textOf(*a).str();
    // Each level adds one opening and one closing bracket around the single digit: 20000 + 20000 +
    // 1 = 40001. The five characters from 19998 on are the innermost two levels.
    EXPECT_EQ(text.size(), 2u * kDepth + 1);
    EXPECT_EQ(text.substr(kDepth - 2, 5), "[[1]]");
    kvu::kvuStdString preview;
    // Each level has one element, below the limit for shortening, so the preview must equal the
    // full text.
    a->toShortText(preview, false);
    EXPECT_EQ(preview.str(), text);
    EXPECT_EQ(sourceTextOf(*a, 0), text);
    // The two nests are built separately and share nothing, so equality is found only by going
    // down to the innermost 1 in both.
    EXPECT_EQ(a->compare(*b), 0);
    a->walkComponents();
  });
}

}  // namespace
