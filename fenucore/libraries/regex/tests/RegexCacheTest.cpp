#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>

#include "fenucore/libraries/regex/RegexCache.h"

namespace {

using FENU_Regex::cachedRegexCount;
using FENU_Regex::getCachedRegex;
using FENU_Regex::regexFlags;
using FENU_Regex::RegexError;

// Runs f on a new thread, whose cache starts empty, and waits for it.
template <class F>
void onFreshThread(F f) {
  std::thread thread([&] {
    ASSERT_EQ(cachedRegexCount(), 0u);
    f();
  });
  thread.join();
}

std::string numbered(int i) { return "p" + std::to_string(i); }

TEST(RegexCache, AMissAfterMoreThanAThousandDropsTheOlderHalf) {
  onFreshThread([] {
    for (int i = 0; i < 1001; ++i) getCachedRegex(numbered(i), regexFlags(false));
    EXPECT_EQ(cachedRegexCount(), 1001u);
    getCachedRegex(numbered(0), regexFlags(false));  // a hit changes nothing
    EXPECT_EQ(cachedRegexCount(), 1001u);
    getCachedRegex(numbered(1001), regexFlags(false));
    EXPECT_EQ(cachedRegexCount(), 502u);
    // The 501 youngest old ones stay: p500 .. p1000.
    getCachedRegex(numbered(500), regexFlags(false));
    EXPECT_EQ(cachedRegexCount(), 502u);
    getCachedRegex(numbered(499), regexFlags(false));
    EXPECT_EQ(cachedRegexCount(), 503u);
  });
}

TEST(RegexCache, FirstInFirstOutEvenForAPatternUsedOnEveryCall) {
  onFreshThread([] {
    const std::string busy = "busy";
    getCachedRegex(busy, regexFlags(false));
    for (int i = 0; i < 1000; ++i) {
      getCachedRegex(numbered(i), regexFlags(false));
      getCachedRegex(busy, regexFlags(false));
    }
    // The 1002nd miss drops busy with the older half; using it then misses.
    getCachedRegex(numbered(1000), regexFlags(false));
    EXPECT_EQ(cachedRegexCount(), 502u);
    getCachedRegex(busy, regexFlags(false));
    EXPECT_EQ(cachedRegexCount(), 503u);
  });
}

TEST(RegexCache, KeysAreAllThePatternsBytesAndTheFlags) {
  onFreshThread([] {
    const std::string_view plain = "ab";
    const std::string_view withNul("ab\0c", 4);
    getCachedRegex(plain, regexFlags(false));
    getCachedRegex(plain, regexFlags(true));
    getCachedRegex(withNul, regexFlags(false));
    EXPECT_EQ(cachedRegexCount(), 3u);
    EXPECT_EQ(getCachedRegex(plain, regexFlags(true)), getCachedRegex(plain, regexFlags(true)));
    EXPECT_EQ(cachedRegexCount(), 3u);
  });
}

TEST(RegexCache, AFailedCompileRaisesEveryTimeAndIsNotCached) {
  onFreshThread([] {
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        getCachedRegex("a(", regexFlags(false));
        ADD_FAILURE() << "no error";
      } catch (const RegexError& e) {
        EXPECT_STREQ(e.what(), "Regex error: missing closing parenthesis at offset 2");
      }
    }
    EXPECT_EQ(cachedRegexCount(), 0u);
  });
}

// The miss that drops the older half may fail to compile: the entry of
// the lookup before it, dropped, is not found again.
TEST(RegexCache, ADroppedLastEntryIsNotFoundAgainAfterAFailedCompile) {
  onFreshThread([] {
    for (int i = 0; i < 1001; ++i) getCachedRegex(numbered(i), regexFlags(false));
    getCachedRegex(numbered(0), regexFlags(false));
    EXPECT_THROW(getCachedRegex("a(", regexFlags(false)), RegexError);
    EXPECT_EQ(cachedRegexCount(), 501u);
    getCachedRegex(numbered(0), regexFlags(false));
    EXPECT_EQ(cachedRegexCount(), 502u);
  });
}

TEST(RegexCache, AnEvictedExpressionLivesWhileACallerHoldsIt) {
  onFreshThread([] {
    const auto held = getCachedRegex("(h)eld", regexFlags(false));
    for (int i = 0; i < 1001; ++i) getCachedRegex(numbered(i), regexFlags(false));
    const std::optional<FENU_Regex::RegexMatch> match = FENU_Regex::findMatch(*held, "a held b");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->start(), 2u);
    EXPECT_EQ(match->text("a held b", 1), "h");
  });
}

// The cache of a thread that ends goes with it (LeakSanitizer checks it at
// exit); the next thread starts with an empty one.
TEST(RegexCache, AWorkerThreadsCacheEndsWithIt) {
  onFreshThread([] {
    for (int i = 0; i < 50; ++i) getCachedRegex(numbered(i), regexFlags(i % 2 == 0));
    EXPECT_EQ(cachedRegexCount(), 50u);
  });
  onFreshThread([] {});
}

}  // namespace
