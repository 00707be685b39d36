// Map cells: texts, lookup (scanned and indexed), the variable-set
// operations and their sharing, order, types, errors, maps built from
// variable sets, query rows, and copies shared between threads.
#include "fenucore/evaluator/MapCells.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/tests/CollectionMakers.h"
#include "fenucore/interpreter/VariableSet.h"
#include "fenucore/types/DataType.h"

namespace {

using namespace FENU_Evaluator;
using fenu_test::arrayOf;
using fenu_test::codeOf;
using fenu_test::intCell;
using fenu_test::intCells;
using fenu_test::intRange;
using fenu_test::makeCell;
using fenu_test::OwnedCell;
using fenu_test::shortTextOf;
using fenu_test::sourceTextOf;
using fenu_test::stringCell;
using fenu_test::stringCells;
using fenu_test::textOf;

// Builds map cells and checks what they print, find, compare and return as types. mapOf turns two
// lists of owned cells into arrays that the new map cell takes over. dataOf reaches the body
// behind a cell, and wrap puts a body into a new cell. The operation tests chain these two, so
// they can compare body addresses and see whether a result is a new body or the old one shared.
OwnedCell mapOf(std::vector<OwnedCell> keys, std::vector<OwnedCell> values) {
  return makeCell<EvMapCell>(arrayOf(std::move(keys)), arrayOf(std::move(values)));
}

OwnedCell intMap(int64_t n) { return mapOf(intRange(1, n), intRange(10, n)); }

// The cast is unchecked, so the cell must really be a map. The reference is valid only while some
// cell still holds the body.
EvMapCellData& dataOf(EvCell& cell) { return *static_cast<EvMapCell&>(cell).data(); }

OwnedCell wrap(EvMapCellData* data) { return makeCell<EvMapCell>(data); }

TEST(MapTexts, TableOfSizesAndForms) {
  struct Case {
    const char* name;
    std::function<OwnedCell()> make;
    // An empty source0 or source1 means that the row does not check that form. No expected source
    // text is itself empty, since even the empty map prints braces.
    std::string text, shortText, source0, source1;
  };
  // The short text changes between ten and eleven entries. Ten print in full, while eleven keep
  // the first five and the last two, put "..." in place of keys 6 to 9, and add the length.
  const Case cases[] = {
      {"empty", [] { return mapOf({}, {}); }, "[]", "[]", "{}", "{\n }"},
      {"two", [] { return mapOf(intCells({1, 2}), intCells({10, 20})); }, "[<1,10>, <2,20>]", "[<1,10>, <2,20>]",
       "{1:10,2:20}", "{\n    1:10,\n    2:20\n }"},
      {"ten", [] { return intMap(10); },
       "[<1,10>, <2,11>, <3,12>, <4,13>, <5,14>, <6,15>, <7,16>, <8,17>, <9,18>, <10,19>]",
       "[<1,10>, <2,11>, <3,12>, <4,13>, <5,14>, <6,15>, <7,16>, <8,17>, <9,18>, <10,19>]",
       "{1:10,2:11,3:12,4:13,5:14,6:15,7:16,8:17,9:18,10:19}", ""},
      {"eleven", [] { return intMap(11); },
       "[<1,10>, <2,11>, <3,12>, <4,13>, <5,14>, <6,15>, <7,16>, <8,17>, <9,18>, <10,19>, <11,20>]",
       "[<1,10>, <2,11>, <3,12>, <4,13>, <5,14>, ..., <10,19>, <11,20>] (len=11)", "", ""},
      {"null value and strings",
       [] {
         std::vector<OwnedCell> values;
         // The value holds the text of the null marker, not an ordinary string, and the map must
         // print it as Null.
         values.push_back(makeCell<EvStringCell>(kvu::kvuStdString::nullString().view()));
         return mapOf(stringCells({"a"}), std::move(values));
       },
       "[<a,Null>]", "[<a,Null>]", "", ""},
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

TEST(MapLookup, FirstEqualKeyScannedAndIndexed) {
  // Because each key is stored twice, the maps hold 6, 34 and 2000 entries.
  for (int64_t n : {3, 17, 1000}) {
    // Every key twice: the first occurrence wins, as with the scan.
    std::vector<OwnedCell> keys = intRange(0, n), values = intRange(100, n);
    // The second copies run backwards and carry -1, so a lookup that picked a later entry would
    // show at once. For n = 3 the keys are 0, 1, 2, 2, 1, 0 and the values 100, 101, 102, -1, -1,
    // -1; key 2 must give 102.
    for (int64_t i = 0; i < n; ++i) {
      keys.push_back(intCell(n - 1 - i));
      values.push_back(intCell(-1));
    }
    OwnedCell map = mapOf(std::move(keys), std::move(values));
    for (int64_t k : {int64_t{0}, n / 2, n - 1}) {
      EvCell* v = static_cast<EvMapCell&>(*map).findValue(*intCell(k));
      ASSERT_NE(v, nullptr) << n;
      EXPECT_EQ(v->asInt(), 100 + k) << n;
    }
    // The keys end at n - 1, so n is the nearest absent key.
    EXPECT_EQ(static_cast<EvMapCell&>(*map).findValue(*intCell(n)), nullptr) << n;
    EXPECT_EQ(static_cast<EvMapCell&>(*map).findValue(*stringCell("0")), nullptr) << n;  // another kind
    // Repeated keys are not merged: the size counts both copies.
    EXPECT_EQ(static_cast<EvMapCell&>(*map).size(), static_cast<uint64_t>(2 * n));
  }
  // Strings indexed, and mixed keys scanned.
  std::vector<OwnedCell> keys, values;
  // Keys go in from "39" down to "0", so position and value differ: "7" sits at index 32 but must
  // give 7.
  for (int i = 0; i < 40; ++i) {
    keys.push_back(stringCell(std::to_string(39 - i)));
    values.push_back(intCell(39 - i));
  }
  OwnedCell strings = mapOf(std::move(keys), std::move(values));
  EXPECT_EQ(static_cast<EvMapCell&>(*strings).findValue(*stringCell("7"))->asInt(), 7);
  EXPECT_EQ(static_cast<EvMapCell&>(*strings).findValue(*stringCell("70")), nullptr);
  // Twenty integers come first and "x" lands at index 20. The values equal the positions, so each
  // answer tells which entry was found.
  std::vector<OwnedCell> mixed = intRange(0, 20);
  mixed.push_back(stringCell("x"));
  OwnedCell mixedMap = mapOf(std::move(mixed), intRange(0, 21));
  EXPECT_EQ(static_cast<EvMapCell&>(*mixedMap).findValue(*stringCell("x"))->asInt(), 20);
  EXPECT_EQ(static_cast<EvMapCell&>(*mixedMap).findValue(*intCell(19))->asInt(), 19);
}

TEST(MapLookup, AbsentKeyIsWrongMapIndexAndRowGivesNull) {
  OwnedCell map = mapOf(stringCells({"a"}), intCells({1}));
  EXPECT_EQ(map->elementAt(*stringCell("a"))->asInt(), 1);
  int sub = 0;
  std::string message;
  // codeOf runs the call and returns the code of the error it throws, filling in the subcode and
  // message for the checks below.
  EXPECT_EQ(codeOf([&] { map->elementAt(*stringCell("zz")); }, &sub, &message), 2004);
  EXPECT_EQ(sub, 1);
  EXPECT_NE(message.find("zz"), std::string::npos) << message;
  EXPECT_EQ(message.find("\"zz\""), std::string::npos) << message;  // unquoted

  OwnedCell row = makeCell<EvQueryRowCell>(arrayOf(stringCells({"id"})), arrayOf(stringCells({"7"})));
  EXPECT_EQ(textOf(*row->elementAt(*stringCell("id"))).str(), "7");
  // Unlike the map above, a row answers an absent key with a string cell holding the null marker
  // instead of throwing.
  EvCell* missing = row->elementAt(*stringCell("name"));
  EXPECT_TRUE(kvu::kvuStdString(static_cast<EvStringCell*>(missing)->text()).isNull());
  EXPECT_EQ(missing, row->elementAt(*stringCell("other")));  // one process-wide cell
  EXPECT_NE(map->compare(*row), 0);  // a map and a row are never equal
}

TEST(MapCreation, ArraysOfDifferentCountsAreRefused) {
  // The arrays are kept as raw pointers because a refused map leaves them with the caller, who
  // must release each one once, however many attempts used it.
  EvArrayCellData_Cell* keys = arrayOf(intCells({1, 2}));
  EvArrayCellData_Cell* values = arrayOf(intCells({1}));
  int sub = 0;
  EXPECT_EQ(codeOf([&] { makeCell<EvMapCell>(keys, values); }, &sub), 2019);
  EXPECT_EQ(sub, 1);
  // One missing array beside a real one is refused like a difference in counts. Only when both are
  // missing, as below, does an empty map result.
  EXPECT_EQ(codeOf([&] { makeCell<EvMapCell>(nullptr, values); }), 2019);
  keys->releaseToPool();  // not taken by the refused map
  values->releaseToPool();
  OwnedCell empty = makeCell<EvMapCell>(nullptr, nullptr);
  EXPECT_EQ(textOf(*empty).str(), "[]");
}

TEST(MapOperations, JoinRemoveUpdateAndSharing) {
  OwnedCell first = mapOf(stringCells({"a", "b"}), stringCells({"1", "2"}));
  OwnedCell second = mapOf(stringCells({"c", "b"}), stringCells({"3", "9"}));
  OwnedCell joined = wrap(dataOf(*first).joinedWith(dataOf(*second)));
  EXPECT_EQ(textOf(*joined).str(), "[<a,1>, <b,2>, <c,3>]");  // the first map's b wins
  // The second map only has "a", which the first already holds, so nothing is added and the join
  // returns the first map's own body. The temporary second map is gone after this line.
  OwnedCell same = wrap(dataOf(*first).joinedWith(dataOf(*mapOf(stringCells({"a"}), stringCells({"x"})))));
  EXPECT_EQ(&dataOf(*same), &dataOf(*first));

  OwnedCell removed = wrap(dataOf(*joined).without("b"));
  EXPECT_EQ(textOf(*removed).str(), "[<a,1>, <c,3>]");
  OwnedCell unchanged = wrap(dataOf(*joined).without("zz"));
  EXPECT_EQ(&dataOf(*unchanged), &dataOf(*joined));

  OwnedCell updated = wrap(dataOf(*joined).updatedWith("b", "new"));
  EXPECT_EQ(textOf(*updated).str(), "[<a,1>, <b,new>, <c,3>]");  // keeps its place
  OwnedCell appended = wrap(dataOf(*joined).updatedWith("d", "4"));
  EXPECT_EQ(textOf(*appended).str(), "[<a,1>, <b,2>, <c,3>, <d,4>]");
  EXPECT_EQ(textOf(*joined).str(), "[<a,1>, <b,2>, <c,3>]");  // maps never change
  // The cell called same shares this body, so the body must outlive the cell it came from.
  first.reset();
  EXPECT_EQ(textOf(*same).str(), "[<a,1>, <b,2>]");
}

TEST(MapOrder, SizeFirstThenEntriesInStoredOrder) {
  struct Case {
    OwnedCell a, b;
    int sign;
  };
  // The first row shows that size decides before content, as key 5 is greater than key 1 yet the
  // smaller map comes first. The second holds the same entries in another order and is still
  // unequal. The third has equal keys, so the values 3 and 2 decide.
  Case cases[] = {
      {mapOf(intCells({5}), intCells({5})), mapOf(intCells({1, 2}), intCells({1, 2})), -1},
      {mapOf(intCells({1, 2}), intCells({1, 2})), mapOf(intCells({2, 1}), intCells({2, 1})), -1},
      {mapOf(intCells({1, 2}), intCells({1, 3})), mapOf(intCells({1, 2}), intCells({1, 2})), 1},
      {mapOf(intCells({1, 2}), intCells({1, 2})), mapOf(intCells({1, 2}), intCells({1, 2})), 0},
      {mapOf({}, {}), mapOf({}, {}), 0},
  };
  for (Case& c : cases) {
    const int64_t order = c.a->compare(*c.b);
    EXPECT_EQ((order > 0) - (order < 0), c.sign) << textOf(*c.a).str() << " vs " << textOf(*c.b).str();
  }
}

TEST(MapTypes, EmptyKeepsVariables) {
  FENU_DataTypes::DataType type;
  mapOf({}, {})->getDataType(type);
  EXPECT_EQ(type->GetText().str(), "Map['1]['2]");
  mapOf(stringCells({"a"}), intCells({1}))->getDataType(type);
  EXPECT_EQ(type->GetText().str(), "Map[String][Int]");
  // Checked last, after types have been handed out for an empty and a filled map.
  EXPECT_EQ(SharedMapType()->GetText().str(), "Map['1]['2]");  // the shared one is not changed
}

TEST(MapFromVariableSet, ChildEntriesThenParentsVisible) {
  VariableSet parent;
  parent.set("a", "pa");
  parent.set("b", "pb");
  parent.set("c", "pc");
  VariableSet child(&parent);
  child.set("b", "cb");
  // Removing "c" hides the parent's entry from the child only; the parent's own map below still
  // lists it.
  child.remove("c");
  OwnedCell map = wrap(new EvMapCellData(child));
  EXPECT_EQ(textOf(*map).str(), "[<b,cb>, <a,pa>]");
  OwnedCell top = wrap(new EvMapCellData(parent));
  EXPECT_EQ(textOf(*top).str(), "[<a,pa>, <b,pb>, <c,pc>]");
  VariableSet empty;
  EXPECT_EQ(textOf(*wrap(new EvMapCellData(empty))).str(), "[]");
}

TEST(MapThreaded, CopiesReleasedOnManyThreads) {
  OwnedCell map = intMap(100);
  std::vector<std::thread> threads;
  // Eight threads make 200 copies each of one body. Keys wrap after 100, so i = 150 looks up key
  // 51 and expects 60.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&map] {
      for (int i = 0; i < 200; ++i) {
        OwnedCell copy = makeCell<EvMapCell>(static_cast<EvMapCell&>(*map).data());
        EXPECT_EQ(static_cast<EvMapCell&>(*copy).findValue(*intCell(1 + i % 100))->asInt(), 10 + i % 100);
      }
    });
  for (std::thread& t : threads) t.join();
  // Read after the joins, when the 1600 copies are gone. Each must have taken and given back
  // exactly one reference, leaving that of the original cell.
  EXPECT_EQ(dataOf(*map).referenceCount(), 1);
}

}  // namespace
