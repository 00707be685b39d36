#include <gtest/gtest.h>

#include <string>

#include "fenucore/libraries/regex/RegexCache.h"
#include "fenucore/libraries/tests/CoreGraph.h"

namespace {

using fenu_test::CoreContext;
using fenu_test::Root;
using fenu_test::text;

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

}  // namespace
