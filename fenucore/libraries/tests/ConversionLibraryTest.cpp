// The Conversion library through the catalog: its registrations, the
// String view of Float results, lists and arrays sharing their data, and
// the texts of a value nested far deeper than a small native stack holds.
#include "fenucore/libraries/conversion/ConversionFunctionLibrary.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/tests/support/SmallStackThread.h"
#include "fenucore/libraries/TypeConstants.h"
#include "fenucore/libraries/tests/CoreGraph.h"

namespace {

using namespace fenu_test;

// The help texts of a name: its general text, then those of the
// implementations that have one.
std::vector<std::string> helpTexts(const FENU_Evaluator::LowLevelLibrary& library, const char* name) {
  // A name without help gives an empty list, not an error, so comparing it with a row still works
  // and shows the difference.
  std::vector<std::string> texts;
  const auto found = library.helpTexts().find(name);
  if (found != library.helpTexts().end())
    for (const FENU_Evaluator::LibraryHelpEntry& entry : found->second) texts.push_back(entry.text);
  return texts;
}

TEST(ConversionLibrary, RegistersEachNameWithItsImplementationsAndHelp) {
  // create() returns a library that the caller owns, so it is held here for the whole test.
  std::unique_ptr<FENU_Evaluator::LowLevelLibrary> library(FENU_Libraries::ConversionFunctionLibrary::create());
  EXPECT_STREQ(library->name(), "Conversion Library");
  struct Row {
    const char* name;
    std::vector<std::string> types;  // of the implementations, in order
    std::vector<std::string> help;
  };
  const std::string toString = "( '1 -> String )";
  const std::vector<std::string> stringTypes = {"( Int -> String )", "( Float -> String )", "( Bool -> String )",
                                                "( String -> String )", toString};
  // The order of the types in a row matters, as it is compared with the order of the entries under
  // that name. A new overload must be added here in its place of registration.
  const Row rows[] = {
      {"asFloat", {"( Int -> Float )", "( Bool -> Float )", "( String -> Float )"}, {"Converts a value to a float."}},
      {"ceil", {"( Float -> Int )"}, {"Rounds a float to a closest not smaller integer."}},
      {"floor", {"( Float -> Int )"}, {"Rounds a float to a closest not greater integer."}},
      {"round", {"( Float -> Int )"}, {"Rounds a float to a closest integer."}},
      {"asInt", {"( Float -> Int )", "( Bool -> Int )", "( String -> Int )"}, {"Converts a value to an integer."}},
      {"ascii", {"( String -> Int )"}, {"Returns ascii code of the first character of the string."}},
      {"asBool", {"( Int -> Bool )", "( Float -> Bool )", "( String -> Bool )"}, {"Converts a value to a bool."}},
      {"asString", stringTypes, {"Converts a value to a string."}},
      {"__operator_un_post_$", stringTypes, {"Converts a value to a string."}},
      {"asPreview", {"( String -> String )", toString}, {"Converts a value to a shortened string."}},
      {"toString", {"( Float * Int -> String )"}, {"Converts a float value to a string with given precision."}},
      {"toJSON", {toString}, {"Converts a value to a string in JSON format."}},
      {"toFmtJSON", {toString}, {"Converts a value to a string in pretty JSON format."}},
      {"asChar", {"( Int -> String )", "( Float -> String )", "( Bool -> String )"},
       {"Converts a value to a character."}},
      {"asList",
       {"( Array['1] -> List['1] )", "( List['1] -> List['1] )"},
       {"Converts a sequence to a list", "Converts an array to a list.", "Copy a list."}},
      {"asArray",
       {"( List['1] -> Array['1] )", "( Array['1] -> Array['1] )"},
       {"Converts a sequence to an array", "Converts a list to an array.", "Copy an array."}},
  };
  std::size_t implementations = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> types;
    // Collects the implementations registered under one name, in the order in which the library
    // holds them.
    const auto range = library->functionEntries().equal_range(row.name);
    for (auto it = range.first; it != range.second; ++it) {
      types.push_back(it->second.type->Get()->GetText().str());
      // With several types under a name, each of its entries must be marked as an overload; a name
      // with a single type must not be.
      EXPECT_EQ(it->second.isOverload, row.types.size() > 1);
    }
    // The expected types are parsed and printed again, so both sides have the same spelling and a
    // difference in spacing does not count.
    std::vector<std::string> expected;
    for (const std::string& text : row.types) expected.push_back(signature(text.c_str())->GetText().str());
    EXPECT_EQ(types, expected);
    EXPECT_EQ(helpTexts(*library, row.name), row.help);
    implementations += types.size();
  }
  // The loop looks only at names in the table. The two totals catch the rest: 16 names and 35
  // implementations, so a function registered without a row here fails the test.
  EXPECT_EQ(library->declaredFunctions().size(), std::size(rows));
  EXPECT_EQ(implementations, library->functionEntries().size());
  // The declared types parse (none is the Undefined type).
  for (const auto& [name, type] : library->declaredFunctions())
    EXPECT_NE(type->Get(), FENU_Libraries::typeConstants().undefined.Get()) << name;
}

