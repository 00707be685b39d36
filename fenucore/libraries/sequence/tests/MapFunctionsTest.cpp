// The Map library through the catalogue's cells: maps over the given
// arrays, positions that wrap, searches, record texts, and the errors.
#include "fenucore/libraries/sequence/MapFunctions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/TupleCells.h"
#include "fenucore/libraries/sequence/tests/SequenceTestSupport.h"
#include "fenucore/libraries/tests/CoreGraph.h"

namespace {

using namespace fenu_test;
using FENU_Evaluator::EvArrayCell_Cell;
using FENU_Evaluator::EvException;

// Returns 0 when the evaluation succeeds, so a test that expects an error code fails in that case.
// Exceptions of other types are not caught and end the test.
int errorCode(EvCell& cell) {
  try {
    cell.evaluateToNew();
  } catch (const EvException& e) {
    return e.code;
  }
  return 0;
}

// The tests build a map once and then pass copies of it to the functions, as a call takes over its
// arguments. The helpers keep the call cell in a Root while its result is being read.
class MapFunctions : public ::testing::Test {
 protected:
  // createMap of the arrays, as a value.
  OwnedCell createMap(OwnedCell keys, OwnedCell values) {
    Root create(context.call("createMap", "( Array[String] * Array[Int] -> Map[String][Int] )",
                             {keys.release(), values.release()}));
    return OwnedCell(create->evaluateToNew());
  }
  // Evaluating a map value gives a further cell for the same map. The copies share its key and
  // value arrays, which is what lets the first test compare array addresses through them.
  EvCell* copy(const OwnedCell& value) { return value->evaluateToNew(); }
  int64_t intCall(const char* name, const char* type, std::initializer_list<EvCell*> arguments) {
    // Also used for functions of type Bool, whose answer then reads as 0 or 1.
    return Root(context.call(name, type, arguments))->asInt();
  }
  std::string textOfCall(const char* name, const char* type, std::initializer_list<EvCell*> arguments) {
    Root cell(context.call(name, type, arguments));
    Root value(cell->evaluateToNew());
    // Strings inside the text come out in single quotes, so the expected texts carry them too.
    return textOf(*value, true).str();
  }

