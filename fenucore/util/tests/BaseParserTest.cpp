// The text cursor and its identifier and delimited-text readers.
#include "fenucore/util/BaseParser.h"

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace {

// A cursor over its own copy of the text (the base reads the caller's bytes).
class Cursor : public kvu::BaseParser {
 public:
  explicit Cursor(std::string text) : text_(std::move(text)) { setText(text_.data(), text_.size()); }
  size_t offset() const { return static_cast<size_t>(cursor_ - start_); }

 private:
  std::string text_;
};

TEST(BaseParser, ReadIdentifier) {
  struct Case {
    std::string text;
    const char* identifier;
    char current;  // after the read
    size_t offset;
    int line;
  };
  const Case cases[] = {
      {"abc_9 x", "abc_9", ' ', 6, 0},
      {"name\nrest", "name", '\n', 5, 1},  // the terminator is read, its line counted
      {"tail", "tail", 'l', 4, 0},         // to the end of the text
      {"a", "a", 'a', 1, 0},
      {"x(", "x", '(', 2, 0},
      {"\xc3\xa9", "\xc3", '\xa9', 2, 0},  // ASCII letters only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Cursor p(c.text);
    p.next();  // the caller has recognised the first character
    EXPECT_EQ(p.readIdentifier().str(), c.identifier);
    EXPECT_EQ(p.current(), c.current);
    EXPECT_EQ(p.offset(), c.offset);
    EXPECT_EQ(p.line(), c.line);
  }
}

TEST(BaseParser, ReadDelimited) {
  struct Case {
    std::string text;
    size_t skip;  // bytes read before: the last one is the delimiter
    std::string value;
    size_t offset;
    int line;
  };
  const Case cases[] = {
      {"\"abc\"\nX", 1, "abc", 6, 1},    // the newline after the quote is read and counted
      {"\"a\nb\" c", 1, "a\nb", 6, 1},
      {"'x'", 1, "x", 3, 0},             // closed at the end: nothing more to read
      {"\"open", 1, "open", 5, 0},       // not closed
      {std::string("\"ab\0cd\"", 7), 1, "ab", 4, 0},  // a byte 0 ends it
      {"\"\"z", 1, "", 3, 0},
      {"abc", 0, "abc", 3, 0},           // at the start: no delimiter
      {"x|y|z", 2, "y", 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Cursor p(c.text);
    for (size_t i = 0; i < c.skip; ++i) p.next();
    EXPECT_EQ(p.readDelimited().str(), c.value);
    EXPECT_EQ(p.offset(), c.offset);
    EXPECT_EQ(p.line(), c.line);
  }
}

TEST(BaseParser, StepsAndEnd) {
  Cursor p("a\nb");
  EXPECT_EQ(p.current(), '\0');
  EXPECT_EQ(p.next(), 'a');
  EXPECT_EQ(p.next(), '\n');
  EXPECT_EQ(p.line(), 1);
  p.stepBack();  // over the line feed
  EXPECT_EQ(p.line(), 0);
  EXPECT_EQ(p.current(), 'a');
  p.next();
  p.next();
  EXPECT_TRUE(p.atEnd());
  EXPECT_EQ(p.next(), '\0');
  EXPECT_EQ(p.current(), 'b');

  kvu::BaseParser empty;
  EXPECT_TRUE(empty.atEnd());
  EXPECT_EQ(empty.readDelimited().str(), "");
  EXPECT_EQ(empty.readIdentifier().str(), "");
  EXPECT_TRUE(empty.errorText.empty());
}

}  // namespace
