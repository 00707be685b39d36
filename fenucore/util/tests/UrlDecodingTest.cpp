#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fenucore/interpreter/VariableSet.h"
#include "fenucore/util/UrlDecoding.h"
#include "fenucore/util/tests/TextBytes.h"

namespace {

using kvu::kvuStdString;
using namespace std::string_literals;

using kvu::testing::bytes;

// Decodes from a heap block of exactly the text's size, so that a read past
// the end is caught by AddressSanitizer.
std::string decodeExact(const std::string& text) {
  std::unique_ptr<char[]> block(new char[text.size()]);
  std::memcpy(block.get(), text.data(), text.size());
  return bytes(kvu::urlDecode(block.get(), block.get() + text.size()));
}

TEST(UrlDecoding, Decode) {
  struct Case {
    std::string text, decoded;
  };
  const Case cases[] = {
      {"a%20b+c", "a b c"},
      {"%41%61", "Aa"},
      {"%zz", "\xBB"},            // 'z' counts as 11
      {"%2f%2F", "//"},
      {"%G0", "\x00"s},           // 'G' counts as 16: 0x100 kept to 8 bits
      {"%!!", "\x01"},            // '!' counts as -15: -255 kept to 8 bits
      {"%\xC3\xA9", "\xA9"},      // high bytes count as negative: -109 * 16 - 135
      {"\xC3\xA9+%2B", "\xC3\xA9 +"},
      {"a%00b", "a\0b"s},
      {"100%", "100%"},           // too short: copied as it is
      {"%4", "%4"},
      {"%", "%"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeExact(c.text), c.decoded) << c.text;

  const std::string longer = "ab%41%42";
  EXPECT_EQ(bytes(kvu::urlDecode(longer.data(), longer.data() + 4)), "ab%4");  // end cuts the escape
}

TEST(UrlDecoding, DecodePath) {
  EXPECT_EQ(bytes(kvu::urlDecodePath("/dir%2Fsub/file.fenu")), "/dir/sub/file.fenu");
  EXPECT_EQ(bytes(kvu::urlDecodePath("\\dir%5Csub\\a+b.fenu")), "/dir/sub/a b.fenu");
}

TEST(UrlDecoding, ParseQuery) {
  using Entries = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string query;
    Entries entries;
  };
  const Case cases[] = {
      {"a=1&b=&c", {{"a", "1"}, {"b", ""}, {"c", ""}}},
      {"a=1&a=2", {{"a", "2"}}},
      {"=x", {{"", "x"}}},
      {"x=1&", {{"x", "1"}}},
      {"a&&b", {{"", ""}, {"a", ""}, {"b", ""}}},
      {"n%20m=v+w%3D%26&e=%C3%A9", {{"e", "\xC3\xA9"}, {"n m", "v w=&"}}},
      {"k=a=b", {{"k", "a=b"}}},
      {"a=1\0b=2"s, {{"a", "1"}}},  // the query ends at its first NUL
  };
  for (const Case& c : cases) {
    VariableSet set;
    set.remove("a");
    kvu::parseUrlQuery(set, kvuStdString(c.query));
    Entries entries;
    for (const auto& [name, value] : set.values()) entries.emplace_back(name.str(), value.str());
    EXPECT_EQ(entries, c.entries) << c.query;
    EXPECT_TRUE(set.modified()) << c.query;
    EXPECT_EQ(set.removed().count("a"), set.values().count("a") ? 0u : 1u) << c.query;
  }

  VariableSet empty;
  kvu::parseUrlQuery(empty, "");
  EXPECT_TRUE(empty.values().empty());
  EXPECT_FALSE(empty.modified());
}

}  // namespace
