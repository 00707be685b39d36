#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fenucore/evaluator/ListCells.h"
#include "fenucore/libraries/regex/RegexCache.h"
#include "fenucore/libraries/tests/CoreGraph.h"

namespace {

using fenu_test::CoreContext;
using fenu_test::Root;
using fenu_test::text;
using FENU_Evaluator::EvListCell;
using FENU_Evaluator::EvListElement;

using Texts = std::vector<std::vector<std::string>>;

// The texts of a list of lists of Strings.
Texts textsOf(FENU_Evaluator::EvCell& lists) {
  Texts out;
  auto* outer = dynamic_cast<EvListCell*>(&lists);
  if (outer == nullptr) return out;  // the empty list
  for (EvListElement* e = outer->first(); e != nullptr; e = e->next()) {
    out.emplace_back();
    for (EvListElement* f = dynamic_cast<EvListCell&>(*e->valueCell()).first(); f != nullptr; f = f->next()) {
      kvu::kvuStdString s;
      f->valueCell()->asString(s);
      out.back().emplace_back(s.view());
    }
  }
  return out;
}

// Every function, through every kind of evaluation its result offers,
// raises the engine's error for an invalid pattern, also on an empty text,
// and leaves nothing behind (the sanitizer's leak check).
TEST(RegexFunctionLibrary, AnInvalidPatternRaisesFromEveryFunction) {
  CoreContext context;
  const struct {
    const char* name;
    const char* signature;
  } functions[] = {
      {"regexMatch", "( String * String -> Bool )"},
      {"regexMatchI", "( String * String -> Bool )"},
      {"regexPos", "( String * String -> Int )"},
      {"regexPosI", "( String * String -> Int )"},
      {"regexSearch", "( String * String -> List[String] )"},
      {"regexSearchI", "( String * String -> List[String] )"},
      {"regexSearchAll", "( String * String -> List[List[String]] )"},
      {"regexSearchAllI", "( String * String -> List[List[String]] )"},
      {"regexPosAll", "( String * String -> List[Int] )"},
      {"regexPosAllI", "( String * String -> List[Int] )"},
      {"regexReplace", "( String * String * String -> String )"},
      {"regexReplaceI", "( String * String * String -> String )"},
  };
  for (const auto& f : functions) {
    const bool replace = std::string(f.name).starts_with("regexReplace");
    Root call(replace ? context.call(f.name, f.signature, {text(""), text("("), text("x")})
                      : context.call(f.name, f.signature, {text(""), text("(")}));
    ASSERT_NE(call.get(), nullptr) << f.name;
    EXPECT_THROW(call->evaluateToNew(), FENU_Regex::RegexError) << f.name;
    EXPECT_THROW(call->evaluate(), FENU_Regex::RegexError) << f.name;
    kvu::kvuStdString out;
    if (replace) {
      EXPECT_THROW(call->asString(out), FENU_Regex::RegexError) << f.name;
    }
  }
}

// Enough matches for the long form of the result, with and without
// groups, each match in order with its groups.
TEST(RegexFunctionLibrary, SearchAllKeepsEveryMatchOfALongResult) {
  CoreContext context;
  std::string numbers;
  Texts whole, grouped;
  for (int i = 0; i < 120; ++i) {
    const std::string n = std::to_string(i);
    numbers += n + " ";
    whole.push_back({n});
    grouped.push_back({n, n.substr(0, 1), n.substr(1)});
  }
  const char* const signature = "( String * String -> List[List[String]] )";
  Root plain(context.call("regexSearchAll", signature, {text(numbers), text("[0-9]+")}));
  Root groups(context.call("regexSearchAll", signature, {text(numbers), text("([0-9])([0-9]*)")}));
  Root result(plain->evaluateToNew());
  EXPECT_EQ(textsOf(*result), whole);
  Root groupsResult(groups->evaluateToNew());
  EXPECT_EQ(textsOf(*groupsResult), grouped);
}

// A match that reaches the engine's limit after many others raises the
// error: the matches found before it are not a result.
TEST(RegexFunctionLibrary, SearchAllRaisesAtTheLimitAfterManyMatches) {
  CoreContext context;
  std::string subject;
  for (int i = 0; i < 60; ++i) subject += std::to_string(i) + " ";
  subject += std::string(30, 'a') + "b";
  Root call(context.call("regexSearchAll", "( String * String -> List[List[String]] )",
                         {text(subject), text("[0-9]+|(a+)+$")}));
  EXPECT_THROW(call->evaluateToNew(), FENU_Regex::RegexError);
}

}  // namespace
