// Tuple and record cells: literals and their values, texts, order, field
// access, the update selectors and their errors, sharing of element arrays
// and names tables, the limits, and copies released on many threads.
#include "fenucore/evaluator/TupleCells.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/tests/CollectionMakers.h"
#include "fenucore/evaluator/tests/TestCells.h"

namespace {

using namespace FENU_Evaluator;
using fenu_test::codeOf;
using fenu_test::intCell;
using fenu_test::OwnedCell;
using fenu_test::shortTextOf;
using fenu_test::sourceTextOf;
using fenu_test::textOf;
using kvu::kvuStdString;

// Each release() gives up the wrapper's ownership just as moveTo puts the cell into its slot, so
// the tuple is then the sole owner. The element count is cast to 16 bits, so a longer list would
// be cut short.
OwnedCell staticTuple(std::vector<OwnedCell> cells) {
  OwnedCell tuple(newStaticTupleCell(static_cast<uint16_t>(cells.size())));
  auto& t = static_cast<EvStaticTupleCell&>(*tuple);
  for (std::size_t i = 0; i < cells.size(); ++i) EvCell::moveTo(cells[i].release(), t.element(i));
  return tuple;
}

// Fields are set in the order given, which need not be the order of the texts: recordBA sets b
// first, yet its text starts with a. The record takes over each released cell.
OwnedCell staticRecord(std::vector<std::pair<const char*, OwnedCell>> fields) {
  OwnedCell record(newStaticRecordCell(static_cast<uint16_t>(fields.size())));
  for (auto& [name, cell] : fields) static_cast<EvStaticRecordCell_v2&>(*record).setElement(name, cell.release());
  return record;
}

// The result is a separate cell with its own owner, so a temporary literal may die at the end of
// the statement, as in valueOf(*recordBA()), while the value lives on.
OwnedCell valueOf(EvCell& literal) { return OwnedCell(literal.evaluateToNew()); }

// A record value { b: 2, a: 1 } written b first.
OwnedCell recordBA() {
  std::vector<std::pair<const char*, OwnedCell>> fields;
  fields.emplace_back("b", intCell(2));
  fields.emplace_back("a", intCell(1));
  return staticRecord(std::move(fields));
}

TEST(TupleTexts, TuplesAndRecordsLiteralsAndValues) {
  fenu_test::ActiveContext active;
  struct Case {
    const char* name;
    // A factory rather than a finished cell, so that each literal is built inside the loop and
    // gone before the next case.
    std::function<OwnedCell()> make;
    // source0 and source1 are the source texts for the second argument 0 and 1: all on one line,
    // or one element per line with indentation.
    std::string text, source0, source1;
  };
  const Case cases[] = {
      {"empty tuple", [] { return staticTuple({}); }, "{#  #}", "[]", "[\n ]"},
      {"tuple", [] { return staticTuple(fenu_test::intCells({1, 2})); }, "{# 1, 2 #}", "[1,2]",
       "[\n    1,\n    2\n ]"},
      {"empty record", [] { return staticRecord({}); }, "{  }", "{}", "{\n }"},
      {"record b, a", recordBA, "{ a: 1, b: 2 }", "{'a':1,'b':2}", "{\n    'a': 1,\n    'b': 2\n }"},
  };
  for (const Case& c : cases) {
    OwnedCell literal = c.make();
    OwnedCell value = valueOf(*literal);
    // The literal and the value evaluated from it must be indistinguishable in all three kinds of
    // text.
    for (EvCell* cell : {literal.get(), value.get()}) {
      EXPECT_EQ(textOf(*cell).str(), c.text) << c.name;
      EXPECT_EQ(shortTextOf(*cell), c.text) << c.name;
      EXPECT_EQ(sourceTextOf(*cell, 0), c.source0) << c.name;
      EXPECT_EQ(sourceTextOf(*cell, 1), c.source1) << c.name;
    }
    EXPECT_EQ(value->compare(*literal), 0) << c.name;
  }
}

TEST(TupleEvaluation, LiteralsGiveValuesOnEveryPath) {
  fenu_test::ActiveContext active;
  OwnedCell tuple = staticTuple(fenu_test::intCells({1, 2}));
  OwnedCell record = recordBA();
  for (EvCell* literal : {tuple.get(), record.get()}) {
    const std::string text = textOf(*literal).str();
    // evaluate leaves its result on the evaluation stack; popMovedTo takes it off into a fresh
    // cell, so the next literal starts with the stack as it was.
    literal->evaluate();
    OwnedCell pushed(static_cast<EvCell*>(allocateThreadCell()));
    active.state().popMovedTo(*pushed);
    EXPECT_EQ(textOf(*pushed).str(), text);
    // evaluateTo builds a cell in raw storage, hence the alignment and the launder before the
    // bytes are used as an EvCell. No OwnedCell holds this storage, so the cell must be released
    // by hand, and only released: the memory itself is on the native stack.
    alignas(EvCell) std::byte into[sizeof(EvCell)];
    literal->evaluateTo(*reinterpret_cast<EvCell*>(into));
    EvCell* filled = std::launder(reinterpret_cast<EvCell*>(into));
    EXPECT_EQ(textOf(*filled).str(), text);
    // This runs for the record too, so a record value must also be usable as an
    // EvDynamicTupleCell; later tests rely on that to read its elements.
    EXPECT_EQ(dynamic_cast<EvDynamicTupleCell*>(filled) != nullptr, true);
    filled->release();
  }
  OwnedCell value = valueOf(*record);
  EXPECT_TRUE(dynamic_cast<EvDynamicRecordCell_v2*>(value.get()) != nullptr);
  EXPECT_EQ(static_cast<EvDynamicRecordCell_v2&>(*value).recordNames().get(),
            static_cast<EvStaticRecordCell_v2&>(*record).recordNames().get());  // shared names
  int sub = 0;
  EXPECT_EQ(codeOf([&] { value->asInt(); }, &sub), 2015);
  EXPECT_EQ(sub, 1);
  EXPECT_EQ(codeOf([&] { tuple->asBool(); }), 2015);
  // Literals refuse the fix-up step that follows a raw copy, unlike the updater cell further down,
  // which supports it.
  EXPECT_THROW(tuple->afterCopy(), std::runtime_error);
  EXPECT_THROW(record->afterCopy(), std::runtime_error);
}

TEST(RecordAccess, PushByNameAndPathAndHas) {
  fenu_test::ActiveContext active;
  std::vector<std::pair<const char*, OwnedCell>> outerFields;
  outerFields.emplace_back("inner", valueOf(*recordBA()));
  outerFields.emplace_back("x", intCell(7));
  OwnedCell outer = valueOf(*staticRecord(std::move(outerFields)));
  outer->pushRecordElement("x");
  EXPECT_EQ(active.state().topValue().asInt(), 7);
  active.state().popAndRelease();
  // The path is read from the back: "inner" is looked up in outer first, then "a" in the record
  // found there, which gives 1.
  outer->pushRecordElementByPath({"a", "inner"});  // outermost last
  EXPECT_EQ(active.state().topValue().asInt(), 1);
  active.state().popAndRelease();
  EXPECT_TRUE(outer->hasRecordElement("x"));
  EXPECT_FALSE(outer->hasRecordElement("y"));
  EXPECT_FALSE(recordBA()->hasRecordElement("a"));  // literals answer false

  int sub = 0;
  std::string message;
  EXPECT_EQ(codeOf([&] { outer->pushRecordElement("y"); }, &sub, &message), 2018);
  EXPECT_EQ(sub, 1);
  EXPECT_NE(message.find("[y]"), std::string::npos) << message;
  // "nope" is the outermost name, so the lookup fails on outer itself and "a" is never reached.
  // The sub-code is 2 here, against 1 for a single name.
  EXPECT_EQ(codeOf([&] { outer->pushRecordElementByPath({"a", "nope"}); }, &sub, &message), 2018);
  EXPECT_EQ(sub, 2);
  EXPECT_NE(message.find("nope"), std::string::npos) << message;
}

TEST(TupleUpdate, SelectorsReplaceOneElementAndCopyTheRest) {
  fenu_test::ActiveContext active;
  // {# 1, {# 2, 3 #} #} with position 2 then 1 replaced by 9.
  std::vector<OwnedCell> cells;
  cells.push_back(intCell(1));
  cells.push_back(valueOf(*staticTuple(fenu_test::intCells({2, 3}))));
  OwnedCell target = valueOf(*staticTuple(std::move(cells)));
  // This path runs the other way from pushRecordElementByPath, outermost first: 2 picks the inner
  // tuple, then 1 picks its element 2. Positions count from 1, while element() below counts from
  // 0.
  OwnedCell updater(newTupleAttributeUpdaterCell({2, 1}));
  auto& u = static_cast<EvTupleAttributeUpdater&>(*updater);
  // Sub-cell 0 holds the tuple to change and sub-cell 1 the new value. The target is evaluated
  // into the slot rather than moved, so it can still be compared with the result afterwards.
  target->evaluateTo(u.subCell(0));
  EvCell::moveTo(intCell(9).release(), u.subCell(1));
  OwnedCell result(updater->evaluateToNew());
  EXPECT_EQ(textOf(*result).str(), "{# 1, {# 9, 3 #} #}");
  EXPECT_EQ(textOf(*target).str(), "{# 1, {# 2, 3 #} #}");
  auto& inner = static_cast<EvDynamicTupleCell&>(static_cast<EvDynamicTupleCell&>(*result).element(1));
  auto& oldInner = static_cast<EvDynamicTupleCell&>(static_cast<EvDynamicTupleCell&>(*target).element(1));
  EXPECT_NE(inner.elements(), oldInner.elements());  // both levels are new arrays

  // A deep copy of the updater has its own path and sub-cells.
  OwnedCell copy(static_cast<EvCell*>(allocateThreadCell()));
  // rawCopy alone would leave both cells with the same payload; afterCopy gives the copy its own.
  // Dropping the updater before the copy is evaluated shows that nothing is still shared with it.
  EvCell::rawCopy(copy.get(), *updater)->afterCopy();
  EXPECT_NE(copy->payload(), updater->payload());
  updater.reset();
  OwnedCell again(copy->evaluateToNew());
  EXPECT_EQ(textOf(*again).str(), "{# 1, {# 9, 3 #} #}");

  // Position 3 of a 2-tuple, and 0: 18/3 without a name; the new value is released.
  for (int32_t position : {3, 0}) {
    fenu_test::CountingCell::reset();
    int sub = 0;
    // The raw pointer passes ownership to withTupleElement, even when that throws. CountingCell
    // notes its number at each release, so a list of exactly one 42 rules out both a leak and a
    // double release.
    EvCell* newValue = new (allocateThreadCell()) fenu_test::CountingCell(42);
    EXPECT_EQ(codeOf([&] { target->withTupleElement(&position, 1, newValue); }, &sub), 2018);
    EXPECT_EQ(sub, 3);
    EXPECT_EQ(fenu_test::CountingCell::releases, std::vector<uint64_t>{42});
  }
}

TEST(RecordUpdate, SelectorsByNameAndTheMissingField) {
  fenu_test::ActiveContext active;
  OwnedCell target = valueOf(*recordBA());
  OwnedCell updater(newRecordAttributeUpdaterCell({kvuStdString("b")}));
  auto& u = static_cast<EvRecordAttributeUpdater_v2&>(*updater);
  target->evaluateTo(u.subCell(0));
  EvCell::moveTo(intCell(5).release(), u.subCell(1));
  // The updater is asked through evaluate here, so the new record arrives on the evaluation stack
  // and has to be popped.
  updater->evaluate();
  EXPECT_EQ(textOf(active.state().topValue()).str(), "{ a: 1, b: 5 }");
  active.state().popAndRelease();

  fenu_test::CountingCell::reset();
  const kvuStdString missing("zz");
  int sub = 0;
  std::string message;
  EvCell* newValue = new (allocateThreadCell()) fenu_test::CountingCell(7);
  EXPECT_EQ(codeOf([&] { target->withRecordElement(&missing, 1, newValue); }, &sub, &message), 2018);
  EXPECT_EQ(sub, 3);
  EXPECT_NE(message.find("zz"), std::string::npos) << message;
  EXPECT_EQ(fenu_test::CountingCell::releases, std::vector<uint64_t>{7});
}

TEST(TupleSharing, CopiesShareAndTheNamesGoWithTheLastRecord) {
  fenu_test::ActiveContext active;
  // A weak pointer watches the names table without being a holder, so it expires exactly when the
  // last record lets go.
  std::weak_ptr<utilRecordNames> names;
  {
    OwnedCell literal = recordBA();
    OwnedCell first = valueOf(*literal);
    names = static_cast<EvDynamicRecordCell_v2&>(*first).recordNames();
    OwnedCell copy(static_cast<EvCell*>(allocateThreadCell()));
    first->evaluateTo(*copy);
    EXPECT_EQ(static_cast<EvDynamicTupleCell&>(*copy).elements(), static_cast<EvDynamicTupleCell&>(*first).elements());
    // With the literal and the first value gone, the copy alone must keep both the element array
    // and the names alive.
    first.reset();
    literal.reset();
    EXPECT_EQ(textOf(*copy).str(), "{ a: 1, b: 2 }");
    EXPECT_FALSE(names.expired());
  }
  EXPECT_TRUE(names.expired());
}

TEST(TupleOrder, ElementsAndFieldsInOrder) {
  fenu_test::ActiveContext active;
  auto tuple = [](std::initializer_list<int64_t> v) { return valueOf(*staticTuple(fenu_test::intCells(v))); };
  // The count decides before any element does: one element 9 sorts before 1, 2. With equal counts
  // the first difference decides, so 1, 3 comes after 1, 2.
  EXPECT_LT(tuple({9})->compare(*tuple({1, 2})), 0);
  EXPECT_GT(tuple({1, 3})->compare(*tuple({1, 2})), 0);
  EXPECT_EQ(tuple({1, 2})->compare(*tuple({1, 2})), 0);
  std::vector<std::pair<const char*, OwnedCell>> one;
  one.emplace_back("z", intCell(0));
  EXPECT_LT(valueOf(*staticRecord(std::move(one)))->compare(*recordBA()), 0);  // fewer fields first
  EXPECT_EQ(valueOf(*recordBA())->compare(*valueOf(*recordBA())), 0);
  // Against a cell of another kind only inequality is checked, not which side comes first.
  EXPECT_NE(tuple({1, 2})->compare(*intCell(1)), 0);
}

TEST(RecordNamesTable, DedupeAddAndLimits) {
  // An index is given at a name's first appearance: b gets 0, a gets 1, the second b adds nothing,
  // and c gets 2. The map itself is ordered by name.
  RecordNames names = makeRecordNames({"b", "a", "b", "c"});
  EXPECT_EQ(*names, (utilRecordNames{{"a", 1}, {"b", 0}, {"c", 2}}));
  RecordNames shared = names;
  EXPECT_EQ(addRecordName(shared, "a"), 1);
  EXPECT_EQ(shared.get(), names.get());  // present: nothing written
  // The new index is the old size, 3. As names still holds the same table, the addition goes to a
  // private copy and names keeps its three entries.
  EXPECT_EQ(addRecordName(shared, "d"), 3);
  EXPECT_NE(shared.get(), names.get());  // copied before writing
  EXPECT_EQ(names->size(), 3u);

  OwnedCell record(newDynamicRecordCell({"x", "y", "x"}));
  // The repeated x takes no second slot, so three names give two elements.
  EXPECT_EQ(static_cast<EvDynamicRecordCell_v2&>(*record).count(), 2);
  EXPECT_TRUE(record->hasRecordElement("y"));

  std::vector<kvuStdString> many;
  // The names "0" to "32767" are all distinct and fill the table exactly to its limit, with 32767
  // as the highest index. One name more must fail both when added to a full table and when a table
  // is built from the list.
  for (int i = 0; i < 32768; ++i) many.emplace_back(std::to_string(i).c_str());
  RecordNames full = makeRecordNames(many);
  EXPECT_EQ(full->size(), 32768u);
  EXPECT_THROW(addRecordName(full, "one more"), kvu::Exception);
  many.emplace_back("one more");
  try {
    makeRecordNames(many);
    ADD_FAILURE() << "no exception";
  } catch (const kvu::Exception& e) {
    EXPECT_EQ(e.text.str(), "Too many tuple or record elements!");
  }
}

TEST(TupleThreaded, CopiesOfOneRecordMadeAndReleasedOnManyThreads) {
  fenu_test::ActiveContext active;
  OwnedCell record = valueOf(*recordBA());
  std::weak_ptr<utilRecordNames> names = static_cast<EvDynamicRecordCell_v2&>(*record).recordNames();
  // One copy per thread, the original dropped: the last holder is a thread.
  std::vector<OwnedCell> held;
  for (int t = 0; t < 8; ++t) {
    held.emplace_back(static_cast<EvCell*>(allocateThreadCell()));
    // Each copy shares the element array and names table of the one record, so the threads below
    // all work on the same shared counts.
    record->evaluateTo(*held.back());
  }
  record.reset();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&held, t] {
      // Each thread empties only its own slot, and held is not resized while they run, so the
      // vector needs no lock. The cell, made on the main thread, is released on this one when mine
      // goes out of scope.
      OwnedCell mine = std::move(held[static_cast<std::size_t>(t)]);
      for (int i = 0; i < 200; ++i) {
        OwnedCell copy(static_cast<EvCell*>(allocateThreadCell()));
        // Every round takes a share and drops it again while the other threads do the same, so a
        // lost count would free the record too early or never.
        mine->evaluateTo(*copy);
        EXPECT_TRUE(copy->hasRecordElement("a"));
      }
    });
  // Only after all joins is every holder certainly gone; checking the weak pointer earlier would
  // race with the threads.
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(names.expired());
}

}  // namespace
