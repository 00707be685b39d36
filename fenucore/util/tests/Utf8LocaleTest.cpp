/*
 * Checks how the UTF-8 locale is chosen, how UTF-8 and UTF-16 convert into each other, and that
 * lowercasing works when several threads ask for it at once. Both conversions keep what precedes
 * the first bad sequence and drop the rest.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fenucore/util/StringOperations.h"
#include "fenucore/util/Utf8Locale.h"

namespace {

TEST(Utf8Locale, ChosenOnceFromTheList) {
  const std::locale& locale = kvu::getUtf8Locale();
  // Equal addresses mean that both calls return the same object, not two equal locales.
  EXPECT_EQ(&locale, &kvu::getUtf8Locale());
  const std::set<std::string> names{"en_US.UTF-8", "en_US.utf-8", "en_US.utf8", "en-US.UTF-8", "en-US.utf8",
                                    ".UTF-8",      ".65001",      "C.UTF-8",    "C.utf8"};
  EXPECT_TRUE(names.count(locale.name())) << locale.name();
  // A UTF-8 locale maps beyond ASCII.
  EXPECT_EQ(std::use_facet<std::ctype<wchar_t>>(locale).tolower(wchar_t{0xC9}), wchar_t{0xE9});
}

TEST(Utf8Locale, FirstAvailableNameOrWarning) {
  std::ostringstream warnings;
  EXPECT_EQ(kvu::firstAvailableLocale({"xx_XX.nothing", "C.UTF-8", "C.utf8"}, warnings).name(), "C.UTF-8");
  EXPECT_EQ(warnings.str(), "");

  // When no name fits, the result is the global locale and the warning quotes its name. The stream
  // is the one used above, so the exact comparison also relies on the first call having written
  // nothing.
  const std::string global = std::locale().name();
  EXPECT_EQ(kvu::firstAvailableLocale({"xx_XX.nothing", ".65001"}, warnings).name(), global);
  EXPECT_EQ(warnings.str(), "No UTF-8 locale available! Using \"" + global + "\" instead.\n");
}

TEST(Utf8Locale, Conversions) {
  struct Case {
    const char* what;
    std::string utf8;
    std::u16string utf16;
    std::string back;  // utf8 as far as it converts
  };
  // In the invalid byte row the valid "b" after 0xFF is lost too. Its literal is split because
  // "\xFFb" would be read as one hex escape.
  const Case cases[] = {
      {"two-byte character", "\xC3\xA9", u"\u00E9", "\xC3\xA9"},
      {"three-byte character", "\xE2\x82\xAC", u"\u20AC", "\xE2\x82\xAC"},
      {"surrogate pair", "a\xF0\x9F\x98\x80", u"a\xD83D\xDE00", "a\xF0\x9F\x98\x80"},
      {"NUL byte", std::string("a\0b", 3), std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
      {"cut off at the end", "ab\xE2\x82", u"ab", "ab"},
      {"invalid byte", "a\xFF" "b", u"a", "a"},
      {"stray continuation", "a\x80", u"a", "a"},
      {"overlong form", "\xC0\x80x", u"", ""},
      {"encoded surrogate", "\xED\xA0\x80", u"", ""},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"", ""},
  };
  for (const Case& c : cases) {
    // Old content shows that the target is replaced even when nothing converts, as for the
    // overlong form.
    std::u16string utf16 = u"old";
    kvu::utf8ToUtf16(c.utf8, utf16);
    EXPECT_EQ(utf16, c.utf16) << c.what;
    std::string utf8 = "old";
    kvu::utf16ToUtf8(utf16, utf8);
    EXPECT_EQ(utf8, c.back) << c.what;
  }

  std::string utf8;
  kvu::utf16ToUtf8(u"a\xD800" "b", utf8);
  EXPECT_EQ(utf8, "a") << "lone high surrogate";
  kvu::utf16ToUtf8(u"\xDE00" "a", utf8);
  EXPECT_EQ(utf8, "") << "low surrogate first";
}

TEST(Utf8LocaleThreaded, FirstUseFromManyThreads) {
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  // The vector has its full size before the threads start and each thread writes its own element,
  // so no lock is needed.
  for (std::size_t t = 0; t < results.size(); ++t)
    threads.emplace_back([&results, t] { results[t] = kvu::kvuStdString("\xC3\x89T\xC3\x89").toLower().str(); });
  for (auto& thread : threads) thread.join();
  for (const std::string& result : results) EXPECT_EQ(result, "\xC3\xA9t\xC3\xA9");
}

}  // namespace
