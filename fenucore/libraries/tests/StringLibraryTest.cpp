// The String library's catalogue and the cases the language cannot write:
// positions and counts at the ends of the Int range, and the locale names.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fenucore/libraries/TypeConstants.h"
#include "fenucore/libraries/string/StringFunctionLibrary.h"
#include "fenucore/libraries/tests/CoreGraph.h"
#include "fenucore/libraries/tests/NumberLimits.h"
#include "fenucore/util/Utf8Locale.h"

namespace {

using namespace fenu_test;
using FENU_Evaluator::LowLevelLibrary;
using FENU_Libraries::StringFunctionLibrary;

using fenu_test::kMax;
using fenu_test::kMin;

// create() returns a raw pointer, which is owned here so that each test frees its library.
std::unique_ptr<LowLevelLibrary> newLibrary() {
  return std::unique_ptr<LowLevelLibrary>(StringFunctionLibrary::create());
}

// The table is compared as a whole with the declared functions, so a missing, an extra or a
// retyped function fails alike. The entries are then checked one by one for a single registration
// and a non-empty help text. A new function in the library needs a row here.
TEST(StringLibrary, RegistersEveryRowOnceWithItsTypeAndHelp) {
  const std::map<std::string, std::string> expected = {
      {"isNull", "( String -> Bool )"},
      {"ifNull", "( String * String -> String )"},
      {"strCat", "( String * String -> String )"},
      {"strLeft", "( String * Int -> String )"},
      {"strRight", "( String * Int -> String )"},
      {"strLTrim", "( String -> String )"},
      {"strRTrim", "( String -> String )"},
      {"strTrim", "( String -> String )"},
      {"strPos", "( String * String -> Int )"},
      {"strNextPos", "( String * String * Int -> Int )"},
      {"strLastPos", "( String * String -> Int )"},
      {"strNextLastPos", "( String * String * Int -> Int )"},
      {"strPosI", "( String * String -> Int )"},
      {"strNextPosI", "( String * String * Int -> Int )"},
      {"strLastPosI", "( String * String -> Int )"},
      {"strNextLastPosI", "( String * String * Int -> Int )"},
      {"strBeg", "( String * String -> Bool )"},
      {"strEnd", "( String * String -> Bool )"},
      {"strReplace", "( String * String * String * Int -> String )"},
      {"strReplaceI", "( String * String * String * Int -> String )"},
      {"strReplaceAll", "( String * String * String -> String )"},
      {"strReplaceAllI", "( String * String * String -> String )"},
      {"strCountSub", "( String * String -> Int )"},
      {"strCountSubI", "( String * String -> Int )"},
      {"strCountSubDis", "( String * String -> Int )"},
      {"strCountSubDisI", "( String * String -> Int )"},
      {"strHasSub", "( String * String -> Bool )"},
      {"strHasSubI", "( String * String -> Bool )"},
      {"strSplit", "( String * String -> List[String] )"},
      {"strSplitTrim", "( String * String -> List[String] )"},
      {"strSplitLines", "( String -> List[String] )"},
      {"strSplitLinesTrim", "( String -> List[String] )"},
      {"strChars", "( String -> List[String] )"},
      {"strJoin", "( Sequence['1][String] * String -> String )"},
      {"strLowerCase", "( String -> String )"},
      {"strUpperCase", "( String -> String )"},
      {"strReverse", "( String -> String )"},
      {"strEncodeHtml", "( String -> String )"},
      {"strEncodeSql", "( String -> String )"},
      {"strEncodeUri", "( String -> String )"},
      {"strEncodeFenu", "( String -> String )"},
      {"strLocale", "( -> String )"},
      {"utf8Locale", "( -> String )"},
      {"utfBom", "( -> String )"},
      {"utfIsBom", "( String -> Bool )"},
      {"utfHasBom", "( String -> Bool )"},
      {"utfTrimBom", "( String -> String )"},
      {"utfAddBom", "( String -> String )"},
      {"utfIsValid", "( String -> Bool )"},
      {"utfLen", "( String -> Int )"},
      {"utfLessThan", "( String * String -> Bool )"},
      {"utfSub", "( String * Int * Int -> String )"},
      {"utfSlice", "( String * Int * Int -> String )"},
      {"utfLeft", "( String * Int -> String )"},
      {"utfRight", "( String * Int -> String )"},
      {"utfAt", "( String * Int -> String )"},
      {"utfRepInvalid", "( String * String -> String )"},
      {"utfChars", "( String -> List[String] )"},
      {"utfReverse", "( String -> String )"},
  };
  // Types compare by their printed form.
  const auto printed = [](const FENU_DataTypes::DataType& type) { return type->GetText().str(); };
  const auto library = newLibrary();
  EXPECT_STREQ(library->name(), "String Library");
  std::map<std::string, std::string> declared, wanted;
  for (const auto& [name, type] : library->declaredFunctions()) declared[std::string(name)] = printed(*type);
  // The expected signatures are parsed and printed again, so both sides have the same spacing and
  // type variable names and only real differences in type count.
  for (const auto& [name, text] : expected) wanted[name] = printed(FENU_Evaluator::typeFromSignature(text.c_str()));
  EXPECT_EQ(declared, wanted);
  // Declared functions hold one general type per name, while the entries hold what can be called,
  // possibly several under one name. That is why strJoin matches its table row above but is
  // skipped in this loop.
  for (const auto& [name, entry] : library->functionEntries()) {
    SCOPED_TRACE(std::string(name));
    if (name == "strJoin") continue;  // its overloads: the next test
    EXPECT_EQ(library->functionEntries().count(name), 1u);
    EXPECT_EQ(printed(*entry.type), wanted.at(std::string(name)));
    EXPECT_FALSE(entry.isOverload);
    const auto& help = library->helpTexts().at(name);
    // The help text is read by index next, so a wrong size must end the test first.
    ASSERT_EQ(help.size(), 1u);
    EXPECT_STRNE(help[0].text, "");
  }
}

// strJoin is declared on any sequence but is implemented by two overloads, one for lists and one
// for arrays. Its help therefore has three texts, the general one first, while only the two
// overloads appear as function entries.
TEST(StringLibrary, StrJoinHasItsGeneralTextThenTheListThenTheArrayOverload) {
  const auto library = newLibrary();
  std::vector<std::string> help, types;
  for (const auto& entry : library->helpTexts().at("strJoin")) help.push_back(entry.text);
  EXPECT_EQ(help, (std::vector<std::string>{
                      "Joins (concatenates) a sequence of strings, adding the given separator.",
                      "Joins (concatenates) the list of strings, adding the given separator.",
                      "Joins (concatenates) the list of strings, adding the given separator.",
                  }));
  // Both overloads share one name, and the range yields them in the container's order, which the
  // comparison below fixes as list before array.
  const auto [first, last] = library->functionEntries().equal_range("strJoin");
  for (auto it = first; it != last; ++it) {
    EXPECT_TRUE(it->second.isOverload);
    types.push_back((*it->second.type)->GetText().str());
  }
  EXPECT_EQ(types, (std::vector<std::string>{
                       FENU_Evaluator::typeFromSignature("( List[String] * String -> String )")->GetText().str(),
                       FENU_Evaluator::typeFromSignature("( Array[String] * String -> String )")->GetText().str(),
                   }));
}

// Entries point to their type instead of holding a copy. The checks here compare those pointers,
// not printed forms, so they fail if a row gets an equal type built separately.
TEST(StringLibrary, RowsShareTheirTypeConstantsAcrossCreations) {
  const auto first = newLibrary(), second = newLibrary();
  // The name must be registered, since the result of find is dereferenced without a check.
  const auto typeOf = [](const LowLevelLibrary& library, const char* name) {
    return library.functionEntries().find(name)->second.type;
  };
  // The loop below steps through both containers together and would run past the end of the second
  // if it were shorter.
  ASSERT_EQ(first->functionEntries().size(), second->functionEntries().size());
  auto other = second->functionEntries().begin();
  for (const auto& [name, entry] : first->functionEntries()) EXPECT_EQ((other++)->second.type, entry.type) << name;
  // Functions with the same signature use the same constant: both of these are "( String * String
  // -> Int )".
  EXPECT_EQ(typeOf(*first, "strPos"), typeOf(*first, "strCountSubDisI"));
  EXPECT_EQ(typeOf(*first, "strNextPos"), typeOf(*first, "strNextLastPosI"));
  // The entries must point at the very members of the shared constants, so taking a copy of the
  // constants here would make the address checks fail.
  const FENU_Libraries::TypeConstants& t = FENU_Libraries::typeConstants();
  EXPECT_EQ(typeOf(*first, "isNull"), &t.stringToBool);
  EXPECT_EQ(typeOf(*first, "strCat"), &t.stringStringToString);
  EXPECT_EQ(typeOf(*first, "strTrim"), &t.stringToString);
  EXPECT_EQ(typeOf(*first, "utf8Locale"), &t.toString);
}

// Positions from the ends of the Int range never overflow: p + 1 and p - 1
// are taken where they fit.
TEST(StringLibrary, NextFormsTakeAnyPosition) {
  CoreContext context;
  struct Case {
    const char* name;
    const char* s;
    const char* t;
    int64_t p;
    int64_t result;
  };
  // The forward forms find nothing from either end of the range, and from kMin that holds even
  // though "b" stands at 1. The backward forms treat kMax as a search from the end: "b" is found
  // at 1 and the empty text at 3, the length of "abc". From kMin they find nothing, not even the
  // empty text. An implementation that computed p + 1 at kMax or p - 1 at kMin would overflow.
  const Case cases[] = {
      {"strNextPos", "abc", "", kMax, -1},        {"strNextPos", "abc", "b", kMax, -1},
      {"strNextPos", "abc", "b", kMin, -1},       {"strNextPosI", "aBc", "", kMax, -1},
      {"strNextPosI", "aBc", "b", kMin, -1},      {"strNextLastPos", "abc", "b", kMax, 1},
      {"strNextLastPos", "abc", "", kMax, 3},     {"strNextLastPos", "abc", "b", kMin, -1},
      {"strNextLastPosI", "aBc", "b", kMax, 1},   {"strNextLastPosI", "aBc", "", kMin, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "(" + c.s + ", " + c.t + ", " + std::to_string(c.p) + ")");
    const Root call(context.call(c.name, "( String * String * Int -> Int )", {text(c.s), text(c.t), integer(c.p)}));
    // The cell is dereferenced next, so a null one must end the test here instead of crashing it.
    ASSERT_NE(call.get(), nullptr);
    EXPECT_EQ(call->asInt(), c.result);
  }
}

// Counts beyond the length of the text give the whole text, and negative counts drop characters
// from the opposite end, down to an empty result.
TEST(StringLibrary, LeftAndRightTakeAnyCount) {
  CoreContext context;
  struct Case {
    const char* name;
    int64_t n;
    const char* result;
  };
  // strRight with -1 drops one character from the left of "abc" and leaves "bc". kMin is the count
  // whose negation does not fit the type, so it cannot simply be turned into a number of
  // characters to drop. kMin + 1 is its neighbour, the lowest count that can be negated.
  const Case cases[] = {
      {"strLeft", kMin, ""}, {"strLeft", kMax, "abc"}, {"strRight", kMin, ""}, {"strRight", kMax, "abc"},
      {"strLeft", kMin + 1, ""}, {"strRight", -1, "bc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "(" + std::to_string(c.n) + ")");
    const Root call(context.call(c.name, "( String * Int -> String )", {text("abc"), integer(c.n)}));
    ASSERT_NE(call.get(), nullptr);
    kvu::kvuStdString out;
    call->asString(out);
    EXPECT_EQ(out.str(), c.result);
  }
}

TEST(StringLibrary, LocaleNames) {
  CoreContext context;
  // Both functions take no arguments, so the argument list is empty and the signature starts with
  // the arrow.
  const auto name = [&](const char* function) {
    const Root call(context.call(function, "( -> String )", {}));
    kvu::kvuStdString out;
    call->asString(out);
    return out.str();
  };
  EXPECT_EQ(name("strLocale"), "C");
  // The expected name is asked from the same helper at run time, because the name of a UTF-8
  // locale depends on the system.
  EXPECT_EQ(name("utf8Locale"), kvu::getUtf8Locale().name());
}

}  // namespace
