/*
 * Compares the text encoders of kvuStdString and its percent decoder with tables of input and
 * expected bytes. Comparisons go through bytes(), which copies by length, so that zero bytes
 * inside a text count. The null marker is tested apart from the tables because the encoders write
 * it as a word, and the URI encoder's output is finally fed back to decodePercent.
 */
#include <gtest/gtest.h>

#include <string>

#include "fenucore/util/TextEncoders.h"
#include "fenucore/util/tests/TextBytes.h"

namespace {

using kvu::kvuStdString;
using namespace std::string_literals;

using kvu::testing::bytes;

TEST(TextEncoders, ByteRules) {
  struct Case {
    std::string text, literal, html, sql, uri;
  };
  // The SQL form brings no outer quotes: the newline row closes the caller's literal, adds X'0A'
  // and opens it again. The URI form escapes even "-._~", which the other three leave alone.
  const Case cases[] = {
      {"plain", "plain", "plain", "plain", "plain"},
      {"a\nb", "a\\012b", "a\nb", "a' || X'0A' || 'b", "a%0Ab"},
      {"say \"hi\"", "say \\\"hi\\\"", "say &quot;hi&quot;", "say \"hi\"", "say%20%22hi%22"},
      {"O'Hara", "O\\'Hara", "O'Hara", "O''Hara", "O%27Hara"},
      {"a<b & c>d", "a<b & c>d", "a&lt;b &amp; c&gt;d", "a<b & c>d", "a%3Cb%20%26%20c%3Ed"},
      {"back\\slash", "back\\\\slash", "back\\slash", "back\\slash", "back%5Cslash"},
      {"\xC3\xA9\xFF\x7F", "\\303\\251\\377\x7F", "\xC3\xA9\xFF\x7F",
       "' || X'C3' || '' || X'A9' || '' || X'FF' || '\x7F", "%C3%A9%FF%7F"},
      {"a\0b"s, "a\\000b", "a\0b"s, "a' || X'00' || 'b", "a%00b"},
      {"-._~ /", "-._~ /", "-._~ /", "-._~ /", "%2D%2E%5F%7E%20%2F"},
      {"<&>", "<&>", "&lt;&amp;&gt;", "<&>", "%3C%26%3E"},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    const kvuStdString s(c.text);
    EXPECT_EQ(bytes(s.encodeLiteral()), c.literal) << c.text;
    EXPECT_EQ(bytes(s.encodeHtml()), c.html) << c.text;
    EXPECT_EQ(bytes(s.encodeSql()), c.sql) << c.text;
    EXPECT_EQ(bytes(s.encodeUri()), c.uri) << c.text;
    // The text present beforehand shows that appendEncodedUri adds to its target and does not
    // replace it.
    std::string appended = "k=";
    kvu::appendEncodedUri(appended, s);
    EXPECT_EQ(appended, "k=" + c.uri) << c.text;
  }
}

TEST(TextEncoders, NullGivesTheFourLetters) {
  // The length is given because a C string would end at the first zero byte. These are the
  // marker's ten bytes at another address, so the encoders must know it by content.
  const kvuStdString elsewhere("NULL\0NULL\0", 10);
  for (const kvuStdString* s : {&kvuStdString::nullString(), &elsewhere}) {
    EXPECT_EQ(bytes(s->encodeLiteral()), "NULL");
    EXPECT_EQ(bytes(s->encodeHtml()), "NULL");
    EXPECT_EQ(bytes(s->encodeSql()), "NULL");
    EXPECT_EQ(bytes(s->encodeUri()), "NULL");
    std::string appended = "k=";
    kvu::appendEncodedUri(appended, *s);
    EXPECT_EQ(appended, "k=NULL");
  }
  const kvuStdString letters("NULL");
  EXPECT_EQ(bytes(letters.encodeSql()), "NULL");
  EXPECT_EQ(bytes(letters.encodeUri()), "NULL");
  // decodePercent has no special case: the marker's bytes stay.
  EXPECT_TRUE(kvuStdString::nullString().decodePercent().isNull());
}

TEST(TextEncoders, DecodePercent) {
  struct Case {
    std::string text, decoded;
  };
  // A percent sign without two hex digits after it is copied and reading goes on behind it: in
  // "%%41" the first one stays and "%41" gives "A". A plus sign is not turned into a blank.
  const Case cases[] = {
      {"a%41%2fz", "aA/z"}, {"100%", "100%"},   {"%zz1", "%zz1"},  {"%4", "%4"},
      {"%%41", "%A"},       {"a%00b", "a\0b"s}, {"%C3%a9", "\xC3\xA9"}, {"+", "+"},
      {"%4g%", "%4g%"},     {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(bytes(kvuStdString(c.text).decodePercent()), c.decoded) << c.text;
  // Round trip through the URI encoder.
  const std::string all = [] {
    std::string s;
    for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
    return s;
  }();
  EXPECT_EQ(bytes(kvuStdString(all).encodeUri().decodePercent()), all);
}

}  // namespace
