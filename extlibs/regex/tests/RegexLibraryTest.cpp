// libfRegex through its entries, as the host calls them: its cache apart
// from the host's, the error of the engine passed on, and texts with NULs.
#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>

#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/interpreter/tests/support/BoundModule.h"
#include "fenucore/interpreter/tests/support/EntryCalls.h"
#include "fenucore/libraries/regex/RegexCache.h"

namespace {

using FENU_Evaluator::EvCell;
using FENU_Evaluator::EvStringCell;
using fenu_test::BoundModule;

const BoundModule& regexModule() {
  static const BoundModule* module = &(new BoundModule("libfRegexProbe", FENU_REGEX_PROBE_DIR))->bind();
  return *module;
}

EvStringCell text(std::string_view s) { return EvStringCell(s); }

// The display text of name's result for the String arguments.
template <class... Texts>
std::string call(const char* name, Texts... arguments) {
  const auto* function = regexModule().function(name);
  EXPECT_NE(function, nullptr) << name;
  return fenu_test::takeText(fenu_test::callEntry(function->entry, text(arguments)...));
}

std::size_t moduleCacheCount() { return regexModule().symbol<std::size_t (*)()>("regexCacheCount")(); }

// The same pattern with and without case gives two entries of the module's
// cache (the flags are part of the key); the host's cache stays as it was.
TEST(RegexExtension, CacheOfItsOwn) {
  const std::size_t host = FENU_Regex::cachedRegexCount();
  const std::size_t before = moduleCacheCount();
  EXPECT_EQ(call("match", "abc", "a.c#1"), "false");
  EXPECT_EQ(call("matchI", "ABC", "a.c#1"), "false");
  EXPECT_EQ(moduleCacheCount(), before + 2);
  EXPECT_EQ(call("match", "a.c#1", "a.c#1"), "true");
  EXPECT_EQ(moduleCacheCount(), before + 2) << "a hit adds nothing";
  EXPECT_EQ(FENU_Regex::cachedRegexCount(), host);
}

// The engine's errors leave the entry uncaught, with the engine's text: a
// pattern that does not compile, and a match beyond the engine's limits.
TEST(RegexExtension, EngineErrorsPassThrough) {
  for (const char* name : {"match", "posI"}) {
    try {
      call(name, "abc", "(");
      ADD_FAILURE() << name << ": no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Regex error: missing closing parenthesis at offset 1") << name;
    }
  }
  try {
    call("pos", std::string(30, 'a') + "b", "(a+)+$");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Regex error: match limit exceeded");
  }
  // A long repetition of a group ends in a result or the engine's error,
  // never in a crash.
  try {
    EXPECT_EQ(call("match", std::string(20000, 'a'), "(a|b)*"), "true");
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Regex error: ", 0), 0u) << e.what();
  }
}

// Every byte counts, NULs included: in the text, the pattern, the
// replacement and the result, which is not cut at its first NUL.
TEST(RegexExtension, TextsWithNuls) {
  using namespace std::string_literals;
  EXPECT_EQ(call("pos", "ab\0cd"s, "c"), "3");
  EXPECT_EQ(call("match", "a\0b"s, "a\\x00b"), "true");
  const auto* replace = regexModule().function("replaceI");
  EvCell* result = fenu_test::callEntry(replace->entry, text("x\0Ay"s), text("a"), text("[\0$&]"s));
  kvu::kvuStdString out;
  result->asString(out);
  EvCell::releaseAndFree(result);
  EXPECT_EQ(out.str(), "x\0[\0A]y"s);
}

}  // namespace
