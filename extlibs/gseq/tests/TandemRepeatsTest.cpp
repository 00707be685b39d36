// The tandem-repeat search: the order and the rules of what is reported,
// the arguments it refuses, long runs and NUL bytes.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "extlibs/gseq/TandemRepeats.h"

namespace {

using FENU_ExternLib::Gseq::findTandemRepeats;
using FENU_ExternLib::Gseq::TandemRepeat;

// "seq@pos*count" per repeat, joined by blanks.
std::string found(std::string_view s, int64_t minCount, int64_t minLen, int64_t maxLen, int64_t minTotalLen) {
  std::string out;
  for (const TandemRepeat& r : findTandemRepeats(s, minCount, minLen, maxLen, minTotalLen)) {
    EXPECT_EQ(r.singleLen, r.seq.size());
    if (!out.empty()) out += ' ';
    out += r.seq + "@" + std::to_string(r.pos) + "*" + std::to_string(r.count);
  }
  return out;
}

TEST(TandemRepeats, Table) {
  const struct {
    const char* s;
    int64_t minCount, minLen, maxLen, minTotalLen;
    const char* expected;
  } cases[] = {
      {"xabababy", 2, 2, 2, 0, "ab@1*3"},
      // A periodic unit is left out; the run is reported with its primitive unit.
      {"aaaaaaaa", 2, 4, 4, 0, ""},
      {"aaaaaaaa", 2, 1, 4, 0, "a@0*8"},
      // A repeat that ends at the end of the text.
      {"abab", 2, 2, 2, 0, "ab@0*2"},
      // maxLen 0: the longest unit is length / minCount, tried at 0.
      {"abcabc", 2, 3, 0, 0, "abc@0*2"},
      // maxLen 0 with 10 bytes and minCount 2: lengths 5 down to minLen.
      {"abcdeabcde", 2, 1, 0, 0, "abcde@0*2"},
      {"xxabcdeabcde", 2, 1, 0, 0, "abcde@2*2 x@0*2"},
      // minTotalLen 6 drops two copies of a length-2 unit and keeps three.
      {"ababxcdcdcd", 2, 2, 2, 6, "cd@5*3"},
      {"ababxcdcdcd", 2, 2, 2, 0, "ab@0*2 cd@5*3"},
      // Longest unit first, then by position; repeats inside a reported one
      // are dropped.
      {"abcabcxxyy", 2, 1, 3, 0, "abc@0*2 x@6*2 y@8*2"},
      {"abababab", 2, 1, 4, 0, "ab@0*4"},
      {"aab", 3, 1, 0, 0, ""},
      {"", 1, 1, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(found(c.s, c.minCount, c.minLen, c.maxLen, c.minTotalLen), c.expected);
  }
}

TEST(TandemRepeats, RefusedArguments) {
  const struct {
    int64_t minCount, minLen, maxLen, minTotalLen;
    const char* message;
  } cases[] = {
      {0, 1, 0, 0, "findTandemRepeats: minCount must be at least 1, not 0!"},
      {-2, 1, 1, 0, "findTandemRepeats: minCount must be at least 1, not -2!"},
      {2, 0, 2, 0, "findTandemRepeats: minLen must be at least 1, not 0!"},
      {2, 1, -1, 0, "findTandemRepeats: maxLen must be 0 or more, not -1!"},
      {2, 1, 2, -6, "findTandemRepeats: minTotalLen must be 0 or more, not -6!"},
  };
  for (const auto& c : cases) {
    try {
      findTandemRepeats("abab", c.minCount, c.minLen, c.maxLen, c.minTotalLen);
      ADD_FAILURE() << c.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// A million copies are counted without recursion; a huge maxLen tries only
// the lengths that fit.
TEST(TandemRepeats, LongRuns) {
  const std::string run(1000000, 'a');
  EXPECT_EQ(found(run, 1000000, 1, 0, 0), "a@0*1000000");
  EXPECT_EQ(found(run, 500000, 1, 1, 0), "a@0*1000000");
  EXPECT_EQ(found("abab", 2, 1, INT64_MAX, 0), "ab@0*2");
}

// Units are compared as bytes: a NUL ends nothing.
TEST(TandemRepeats, NulBytesCount) {
  EXPECT_EQ(found(std::string_view("a\0ba\0c", 6), 2, 3, 3, 0), "");
  const std::vector<TandemRepeat> repeats = findTandemRepeats(std::string_view("a\0ba\0b", 6), 2, 3, 3, 0);
  ASSERT_EQ(repeats.size(), 1u);
  EXPECT_EQ(repeats[0].seq, std::string("a\0b", 3));
  EXPECT_EQ(repeats[0].count, 2u);
}

}  // namespace