  CoreContext context;
};

TEST_F(MapFunctions, AMapOverTheGivenArrays) {
  OwnedCell keys = arrayCell(stringCells({"a", "b", "a"}));
  OwnedCell values = arrayCell(intCells({1, 2, 3}));
  // Noted before the arrays are moved into createMap; afterwards keys and values are empty and the
  // addresses could no longer be asked for.
  auto* keyData = static_cast<EvArrayCell_Cell&>(*keys).arrayData();
  auto* valueData = static_cast<EvArrayCell_Cell&>(*values).arrayData();
  OwnedCell m = createMap(std::move(keys), std::move(values));
  const char* find = "( Map[String][Int] * String -> Int )";
  EXPECT_EQ(intCall("length", "( Map[String][Int] -> Int )", {copy(m)}), 3);
  // The key "a" stands at positions 0 and 2, and a search reports the first. A missing key is -1
  // for findKey and not an error, unlike element access with a missing key.
  EXPECT_EQ(intCall("findKey", find, {copy(m), text("a")}), 0);
  EXPECT_EQ(intCall("findKey", find, {copy(m), text("z")}), -1);
  EXPECT_EQ(intCall("hasKey", "( Map[String][Int] * String -> Bool )", {copy(m), text("z")}), 0);
  EXPECT_EQ(intCall("hasKey", "( Map[String][Int] * String -> Bool )", {copy(m), text("b")}), 1);
  EXPECT_EQ(intCall("findValue", "( Map[String][Int] * Int -> Int )", {copy(m), integer(3)}), 2);
  EXPECT_EQ(intCall("hasValue", "( Map[String][Int] * Int -> Bool )", {copy(m), integer(4)}), 0);
  EXPECT_EQ(intCall("__get_element__", find, {copy(m), text("a")}), 1);  // the first of equal keys
  const char* key = "( Map[String][Int] * Int -> String )";
  // Positions wrap by the map's length of 3 like array indices: -1 is position 2, 3 is position 0
  // and -2 is position 1. Access by position also reaches the second "a", which a search by key
  // does not.
  EXPECT_EQ(textOfCall("key", key, {copy(m), integer(2)}), "'a'");
  EXPECT_EQ(textOfCall("key", key, {copy(m), integer(-1)}), "'a'");
  EXPECT_EQ(textOfCall("key", key, {copy(m), integer(3)}), "'a'");
  EXPECT_EQ(textOfCall("key", key, {copy(m), integer(-2)}), "'b'");
  EXPECT_EQ(intCall("value", "( Map[String][Int] * Int -> Int )", {copy(m), integer(4)}), 2);
  // keys and values are the very arrays given.
  Root keysOf(context.call("keys", "( Map[String][Int] -> Array[String] )", {copy(m)}));
  Root valuesOf(context.call("values", "( Map[String][Int] -> Array[Int] )", {copy(m)}));
  Root keyArray(keysOf->evaluateToNew());
  Root valueArray(valuesOf->evaluateToNew());
  // Compares addresses, not contents: a map that copied its arrays would hold equal elements and
  // still fail here.
  EXPECT_EQ(static_cast<EvArrayCell_Cell&>(*keyArray).arrayData(), keyData);
  EXPECT_EQ(static_cast<EvArrayCell_Cell&>(*valueArray).arrayData(), valueData);
}

TEST_F(MapFunctions, IntArraysBecomeArraysOfCells) {
  // The keys and values come as Int arrays here, and the lookups must work as they do over arrays
  // of cells: 8 is found at position 1 and gives 80.
  Root create(context.call("createMap", "( Array[Int] * Array[Int] -> Map[Int][Int] )",
                           {intArray({7, 8}).release(), intArray({70, 80}).release()}));
  OwnedCell m(create->evaluateToNew());
  EXPECT_EQ(intCall("__get_element__", "( Map[Int][Int] * Int -> Int )", {copy(m), integer(8)}), 80);
  EXPECT_EQ(intCall("findKey", "( Map[Int][Int] * Int -> Int )", {copy(m), integer(8)}), 1);
  EXPECT_EQ(textOfCall("keys", "( Map[Int][Int] -> Array[Int] )", {copy(m)}), "[# 7, 8 #]");
}

// Past 16 keys findKey and hasKey search the map's sorted index: the answer
// is still the first of equal keys, and a probe of another kind is absent.
TEST_F(MapFunctions, KeysOfALargeMapAreFoundAtTheirFirstPosition) {
  // A plain record of the keys in map order, from which the expected positions are worked out
  // independently of the map.
  std::vector<int64_t> keys;
  std::vector<OwnedCell> keyCells, valueCells;
  for (int64_t i = 0; i < 40; ++i) {
    // The keys run 0, 12, 11 and so on down to 1, then repeat, so they are unsorted and have
    // duplicates. Key 0 stands at 0, 13, 26 and 39, and key 12 at 1, 14 and 27; an index that
    // returned just one of the equal keys would miss the first position.
    keys.push_back((39 - i) % 13);  // 13 distinct keys, each up to four times
    keyCells.push_back(intCell(keys.back()));
    valueCells.push_back(intCell(i));
  }
  Root create(context.call("createMap", "( Array[Int] * Array[Int] -> Map[Int][Int] )",
                           {arrayCell(std::move(keyCells)).release(), arrayCell(std::move(valueCells)).release()}));
  OwnedCell m(create->evaluateToNew());
  // Goes one past the smallest and the largest key, so that probes which fall off either end of
  // the sorted index are covered as well.
  for (int64_t k = -1; k <= 13; ++k) {
    const auto first = std::find(keys.begin(), keys.end(), k);
    const int64_t expected = first == keys.end() ? -1 : first - keys.begin();
    EXPECT_EQ(intCall("findKey", "( Map[Int][Int] * Int -> Int )", {copy(m), integer(k)}), expected) << k;
    EXPECT_EQ(intCall("hasKey", "( Map[Int][Int] * Int -> Bool )", {copy(m), integer(k)}), expected >= 0) << k;
  }
  // The text "3" must not match the Int key 3, and comparing the two kinds during the search must
  // not raise an error.
  EXPECT_EQ(intCall("findKey", "( Map[Int][Int] * String -> Int )", {copy(m), text("3")}), -1);
  EXPECT_EQ(intCall("findValue", "( Map[Int][Int] * Int -> Int )", {copy(m), integer(39)}), 39);
}

// In an empty map no position can be wrapped, so key and value fail with the code that empty
// arrays give, instead of yielding a default.
TEST_F(MapFunctions, EmptyMapsAndUnequalArraysFail) {
  OwnedCell empty = createMap(arrayCell({}), arrayCell({}));
  for (const char* name : {"key", "value"}) {
    Root cell(context.call(name, "( Map[String][Int] * Int -> Int )", {copy(empty), integer(0)}));
    EXPECT_EQ(errorCode(*cell), 2022) << name;
  }
  // Building the call succeeds; the lengths 2 and 1 are found to differ only when the cell is
  // evaluated, which is why the error is looked for in errorCode.
  Root unequal(context.call("createMap", "( Array[String] * Array[Int] -> Map[String][Int] )",
                            {arrayCell(stringCells({"a", "b"})).release(), arrayCell(intCells({1})).release()}));
  EXPECT_EQ(errorCode(*unequal), 2019);
}

TEST_F(MapFunctions, RecordsBecomeMapsOfTheirFieldTexts) {
  EvCell* record = FENU_Evaluator::newDynamicRecordCell({"b", "a", "long"});
  auto* fields = static_cast<FENU_Evaluator::EvDynamicRecordCell_v2*>(record);
  // The slots are found by name and not by the order in which the names were given, since the
  // record may arrange its fields differently. The result below lists a before b although b was
  // named first.
  const FENU_Evaluator::utilRecordNames& names = *fields->recordNames();
  // The cells are constructed in place in the record's own slots, so there is no separate pointer
  // to release for them.
  new (&fields->element(static_cast<std::size_t>(names.at("b")))) FENU_Evaluator::EvIntegerCell(5);
  new (&fields->element(static_cast<std::size_t>(names.at("a")))) FENU_Evaluator::EvStringCell(std::string_view("x"));
  // Three different letters show which parts survive the shortening: the first 30 characters and
  // the last 10 are kept, the 20 in the middle give way to dots, and the full length of 60 is
  // added.
  const std::string sixty = std::string(30, 'p') + std::string(20, 'q') + std::string(10, 'r');
  new (&fields->element(static_cast<std::size_t>(names.at("long"))))
      FENU_Evaluator::EvStringCell(std::string_view(sixty));
  EXPECT_EQ(textOfCall("asStringMap", "( RecordX[]['1] -> Map[String][String] )", {record}),
            "[<'a','x'>, <'b','5'>, <'long','" + std::string(30, 'p') + " ... " + std::string(10, 'r') +
                " (len=60)'>]");
  // The function type is accepted although the argument is an Int, so the check of the argument's
  // real kind takes place during evaluation.
  Root notRecord(context.call("asStringMap", "( RecordX[]['1] -> Map[String][String] )", {integer(1)}));
  EXPECT_EQ(errorCode(*notRecord), 2017);
}

}  // namespace
