/*
 * Runs the routines over tables of rows, each row holding the input and the exact result, and over
 * patterns that must raise RegexError. The rows keep their texts as views and turn them into
 * kvuStdString at the call. The last test moves to a thread with a small stack, where long texts
 * and deep patterns must still end in a result or a RegexError.
 */
#include <gtest/gtest.h>

#include <string>

#include "fenucore/evaluator/tests/support/SmallStackThread.h"
#include "fenucore/libraries/regex/RegexRoutines.h"

namespace {

using FENU_Regex::findRegexPosition;
using FENU_Regex::matchRegex;
using FENU_Regex::RegexError;
using FENU_Regex::replaceRegex;
using kvu::kvuStdString;

// The length travels with the view, so a NUL inside a row's text reaches the routine instead of
// ending it.
kvuStdString bytes(std::string_view text) { return kvuStdString(text); }

// A view made from a plain literal stops at its first NUL, so a row with a NUL in it needs the sv
// suffix.
struct MatchRow {
  std::string_view text, pattern;
  bool ignoreCase, expected;
};

TEST(RegexRoutines, MatchIsOfTheWholeText) {
  using namespace std::string_view_literals;
  const MatchRow rows[] = {
      {"abc", "b", false, false},
      {"abc", "a.c", false, true},
      {"", "", false, true},
      {"ABC", "abc", false, false},
      {"ABC", "abc", true, true},
      {"ab", "a|ab", false, true},       // the end anchor backtracks into the other branch
      {"a\0b"sv, "a.b", false, true},    // a NUL is a byte like any other
      {"a\0b"sv, "a\0b"sv, false, true}, // also in the pattern
      {"a\0c"sv, "a\0b"sv, false, false},
      {"NULL\0NULL\0"sv, "NULL", false, false},
      {"a\nb", "a.b", false, false},     // '.' matches neither LF ...
      {"a\rb", "a.b", false, false},     // ... nor CR
  };
  for (const MatchRow& row : rows)
    EXPECT_EQ(matchRegex(bytes(row.text), bytes(row.pattern), row.ignoreCase), row.expected)
        << row.text << " / " << row.pattern;
}

// Offsets count bytes from 0. "x*" finds the empty text at 0 in "abc", so the answer is 0 and not
// -1; "(?<=b)c" gives 2, since the byte looked back at is not part of the match.
TEST(RegexRoutines, PositionOfTheLeftmostMatch) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view text, pattern;
    bool ignoreCase;
    int64_t expected;
  } rows[] = {
      {"xxabab", "ab", false, 2},  {"abc", "x*", false, 0},  {"abc", "d", false, -1},
      {"xxAB", "ab", false, -1},   {"xxAB", "ab", true, 2},  {"a\0b"sv, "b", false, 2},
      {"", "", false, 0},          {"abc", "(?<=b)c", false, 2},
  };
  for (const auto& row : rows)
    EXPECT_EQ(findRegexPosition(bytes(row.text), bytes(row.pattern), row.ignoreCase), row.expected)
        << row.text << " / " << row.pattern;
}

// In "abc" the empty match of "x*" at 0 writes "-"; no non-empty match starts there, so the search
// moves to 1 and "a" is copied before the next "-". "^a" changes only the first byte of "aaa",
// because later searches start at an offset in the same text and not in a shortened one. "$`" is
// likewise taken from the original text: the second match in "abab" gives "aba", without the
// earlier replacement.
TEST(RegexRoutines, ReplaceEveryMatchWithTheFormat) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view text, pattern, replacement, expected;
  } rows[] = {
      {"a1b22", "[0-9]+", "#", "a#b#"},
      {"john smith", "([a-z]+) ([a-z]+)", "$2 $1", "smith john"},
      {"abc", "x*", "-", "-a-b-c-"},
      {"\r\n", "x*", "-", "-\r-\n-"},
      {"aaa", "^a", "b", "baa"},
      {"abab", "b", "[$`]", "a[a]a[aba]"},
      {"abc", "(b)", "[$&|$`|$'|$$|$x|$1|$01|$9|$12|$", "a[b|a|c|$|$x|b|b|||$c"},
      {"ab", "a(x)?b", "<$1>", "<>"},
      {"aXbX", "X", "", "ab"},
      {"a\0b"sv, "\0"sv, "-", "a-b"},
      {"a-b"sv, "-", "\0"sv, "a\0b"sv},
      {"NULL\0NULL\0"sv, "y", "z", "NULL\0NULL\0"sv},
      {"NULL\0NULL\0"sv, "L\0"sv, "!", "NUL!NUL!"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(replaceRegex(bytes(row.text), bytes(row.pattern), bytes(row.replacement), false).view(),
              row.expected)
        << row.text << " / " << row.pattern << " / " << row.replacement;
  EXPECT_EQ(replaceRegex(bytes("ABC"), bytes("b"), bytes("x"), true).view(), "AxC");
}

// The pattern is compiled before the text is looked at, so even an empty text cannot hide a bad
// pattern.
TEST(RegexRoutines, AnInvalidPatternRaisesFromEveryRoutineAlsoOnAnEmptyText) {
  const kvuStdString empty;
  for (const char* pattern : {"(", "[a", "*", "a{2,1}", "\\i", "\\k"}) {
    EXPECT_THROW(matchRegex(empty, bytes(pattern), false), RegexError) << pattern;
    EXPECT_THROW(findRegexPosition(empty, bytes(pattern), true), RegexError) << pattern;
    EXPECT_THROW(replaceRegex(empty, bytes(pattern), empty, false), RegexError) << pattern;
  }
  // The loop has already shown that "(" raises, so only the wording is checked here. Offset 1 is
  // the end of the one-byte pattern.
  try {
    findRegexPosition(empty, bytes("("), false);
  } catch (const RegexError& e) {
    EXPECT_STREQ(e.what(), "Regex error: missing closing parenthesis at offset 1");
  }
}

// Long texts and hostile patterns end in a result or the engine's error,
// never in a deep native stack: all of it on a 256 KiB thread.
TEST(RegexRoutines, LimitsGiveTheErrorOnASmallStack) {
  ASSERT_TRUE(fenu_test::onSmallStackThread([] {
    const kvuStdString million(std::string(1'000'000, 'a'));
    EXPECT_TRUE(matchRegex(million, bytes(".*"), false));
    // Two outcomes pass: a match of the whole text, or a RegexError with exactly this message.
    try {
      EXPECT_TRUE(matchRegex(million, bytes("(a|b)*"), false));
    } catch (const RegexError& e) {
      EXPECT_STREQ(e.what(), "Regex error: JIT stack limit reached");
    }
    // The "b" at the end keeps "$" from matching, and 30 letters can be split among the repeated
    // groups in 2^29 ways, so the match limit is reached before all are tried.
    try {
      findRegexPosition(bytes(std::string(30, 'a') + "b"), bytes("(a+)+$"), false);
      ADD_FAILURE() << "no error";
    } catch (const RegexError& e) {
      EXPECT_STREQ(e.what(), "Regex error: match limit exceeded");
    }
    // Here the depth lies in the pattern and not in the text: 240 groups inside one another must
    // compile and match on the small stack.
    const std::string nested = std::string(240, '(') + "a" + std::string(240, ')');
    EXPECT_TRUE(matchRegex(bytes("a"), bytes(nested), false));
  }));
}

}  // namespace
