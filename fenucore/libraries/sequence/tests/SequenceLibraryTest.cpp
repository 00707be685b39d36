// The frame of the sequence libraries: built-ins with cell results, the
// catalogue rows and their types, and the Sequence and Map libraries as
// the host's catalogue holds them.
#include "fenucore/libraries/sequence/SequenceFunctionLibrary.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fenucore/evaluator/FilledValues.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/libraries/sequence/MapFunctionLibrary.h"
#include "fenucore/libraries/sequence/SequenceRanges.h"
#include "fenucore/libraries/sequence/tests/SequenceTestSupport.h"
#include "fenucore/libraries/tests/CoreGraph.h"

namespace {

using namespace fenu_test;
using FENU_Evaluator::LowLevelLibrary;

// Cell results: the sum of two Ints as an Int cell, the two texts joined
// as a String cell, and the array of two Ints.
class sopTestSumCell final : public FENU_Libraries::sopCellResult<sopTestSumCell, 2> {
 public:
  // The template argument 2 is the number of argument cells, so a[0] and a[1] are the valid ones.
  // The cell returned is a new one, and it passes to whoever evaluates the call.
  static EvCell* compute(EvCell* a) { return integer(a[0].asInt() + a[1].asInt()); }
};
class sopTestJoinCell final : public FENU_Libraries::sopCellResult<sopTestJoinCell, 2> {
 public:
  static EvCell* compute(EvCell* a) {
    kvu::kvuStdString first, second;
    a[0].asString(first);
    a[1].asString(second);
    return text(first.str() + second.str());
  }
};
class sopTestPairCell final : public FENU_Libraries::sopCellResult<sopTestPairCell, 2> {
 public:
  static EvCell* compute(EvCell* a) {
    std::vector<OwnedCell> cells;
    cells.push_back(intCell(a[0].asInt()));
    cells.push_back(intCell(a[1].asInt()));
    // release() gives up the owner's hold, so the caller gets a bare pointer to free, just as with
    // integer() and text() above.
    return arrayCell(std::move(cells)).release();
  }
};

// Builds a call of T as a program would hold it: an instance made from a prototype, with both
// argument cells handed over to it.
template <class T>
EvCell* over(EvCell* first, EvCell* second) {
  EvCell* cell = LowLevelLibrary::newPrototype<T>();
  EvCell* instance = cell->newInstance();
  // The prototype goes before the arguments are filled in, so the instance has to work without it.
  EvCell::releaseAndFree(cell);
  return CoreContext::fill(instance, {first, second});
}

// The baseline is read once the context exists, so the context's own blocks count in both
// readings. The inner block ends before the second reading, which destroys every Root first.
TEST(CellResults, EveryOperationHandsOverTheComputedCell) {
  ActiveContext context;
  const int64_t baseline = poolBlocksInUse();
  {
    Root sum(over<sopTestSumCell>(integer(40), integer(2)));
    Root join(over<sopTestJoinCell>(text("12"), text("ab")));
    Root pair(over<sopTestPairCell>(integer(1), integer(2)));

    sum->evaluate();
    EXPECT_EQ(context.state().topValue().payloadInt(), 42);
    // evaluate() leaves its result on the state's stack and topValue() only looks at it. The pop
    // takes it off and gives back what it holds.
    context.state().popAndRelease();
    // Raw bytes for one cell. evaluateTo and evaluateToValue build a cell in place, so the storage
    // must hold no live cell when they are called; hence the release() after each use.
    alignas(EvCell) unsigned char storage[16];
    auto* out = reinterpret_cast<EvCell*>(storage);
    sum->evaluateTo(*out);
    EXPECT_EQ(out->payloadInt(), 42);
    out->release();
    sum->evaluateToValue(*out);
    EXPECT_EQ(out->payloadInt(), 42);
    out->release();
    Root made(sum->evaluateToNew());
    EXPECT_EQ(textOf(*made), "42");
    // The scalar reads take the payload of the computed cell.
    EXPECT_EQ(sum->asInt(), 42);
    // The payload bits are taken as they are, with no conversion: the expected double is the one
    // whose bit pattern is 42, a tiny number far from 42.0.
    EXPECT_EQ(sum->asFloat(), std::bit_cast<double>(int64_t{42}));
    EXPECT_TRUE(sum->asBool());
    EXPECT_EQ(sum->asDateTime().toPacked(), 42u);
    // The text starts as "old" to show that asString replaces what is there: appending would give
    // "old12ab".
    kvu::kvuStdString joined("old");
    join->asString(joined);
    EXPECT_EQ(joined.str(), "12ab");

    // A shared value moves out: one holder, no copy left behind.
    pair->evaluate();
    // This pointer goes into the stack, so it may be used only until popAndRelease() below.
    auto* array = static_cast<FENU_Evaluator::EvArrayCell_Cell*>(&context.state().topValue());
    EXPECT_EQ(array->arrayData()->referenceCount(), 1);
    EXPECT_EQ(textOf(*array), "[# 1, 2 #]");
    context.state().popAndRelease();
    Root pairValue(pair->evaluateToNew());
    EXPECT_EQ(static_cast<FENU_Evaluator::EvArrayCell_Cell*>(pairValue.get())->arrayData()->referenceCount(), 1);
  }
  EXPECT_EQ(poolBlocksInUse(), baseline);
}

// Runs over the static row tables alone, with no context: a Catalogue parses each table, and
// typeOf(i) is the type of rows[i].
TEST(Catalogue, EveryRowHasAParsedTypeAndAClassWhereItNeedsOne) {
  const std::vector<std::span<const FENU_Libraries::CatalogueRow>> tables = {
      FENU_Libraries::SequenceFunctionLibrary::sequenceRows(),
      FENU_Libraries::SequenceFunctionLibrary::sliceAndAppendRows(),
      FENU_Libraries::SequenceFunctionLibrary::indexableRows(), FENU_Libraries::MapFunctionLibrary::rows()};
  for (const auto& rows : tables) {
    const FENU_Libraries::Catalogue catalogue(rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(std::string(rows[i].name) + " " + rows[i].signature);
      const std::string typeText = catalogue.typeOf(i)->GetText().str();
      EXPECT_EQ(typeText.find("Undefined"), std::string::npos) << typeText;
      // Compares two truth values, so it checks both directions: a Declared row must have no
      // prototype, and a row of another kind must have one.
      EXPECT_EQ(rows[i].prototype == nullptr, rows[i].kind == FENU_Libraries::RowKind::Declared);
      EXPECT_NE(rows[i].help, nullptr);
    }
  }
}

TEST(Catalogue, TwoLibrariesShareTypesAndHoldTheirOwnPrototypes) {
  ActiveContext context;
  std::unique_ptr<LowLevelLibrary> first(FENU_Libraries::SequenceFunctionLibrary::create());
  std::unique_ptr<LowLevelLibrary> second(FENU_Libraries::SequenceFunctionLibrary::create());
  // Stops the test on unequal sizes, because the loop below checks only b against its end and
  // moves a along with it.
  ASSERT_EQ(first->functionEntries().size(), second->functionEntries().size());
  auto a = first->functionEntries().begin();
  for (auto b = second->functionEntries().begin(); b != second->functionEntries().end(); ++a, ++b) {
    EXPECT_EQ(a->second.type, b->second.type) << a->first;
    // Separate prototypes are what let one library be destroyed while the other goes on making
    // cells, as the end of this test does.
    EXPECT_NE(a->second.prototype, b->second.prototype) << a->first;
  }
  // Types shared by text: length and size have one type per collection kind.
  const auto& entries = second->functionEntries();
  EXPECT_EQ(entries.find("length")->second.type, entries.find("size")->second.type);
  // The second library works on after the first is gone.
  first.reset();
  // The name alone is not enough to choose an entry; the signature picks the one for String.
  EvCell* length = second->newFunctionCell("length", signature("( String -> Int )"));
  ASSERT_NE(length, nullptr);
  Root cell(CoreContext::fill(length, {text("four")}));
  EXPECT_EQ(cell->asInt(), 4);
}

// The texts keep the order in which the library holds them, so comparing the result with a vector
// checks the order as well as the wording.
std::vector<std::string> helpOf(const LowLevelLibrary& library, const char* name) {
  std::vector<std::string> texts;
  for (const FENU_Evaluator::LibraryHelpEntry& entry : library.helpTexts().at(name)) texts.push_back(entry.text);
  return texts;
}

TEST(Catalogue, TheHostCatalogueHoldsTheSequenceAndMapLibraries) {
  CoreContext context;
  const auto& libraries = context.service->libraries().libraries();
  const LowLevelLibrary* sequence = nullptr;
  const LowLevelLibrary* map = nullptr;
  // The libraries are found by their display names. The pointers are borrowed from the service, so
  // they are good only while context lives.
  for (const auto& library : libraries) {
    if (std::string(library->name()) == "Sequence Library") sequence = library.get();
    if (std::string(library->name()) == "Map Library") map = library.get();
  }
  ASSERT_NE(sequence, nullptr);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(helpOf(*sequence, "__get_element__"),
            (std::vector<std::string>{"Extracts an element from the indexable collection:\n  col[idx]",
                                      "Extracts an element at the given index from the list:\n  lst[N]",
                                      "Extracts an element at the given index from the array:\n  arr[N]",
                                      "Extracts a character at the given index from the String:\n  str[N]",
                                      "Extracts an element at the given index from the map:\n  aMap[N]"}));
  EXPECT_EQ(sequence->functionEntries().count("size"), 4u);
  EXPECT_EQ(sequence->functionEntries().count("strLen"), 1u);
  // A name with a single entry is not marked as an overload, while "empty", which exists for
  // several collection kinds, is.
  EXPECT_FALSE(sequence->functionEntries().find("strLen")->second.isOverload);
  EXPECT_TRUE(sequence->functionEntries().find("empty")->second.isOverload);
  std::vector<std::string> mapNames;
  for (const auto& [name, type] : map->declaredFunctions()) mapNames.emplace_back(name);
  // The comparison is by position, so declaredFunctions() has to give the names in this
  // alphabetical order, with none missing or added.
  EXPECT_EQ(mapNames, (std::vector<std::string>{"asStringMap", "createMap", "findKey", "findValue", "hasKey",
                                                "hasValue", "key", "keys", "value", "values"}));
  // The catalogue finds each kind's implementation by the argument types.
  for (const char* type : {"( List[Int] -> Bool )", "( Array[Int] -> Bool )", "( String -> Bool )",
                           "( Map[String][Int] -> Bool )"}) {
    // This goes through the whole catalogue and names no library, so the Map case must be found as
    // readily as the three sequence kinds.
    Root cell(context.catalog().newFunctionCell("empty", signature(type)));
    ASSERT_NE(cell.get(), nullptr) << type;
  }
}

}  // namespace