// Two ways to a text must stay distinct: the String view of a Float result gives "1e+05", while
// the function asString gives "1e+05." with a point at the end.
TEST(ConversionLibrary, TheStringViewOfAFloatResultIsItsShortestText) {
  CoreContext context;
  Root asFloat(context.call("asFloat", "( String -> Float )", {text("100000")}));
  kvu::kvuStdString out;
  asFloat->asString(out);
  EXPECT_EQ(out.str(), "1e+05");
  // The inner call is rebuilt instead of reusing the cell above, because that one still belongs to
  // its Root.
  Root asString(context.call("asString", "( Float -> String )",
                             {context.call("asFloat", "( String -> Float )", {text("100000")})}));
  asString->asString(out);
  EXPECT_EQ(out.str(), "1e+05.");
  // The Float results of rounding keep the Int rule in every view.
  Root round(context.call("round", "( Float -> Int )", {floating(-2.5)}));
  // -2.5 becomes -2 and not -3, so this half is not rounded away from zero. The text is "-2",
  // without the point that asString puts after a Float.
  EXPECT_EQ(round->asFloat(), -2.0);
  round->asString(out);
  EXPECT_EQ(out.str(), "-2");
}

TEST(ConversionLibrary, AListOfAnArrayAndTheArrayBackShareItsData) {
  CoreContext context;
  Root array(FENU_Evaluator::newArrayCellFromCells({integer(1), integer(2)}, true));
  // The address of the data is noted before the conversions, to be compared with that of the final
  // result.
  auto* data = static_cast<FENU_Evaluator::EvArrayCell_Cell&>(*array).arrayData();
  // The call takes over its argument, while array stays with its Root. The copy gives the call a
  // cell of its own over the same data.
  EvCell* copy = FENU_Evaluator::EvCell::rawCopy(FENU_Evaluator::allocateCells<1>(), *array);
  copy->afterCopy();
  Root back(context.call("asArray", "( List['1] -> Array['1] )",
                         {context.call("asList", "( Array['1] -> List['1] )", {copy})}));
  Root value(back->evaluateToNew());
  // The cast is checked because the static type of the result is just a cell; another kind of
  // value gives null and ends the test here.
  auto* result = dynamic_cast<FENU_Evaluator::EvArrayCell_Cell*>(value.get());
  ASSERT_NE(result, nullptr);
  // The same address means that neither conversion, to the list or back, copied the elements.
  EXPECT_EQ(result->arrayData(), data);
}

// Builds, prints and releases the value on a thread with a small stack, so recursion by one native
// call per level would not fit.
TEST(ConversionLibrary, TextsOfAListNestedFarDeeperThanASmallStack) {
  constexpr int kDepth = 10'000;
  // One bracket per level on either side of the 1, so 20,001 characters. asPreview is held to this
  // full text as well.
  const std::string expected = std::string(kDepth, '[') + "1" + std::string(kDepth, ']');
  bool done = false;
  ASSERT_TRUE(onSmallStackThread([&] {
    // The context is created inside the lambda, on the thread that evaluates with it.
    CoreContext context;
    for (const char* name : {"asString", "asPreview", "toJSON"}) {
      SCOPED_TRACE(name);
      EvCell* nested = integer(1);
      // Each round makes the list so far the single element of a new one, which takes it over.
      // After the loop nested owns the whole structure.
      for (int i = 0; i < kDepth; ++i) nested = FENU_Evaluator::newListLiteralCell({nested}, true);
      // The Root ends with each round of the loop, so releasing the deep value is tested on the
      // small stack too.
      Root call(context.call(name, "( '1 -> String )", {nested}));
      kvu::kvuStdString out;
      call->asString(out);
      EXPECT_EQ(out.str(), expected);
    }
    done = true;
  }));
  // Shows that the lambda reached its last line on the other thread.
  EXPECT_TRUE(done);
}

}  // namespace
