/*
 * Checks the string class and the free text functions mostly through tables: each row holds an
 * input or a computed result with the expected value, and a loop compares them. Texts are treated
 * as bytes, so positions and sizes are byte offsets except in the UTF-8 functions, which count
 * characters. Many rows pin down the edges: NUL bytes, empty patterns, malformed UTF-8, and the
 * ends of the number ranges. The number tests go both ways, with doubles written as text and read
 * back bit for bit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <locale.h>
#include <stdlib.h>

#include "fenucore/util/StringOperations.h"
#include "fenucore/util/tests/TextBytes.h"

namespace {

using kvu::kvuStdString;
// Besides "not found", npos serves as a start position. The forward searches begin one past the
// given index, and npos + 1 wraps around to 0, so npos means "from the very beginning".
constexpr std::size_t npos = kvuStdString::npos;

using kvu::testing::bytes;
// Going through a string_view keeps the length, so a std::string written with the s suffix brings
// its NUL bytes along. A bare literal would end at the first NUL.
kvuStdString text(std::string_view bytes) { return kvuStdString(bytes); }
using namespace std::string_literals;

TEST(StringOperations, Trimming) {
  EXPECT_EQ(kvu::trim(" \t\x01 a b\r\n"), "a b");
  EXPECT_EQ(kvu::trimLeft(" \t a b \n"), "a b \n");
  EXPECT_EQ(kvu::trimRight(" \t a b \n"), " \t a b");
  // Trimming removes the bytes from 0x00 to 0x20 at the ends. 0x1F and 0x20 go, but 0x7F stays
  // although it is a control character too.
  EXPECT_EQ(kvu::trim(" \x1f\x7f \x20"), "\x7f");
  EXPECT_EQ(kvu::trim("\x01 \r\n\t "), "");
  // Where char is signed, 0xA0 and 0xFF are negative, and a plain "<= ' '" comparison would trim
  // them.
  EXPECT_EQ(kvu::trim("\xA0x\xFF"), "\xA0x\xFF");  // high bytes are never space
  EXPECT_EQ(kvu::trim(" \0a\0 "s), "a");            // NUL is space too
  EXPECT_EQ(bytes(kvuStdString("\n x \xC3\xA9 ").trimmed()), "x \xC3\xA9");
  EXPECT_EQ(kvu::toBackslashes("a\\b/c\\"), "a/b/c/");
}

TEST(StringOperations, Searching) {
  const kvuStdString abc("abc");
  // The search starts after the given index: from 0 it looks at "bc" and finds 'c' at 2. For the
  // same reason "a" is not found from 0, and from 2 nothing is left.
  EXPECT_EQ(abc.findFirstOf("c", 0), 2u);
  EXPECT_EQ(abc.findFirstOf("a", npos), 0u);
  EXPECT_EQ(abc.findFirstOf("xa", npos), 0u);
  EXPECT_EQ(abc.findFirstOf("abc", 2), npos);
  EXPECT_EQ(abc.findFirstOf("a", 0), npos);
  EXPECT_EQ(abc.findFirstOf("", npos), npos);
  EXPECT_EQ(text("a\0b"s).findFirstOf("b", npos), npos);  // the scan ends at the NUL

  struct Case {
    const char* what;
    std::size_t actual, expected;
  };
  const kvuStdString mixed("ABCabc");
  // ΣΟΦΙΑ σοφια
  const kvuStdString greek("\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91 \xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1");
  // Forward searches start at index + 1, so "abc" from 0 skips the match at 0 and gives 3, and an
  // empty pattern from 2 gives 3. Backward searches want a match that starts below the index,
  // though it may reach past it: "ABC" before 1 gives 0. An index of 0 means the whole text here.
  // In the Greek text the second word starts at byte 11, after five letters of two bytes and a
  // space.
  const Case cases[] = {
      {"next from 0", mixed.findNextNoCase("abc", 0), 3},
      {"next from before the start", mixed.findNextNoCase("abc", npos), 0},
      {"next, pattern upper-case", mixed.findNextNoCase("BC", 1), 4},
      {"next, empty pattern", mixed.findNextNoCase("", 2), 3},
      {"next, too few bytes left", mixed.findNextNoCase("abc", 3), npos},
      {"next, start past the end", mixed.findNextNoCase("c", 10), npos},
      {"next, none", mixed.findNextNoCase("abd", npos), npos},
      {"next, Greek", greek.findNextNoCase("\xCF\x83\xCE\xBF\xCF\x86", 0), 11},
      {"prev from 0 searches all", mixed.findPrevNoCase("abc", 0), 3},
      {"prev from npos searches all", mixed.findPrevNoCase("abc", npos), 3},
      {"prev before 3", mixed.findPrevNoCase("abc", 3), 0},
      {"prev before 1", mixed.findPrevNoCase("ABC", 1), 0},
      {"prev, empty pattern", mixed.findPrevNoCase("", 3), 2},
      {"prev, empty pattern from 0", mixed.findPrevNoCase("", 0), 6},
      {"prev, pattern longer than text", abc.findPrevNoCase("abcd", 0), npos},
      {"prev, none", mixed.findPrevNoCase("cba", 0), npos},
      {"prev, Greek", greek.findPrevNoCase("\xCE\xA3\xCE\x9F", 0), 11},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST(StringOperations, Counting) {
  const kvuStdString aaaa("aaaa");
  // The flag decides where the search goes on after a match. With true it skips the whole match
  // and finds "aa" at 0 and 2; with false it moves one byte and finds it at 0, 1 and 2.
  EXPECT_EQ(aaaa.countOccurrences("aa", true), 2u);
  EXPECT_EQ(aaaa.countOccurrences("aa", false), 3u);
  EXPECT_EQ(aaaa.countOccurrences("", false), 0u);
  EXPECT_EQ(aaaa.countOccurrences("b", true), 0u);
  EXPECT_EQ(text("\0a\0a\0"s).countOccurrences(text("\0"s), true), 3u);
  EXPECT_EQ(kvuStdString("AaAa").countOccurrencesNoCase("aA", true), 2u);
  EXPECT_EQ(kvuStdString("AaAa").countOccurrencesNoCase("aA", false), 3u);
  // With case respected, "aA" occurs in "AaAa" only at index 1.
  EXPECT_EQ(kvuStdString("AaAa").countOccurrences("aA", false), 1u);
  EXPECT_EQ(kvuStdString("\xC3\x89t\xC3\xA9").countOccurrencesNoCase("\xC3\xA9", true), 2u);  // Été
}

TEST(StringOperations, Replacing) {
  struct Case {
    const char* what;
    kvuStdString actual;
    std::string expected;
  };
  const kvuStdString abc("abc"), dots("a.b.c");
  // İ lower-cases to the one byte i, Ⱥ to three bytes: the matches found in
  // the lower-cased copy still land on the right bytes of the text.
  const kvuStdString shrinks("\xC4\xB0x"), grows("\xC8\xBAX");
  // An empty pattern matches before every byte and at the end, giving four matches in "abc"; the
  // fourth is the end, hence "abc-". replaceAll goes on after each match, so "aaa" becomes "ba",
  // while replaceNth counts overlapping matches: the second "aa" starts at 1 and leaves "ab".
  // Counting starts at 1, and a number without a match, such as 0 or npos, leaves the text as it
  // is.
  const Case cases[] = {
      {"all, empty pattern", abc.replaceAll("", "-"), "-a-b-c-"},
      {"all, empty text and pattern", kvuStdString().replaceAll("", "x"), "x"},
      {"all, no overlap", kvuStdString("aaa").replaceAll("aa", "b"), "ba"},
      {"all, removes", dots.replaceAll(".", ""), "abc"},
      {"all, none", abc.replaceAll("x", "y"), "abc"},
      {"all, NUL bytes", text("a\0b\0"s).replaceAll(text("\0"s), "-"), "a-b-"},
      {"all no case", kvuStdString("Hello HELLO").replaceAllNoCase("hello", "x"), "x x"},
      {"all no case keeps the text's case", kvuStdString("aXbxC").replaceAllNoCase("x", "-"), "a-b-C"},
      {"all no case, shorter lower case", shrinks.replaceAllNoCase("X", "y"), "\xC4\xB0y"},
      {"all no case, longer lower case", grows.replaceAllNoCase("x", "y"), "\xC8\xBAy"},
      {"all no case, length changes mid-text", kvuStdString("Xa\xC4\xB0X").replaceAllNoCase("x", "y"),
       "ya\xC4\xB0y"},
      {"all no case, empty pattern", kvuStdString("Ab").replaceAllNoCase("", "-"), "-A-b-"},
      {"nth 2", dots.replaceNth(".", "-", 2), "a.b-c"},
      {"nth 1", dots.replaceNth(".", "-", 1), "a-b.c"},
      {"nth 0", dots.replaceNth(".", "-", 0), "a.b.c"},
      {"nth past the last", dots.replaceNth(".", "-", 3), "a.b.c"},
      {"nth npos", dots.replaceNth(".", "-", npos), "a.b.c"},
      {"nth counts overlapping matches", kvuStdString("aaa").replaceNth("aa", "b", 2), "ab"},
      {"nth, empty pattern", abc.replaceNth("", "-", 2), "a-bc"},
      {"nth, empty pattern at the end", abc.replaceNth("", "-", 4), "abc-"},
      {"nth keeps text after NUL", text("a.b\0c"s).replaceNth(".", "-", 1), "a-b\0c"s},
      {"nth no case", kvuStdString("xXx").replaceNthNoCase("X", "-", 2), "x-x"},
      {"nth no case, shorter lower case", kvuStdString("\xC4\xB0\xC4\xB0").replaceNthNoCase("i", "-", 2), "\xC4\xB0-"},
  };
  for (const Case& c : cases) EXPECT_EQ(bytes(c.actual), c.expected) << c.what;
}

TEST(StringOperations, CaseMappingAndReversal) {
  struct Case {
    const char* what;
    std::string text, lower, upper;
  };
  // A mapped text can differ in length from its source, as Ⱥ grows from two bytes to three, so
  // callers cannot rely on equal sizes. Bytes that form no valid sequence pass through unchanged.
  // Some literals are split, as in "A\xFF" "B", because B is a hex digit and would otherwise be
  // read as part of the escape.
  const Case cases[] = {
      {"ASCII", "Hello, World 1!", "hello, world 1!", "HELLO, WORLD 1!"},
      {"accented Latin", "\xC3\x80\xC3\xA9\xC3\x8E\xC3\xB5\xC3\x9C", "\xC3\xA0\xC3\xA9\xC3\xAE\xC3\xB5\xC3\xBC",
       "\xC3\x80\xC3\x89\xC3\x8E\xC3\x95\xC3\x9C"},  // ÀéÎõÜ
      {"Greek", "\xCE\x91\xCE\xB2\xCE\x93 \xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1",
       "\xCE\xB1\xCE\xB2\xCE\xB3 \xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1",
       "\xCE\x91\xCE\x92\xCE\x93 \xCE\xA3\xCE\x9F\xCE\xA6\xCE\x8A\xCE\x91"},  // ΑβΓ σοφία
      {"emoji stays", "A\xF0\x9F\x98\x80z", "a\xF0\x9F\x98\x80z", "A\xF0\x9F\x98\x80Z"},
      {"lower case grows", "\xC8\xBA", "\xE2\xB1\xA5", "\xC8\xBA"},  // Ⱥ, ⱥ
      {"invalid bytes stay", "A\xFF" "B\x80\xC3(\xE2\x82", "a\xFF" "b\x80\xC3(\xE2\x82", "A\xFF" "B\x80\xC3(\xE2\x82"},
      {"NUL byte", "A\0b"s, "a\0b"s, "A\0B"s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bytes(text(c.text).toLower()), c.lower) << c.what;
    EXPECT_EQ(bytes(text(c.text).toUpper()), c.upper) << c.what;
  }
  // Reversal works on bytes, not characters: the two bytes of é change places, and the result is
  // no longer valid UTF-8.
  EXPECT_EQ(bytes(kvuStdString("ab\xC3\xA9").reversed()), "\xA9\xC3" "ba");
  EXPECT_EQ(bytes(kvuStdString().reversed()), "");
}

TEST(StringOperations, Utf8Measures) {
  struct Case {
    std::string text;
    std::size_t length, invalidPos;
  };
  // The lead byte alone decides how many bytes a character takes. In "a\xC3x" the C3 claims the x,
  // so the length is 2 and the invalid position is 1. A stray continuation byte counts as one
  // character, so the length is defined for malformed text too.
  const Case cases[] = {
      {"", 0, npos},
      {"abc", 3, npos},
      {"\xC3\xA9", 1, npos},
      {"\xA9", 1, 0},
      {"a\xF0\x9F\x98\x80\xE2\x82\xAC", 3, npos},
      {"ab\xE2\x82", 3, 2},  // a sequence cut off by the end counts once
      {"\xF0", 1, 0},
      {"a\xC3x", 2, 1},      // the announced byte is skipped whatever it is
      {"\xF8\x80\x80\x80", 1, 0},
      {"\xC0\x80", 1, npos},  // overlong forms are not refused
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(c.text).utf8Length(), c.length) << c.text;
    EXPECT_EQ(text(c.text).utf8InvalidPos(), c.invalidPos) << c.text;
  }

  // The layout is a whole three-byte character at 0-2, the byte FF at 3, and a sequence at 4-5
  // that lacks its last byte.
  const std::string s = "\xE2\x82\xAC\xFF\xE2\x82";
  const char* const end = s.data() + s.size();
  EXPECT_EQ(kvu::utf8Next(s.data(), end), s.data() + 3);
  // The pointer comes back unmoved, so a loop that calls utf8Next until the end must also stop
  // when there is no progress, or it would run forever on such a byte.
  EXPECT_EQ(kvu::utf8Next(s.data() + 3, end), s.data() + 3);  // starts no sequence
  EXPECT_EQ(kvu::utf8Next(s.data() + 4, end), end);           // cut off
  EXPECT_EQ(kvu::utf8Next(end, end), end);

  // utf8Step groups as utf8Length counts: a byte that starts no sequence
  // is a character of its own, 0xF8-0xFF leads four bytes.
  const std::string t = "\xE2\x82\xAC\xBF\xF8" "abc\xC3";
  const char* const tEnd = t.data() + t.size();
  EXPECT_EQ(kvu::utf8Step(t.data(), tEnd), t.data() + 3);
  EXPECT_EQ(kvu::utf8Step(t.data() + 3, tEnd), t.data() + 4);
  EXPECT_EQ(kvu::utf8Step(t.data() + 4, tEnd), t.data() + 8);
  EXPECT_EQ(kvu::utf8Step(t.data() + 8, tEnd), tEnd);  // cut off
  EXPECT_EQ(kvu::utf8Step(tEnd, tEnd), tEnd);
}

TEST(StringOperations, Utf8CharactersAndSlices) {
  const kvuStdString ae("a\xC3\xA9");
  struct CharCase {
    // Held by reference, so the strings have to be declared before the table and outlive it.
    const kvuStdString& text;
    int32_t index;
    uint32_t expected;
  };
  const kvuStdString invalid("a\xFF" "b"), cut("a\xE2\x82");
  // The bytes of a character are packed with the first one lowest: C3 A9 gives 0xC3 + (0xA9 << 8)
  // = 0xA9C3, which is not the code point. Negative indexes count from the end and stop at the
  // first character, so -9 still gives 'a'. The result 0 stands for a position past the end as
  // well as for an invalid or cut-off sequence, and characters behind an invalid byte are not
  // reached.
  const CharCase chars[] = {
      {ae, 0, 'a'},      {ae, 1, 0xA9C3},   {ae, -1, 0xA9C3}, {ae, -2, 'a'}, {ae, -9, 'a'},
      {ae, 2, 0},        {ae, 100, 0},      {invalid, 0, 'a'}, {invalid, 1, 0}, {invalid, 2, 0},
      {cut, 1, 0},
  };
  for (const CharCase& c : chars) EXPECT_EQ(c.text.utf8CharAt(c.index), c.expected) << c.index;
  EXPECT_EQ(kvuStdString("\xF0\x9F\x98\x80").utf8CharAt(0), 0x80989FF0u);

  const kvuStdString mixed("a\xC3\xA9" "b\xF0\x9F\x98\x80" "c");  // aéb😀c, 9 bytes
  struct SliceCase {
    const kvuStdString& text;
    // Both are counted in characters, not bytes.
    std::size_t start, count;
    std::string expected;
  };
  const kvuStdString broken("a\xFF" "bc");
  // In "a\xFF" "bc" a start of 2 gets no further than byte 1, where the walk is stuck at FF. Three
  // bytes are left there: a count of 2 has to walk and yields nothing, while a count of 5 covers
  // them all and takes the rest without walking.
  const SliceCase slices[] = {
      {mixed, 1, 2, "\xC3\xA9" "b"},
      {mixed, 0, 100, bytes(mixed)},
      {mixed, 3, 1, "\xF0\x9F\x98\x80"},
      {mixed, 4, 5, "c"},
      {mixed, 5, 1, ""},  // walks to the end
      {mixed, 9, 1, ""},
      {mixed, 2, 0, ""},
      {broken, 0, 3, "a"},  // the walk stays at the invalid byte
      {broken, 2, 2, ""},
      {broken, 2, 5, "\xFF" "bc"},  // no more bytes left than asked for: the rest
      {cut, 1, 1, "\xE2\x82"},
  };
  for (const SliceCase& c : slices)
    EXPECT_EQ(bytes(c.text.utf8Substr(c.start, c.count)), c.expected) << c.start << "," << c.count;
}

TEST(StringOperations, Utf8Sanitize) {
  struct Case {
    std::string text, expected;
  };
  // A lead byte gathers only high bytes, up to the number it announces, and a bad group becomes a
  // single '?'. So C3 C3 A9 gives two marks, one for the pair and one for A9. An ASCII byte is
  // never swallowed: "\xC3" "a" gives "?a", whereas utf8Length lets C3 take the next byte whatever
  // it is.
  const Case cases[] = {
      {"a\xFF" "b", "a?b"},
      {"\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80"},
      {"\xC3\xC3\xA9", "??"},      // C3 takes the high byte C3, then A9 alone
      {"\xC3" "a", "?a"},
      {"\xE2\x82", "?"},
      {"\xE2\x82\xAC\x82", "\xE2\x82\xAC?"},
      {"\xEF\xC0\xC0\xC0", "??"},  // EF takes two high bytes at most
      {"\xF0\x9F\x98", "?"},
      {"\xF0\xFF\xFF\xFF\xFF", "??"},
      {"\xF0" "a", "?a"},
      {"\xF8\x80", "??"},
      {"a\0b"s, "a\0b"s},
  };
  for (const Case& c : cases) EXPECT_EQ(bytes(text(c.text).utf8Sanitize('?')), c.expected) << c.text;
}

TEST(StringOperations, NumbersToText) {
  struct Case {
    kvuStdString actual;
    std::string expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The smallest integers are included because their magnitude does not fit the signed type, so
  // negating them before printing would overflow. For floats, the character is the decimal point
  // to use, and true asks for one even where the number has none; it then goes at the very end,
  // also after an exponent or "inf", as in "1e+16,". 0.125 is exact in binary, so with two digits
  // it is a true tie and goes to the even digit, 0.12.
  const Case cases[] = {
      {kvu::intToString(INT32_MIN), "-2147483648"},
      {kvu::intToString(0), "0"},
      {kvu::int64ToString(INT64_MIN), "-9223372036854775808"},
      {kvu::int64ToString(INT64_MAX), "9223372036854775807"},
      {kvu::shortToString(INT16_MIN), "-32768"},
      {kvu::uint32ToString(UINT32_MAX), "4294967295"},
      {kvu::uintToString(UINT64_MAX), "18446744073709551615"},
      {kvu::toHexString(uint64_t{0}), "0"},
      {kvu::toHexString(uint64_t{0xDEADBEEF01}), "deadbeef01"},
      {kvu::toHexString(UINT64_MAX), "ffffffffffffffff"},
      {kvu::toHexString(reinterpret_cast<const void*>(uintptr_t{0x7f00ab})), "7f00ab"},
      {kvu::floatToString(2.5, ',', false), "2,5"},
      {kvu::floatToString(3.0, ',', true), "3,"},
      {kvu::floatToString(3.0, '.', false), "3"},
      {kvu::floatToString(3.0, '.', true), "3."},
      {kvu::floatToString(2.5, '.', true), "2.5"},
      {kvu::floatToString(0.1, '.', false), "0.1"},
      {kvu::floatToString(0.1 + 0.2, '.', false), "0.30000000000000004"},
      {kvu::floatToString(100, '.', false), "100"},
      {kvu::floatToString(1e16, ',', false), "1e+16"},
      {kvu::floatToString(1e16, ',', true), "1e+16,"},
      {kvu::floatToString(1.5e-7, ',', true), "1,5e-07"},
      {kvu::floatToString(-inf, '.', false), "-inf"},
      {kvu::floatToString(std::nan(""), ',', true), "nan,"},
      {kvu::floatToStringFixed(1.0, 2, ',', false), "1,00"},
      {kvu::floatToStringFixed(1e20, 2, '.', false), "100000000000000000000.00"},
      {kvu::floatToStringFixed(-1e20, 2, ',', false), "-100000000000000000000,00"},
      {kvu::floatToStringFixed(2.0, 0, '.', true), "2."},
      {kvu::floatToStringFixed(2.0, 0, ',', false), "2"},
      {kvu::floatToStringFixed(0.125, 2, '.', false), "0.12"},  // as printf rounds
      {kvu::floatToStringFixed(inf, 3, ',', true), "inf,"},
  };
  for (const Case& c : cases) EXPECT_EQ(bytes(c.actual), c.expected);

  const std::string huge = bytes(kvu::floatToStringFixed(-1.7976931348623157e308, 3, '.', false));
  // The sign, 309 digits before the point, the point and 3 decimals: 314 bytes. A fixed buffer
  // sized for ordinary numbers would not hold this.
  EXPECT_EQ(huge.size(), 1 + 309 + 1 + 3u);
  EXPECT_EQ(huge.substr(0, 6), "-17976");
  // One digit, the point and all 1000 decimals, so the requested precision is not capped.
  EXPECT_EQ(bytes(kvu::floatToStringFixed(1.0, 1000, '.', false)).size(), 1002u);
}

TEST(StringOperations, DefaultTextOfAFloat) {
  struct Case {
    double value;
    const char* text;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // volatile keeps the compiler from working out 0/0 itself. The division runs on the processor,
  // where x64 yields a NaN with the sign bit set, hence "-nan" in the table.
  volatile double zero = 0.0;
  // The shorter of fixed and scientific notation is used, and fixed wins a tie. 10000 and 1e+04
  // both take five characters, so it stays fixed; 100000 takes six against five for 1e+05.
  // Likewise 123400000 ties at nine, and 1234000000 loses with ten against nine. Large fixed
  // values show the exact integer that the double holds, as in 12345678901234567168.
  const Case cases[] = {
      {1.0, "1"},
      {100.0, "100"},
      {10000.0, "10000"},
      {100000.0, "1e+05"},
      {123400000.0, "123400000"},
      {1234000000.0, "1.234e+09"},
      {0.1, "0.1"},
      {0.001, "0.001"},
      {0.0001, "1e-04"},
      {1.5e-7, "1.5e-07"},
      {1.0 / 3.0, "0.3333333333333333"},
      {9007199254740992.0, "9007199254740992"},
      {12345678901234567890.0, "12345678901234567168"},
      {-2.5, "-2.5"},
      {-0.0, "-0"},
      {0.0, "0"},
      {1e100, "1e+100"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {inf, "inf"},
      {-inf, "-inf"},
      {zero / zero, "-nan"},
      {std::copysign(std::nan(""), 1.0), "nan"},
  };
  for (const Case& c : cases) EXPECT_EQ(bytes(kvu::floatToDefaultText(c.value)), c.text) << c.text;
}

TEST(StringOperations, DefaultTextOfAFloatReadsBackAsTheSameDouble) {
  // The constant seed makes every run draw the same values, so a failure can be repeated.
  std::mt19937_64 random(20261215);
  for (int i = 0; i < 100000; ++i) {
    // Every bit pattern is a double; half of them are drawn from a range of
    // ordinary magnitudes, where fixed notation is common.
    uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    // Shifting by 11 leaves 53 bits, which a double holds exactly. The exponent runs from -73
    // (remainder 0) to 6 (remainder 79), so the values are not negative and stay below 2^59.
    if (i % 2 == 1) value = std::ldexp(static_cast<double>(bits >> 11), -53 + int(bits % 80) - 20);
    // A NaN is skipped because its text does not carry the payload bits, so the comparison below
    // could not hold.
    if (std::isnan(value)) continue;
    const std::string text = bytes(kvu::floatToDefaultText(value));
    const double back = kvu::toDouble(text.c_str());
    // Comparing the bytes also tells -0 from 0, which == would not.
    ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
    // No separator added: the display text only differs by the appended '.'.
    std::string display = bytes(kvu::floatToString(value, '.', true));
    // A text without a point, such as "1e+05", is displayed as "1e+05.", so that last character is
    // removed before comparing. A text that has its point already gets none added.
    if (text.find('.') == std::string::npos) display.pop_back();
    ASSERT_EQ(display, text);
  }
}

TEST(StringOperations, TextToNumbers) {
  struct IntCase {
    const char* text;
    int64_t expected;
  };
  // Reading skips leading white space, takes an optional sign and stops at the first byte that is
  // no digit: "0x1F" gives 0 and "1e5" gives 1. Values beyond the range end at INT64_MAX or
  // INT64_MIN instead of wrapping around.
  const IntCase ints[] = {
      {"12abc", 12}, {"abc", 0}, {"", 0}, {nullptr, 0}, {" \t\n-42", -42}, {"+7", 7}, {"- 7", 0},
      {"0x1F", 0},   {"99999999999999999999", INT64_MAX}, {"-99999999999999999999", INT64_MIN},
      // Whole decimal texts (read the fast way) at the ends of the range,
      // and texts just beside that form.
      {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", INT64_MAX}, {"-9223372036854775809", INT64_MIN},
      {"007", 7},    {"-0", 0},     {"12 ", 12},   {"1e5", 1},    {"-", 0},      {"3.9", 3},
  };
  for (const IntCase& c : ints) EXPECT_EQ(kvu::toInt64(c.text), c.expected) << (c.text ? c.text : "null");
  // The default is returned only when no number can be read. "0" is a number and gives 0, so a
  // caller can tell a real zero from missing text.
  EXPECT_EQ(kvu::toInt64OrDefault("", 7), 7);
  EXPECT_EQ(kvu::toInt64OrDefault(nullptr, 7), 7);
  EXPECT_EQ(kvu::toInt64OrDefault("x1", 7), 7);
  EXPECT_EQ(kvu::toInt64OrDefault("0", 7), 0);
  EXPECT_EQ(kvu::toInt64OrDefault(" -3z", 7), -3);

  EXPECT_EQ(kvu::toDouble("2.5e3x"), 2500.0);
  EXPECT_EQ(kvu::toDouble(" .5"), 0.5);
  EXPECT_EQ(kvu::toDouble("1,5"), 1.0);  // the point is always '.'
  EXPECT_EQ(kvu::toDouble("abc"), 0.0);
  EXPECT_EQ(kvu::toDouble(nullptr), 0.0);
  EXPECT_EQ(kvu::toDouble("1e400"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(kvu::toDouble("-1e400"), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(kvu::toDouble("nan")));
  // Bit for bit as strtod reads them in the C locale: texts of the fast way
  // (digits, '-', a point, an exponent and nothing after) with the hard
  // roundings, the subnormals, underflow and overflow, and texts beside it.
  const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
  // Several texts sit next to a rounding border. 9007199254740993 is 2^53 + 1, halfway between two
  // doubles, and goes to the even one, 9007199254740992. The two texts at 2.47e-324 lie just below
  // and just above half the smallest subnormal, so one becomes 0 and the other that subnormal.
  // 1.7976931348623158e308 still rounds to the largest double, while the text ending in 9
  // overflows to infinity.
  for (const char* t : {"-0", "0.1000000000000000055511151231257827021181583404541015625", "9007199254740993",
                        "2.2250738585072011e-308", "4.9406564584124654e-324", "2.4703282292062327e-324",
                        "2.4703282292062328e-324", "1e-400", "-1e-400", "1.7976931348623157e308",
                        "1.7976931348623158e308", "1.7976931348623159e308", "123456789012345678901234567890",
                        "0.000000000000000000000000000000000001", "7.", "1e", "1.5 ", "-.5", "+1.5", "0x1p-2",
                        "Inf", "-infinity", "1e+5", "1E5"}) {
    char* end;
    const double expected = strtod_l(t, &end, c);
    const double read = kvu::toDouble(t);
    // The bytes are compared so that "-0" and "-1e-400" must give a negative zero, which == would
    // accept as plain 0.
    EXPECT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << t << ": " << read << " against " << expected;
  }
  freelocale(c);
  // Text and number agree both ways.
  for (double v : {0.1, -2.5e-300, 123456789.125, 1.7976931348623157e308})
    EXPECT_EQ(kvu::toDouble(kvu::floatToString(v, '.', false).c_str()), v);
}

}  // namespace
