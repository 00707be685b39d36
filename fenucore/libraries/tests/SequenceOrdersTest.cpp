/*
 * Checks two orders of strings. The byte order is compared, on value cells, with a table of
 * expected answers; the collating order is checked against itself, pair by pair, because its
 * answers depend on the machine's locale.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <string_view>

#include "fenucore/libraries/sequence/SequenceOrders.h"
#include "fenucore/util/Utf8Locale.h"

namespace {

using FENU_Evaluator::EvStringCell;
using FENU_Libraries::asciiStringLess;
using FENU_Libraries::utf8CollateLess;
using namespace std::string_view_literals;

TEST(SequenceOrders, AsciiOrderIsByUnsignedBytesPrefixFirst) {
  const struct {
    std::string_view a, b;
    bool less;
  } rows[] = {
      {"B", "a", true},   {"a", "B", false}, {"a", "ab", true}, {"ab", "a", false},
      {"a", "a", false},  {"", "a", true},   {"z", "\xC3\xA9", true},  // 0xC3 sorts above every ASCII byte
      {"a\0b"sv, "a\0c"sv, true},
  };
  for (const auto& row : rows) {
    EvStringCell a(row.a), b(row.b);
    EXPECT_EQ(asciiStringLess(a, b), row.less) << row.a << " / " << row.b;
    // The cells are locals of the loop, released by hand once the last reading is done.
    a.release();
    b.release();
  }
}

// A strict order whatever the locale: irreflexive, asymmetric; "a" before
// "B" where the locale collates letters (not by bytes).
TEST(SequenceOrders, Utf8CollationIsAStrictOrder) {
  const std::string_view texts[] = {"", "a", "B", "b", "ab", "\xC3\xA9", "e", "a\0b"sv, "\xFF"};
  for (std::string_view x : texts) {
    EXPECT_FALSE(utf8CollateLess(x, x)) << x;
    // Only a yes in both directions fails; texts that the locale ranks as equal pass.
    for (std::string_view y : texts) EXPECT_FALSE(utf8CollateLess(x, y) && utf8CollateLess(y, x)) << x << " / " << y;
  }
  if (utf8CollateLess("B", "a"))
    std::cout << "The UTF-8 locale " << kvu::getUtf8Locale().name() << " collates by bytes: \"a\" / \"B\" skipped\n";
  else
    EXPECT_TRUE(utf8CollateLess("a", "B"));
}

}  // namespace
