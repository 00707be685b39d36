// Exceptions, exception sets and the message library.
#include "fenucore/util/Exception.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "fenucore/util/MessageLibrary.h"
#include "fenucore/util/tests/TestLogDirectory.h"

namespace {

// A component's table under the code base 1200.
const kvu::MessageEntry kTable[] = {
    {kvu::kLanguageSerbian, 2, 0, "second language first"},
    {kvu::kLanguageEnglish, 2, 0, "Empty file!"},
    {kvu::kLanguageSerbian, 3, 1, "only in language 1: %1"},
    {kvu::kLanguageEnglish, 4, 1, "one argument: %1 and %2"},
    {kvu::kLanguageEnglish, 5, 2, "two arguments: %1 and %2"},
    {kvu::kLanguageEnglish, 6, 0, "replaced"},
    {kvu::kLanguageEnglish, 6, 0, "the later row"},
};
// Added to each row's own code on registration, so row 2 of the table is looked up as 1202.
constexpr int kBase = 1200;

// The message library is one instance for the whole process. Registering before each test and
// unregistering after it keeps the calls balanced, so the table does not stay behind for tests
// that expect no messages.
class Messages : public ::testing::Test {
 protected:
  void SetUp() override { kvu::MessageLibrary::instance().registerMessages(kBase, kTable, std::size(kTable)); }
  void TearDown() override { kvu::MessageLibrary::instance().unregisterMessages(); }
};

TEST(Exception, CodeSuffix) {
  struct Case {
    int code, subCode;
    const char* suffix;
  };
  // Code 0 means no suffix, whatever the sub-code. A negative sub-code is left out, but 0 is a
  // real one and is printed: 1501 with 0 gives " [err 1501:0]". A negative code still gets its
  // suffix.
  const Case cases[] = {
      {0, 5, ""}, {0, -1, ""}, {1203, -1, " [err 1203]"}, {1501, 0, " [err 1501:0]"}, {9, 24, " [err 9:24]"},
      {-7, -2, " [err -7]"},
  };
  for (const Case& c : cases) EXPECT_EQ(kvu::Exception::codeSuffix(c.code, c.subCode).str(), c.suffix) << c.code;
}

TEST_F(Messages, LookupAndFormat) {
  kvu::MessageLibrary& library = kvu::MessageLibrary::instance();
  struct Case {
    int code;
    const char *a1, *a2;
    const char* expected;
  };
  // Placeholders are filled in ascending order over the whole text. With "x%2y" and "B", the first
  // pass gives "two arguments: x%2y and %2" and the second replaces both "%2". A null argument
  // leaves its placeholder standing, and an unknown code gives the fallback text without the
  // arguments.
  const Case cases[] = {
      {1202, nullptr, nullptr, "Empty file!"},  // English wins
      {1203, "x", nullptr, "only in language 1: x"},
      {1206, nullptr, nullptr, "the later row"},
      {1299, "x", nullptr, "Unknown error! Code: 1299"},
      {-5, nullptr, nullptr, "Unknown error! Code: -5"},
      {1204, "a", "b", "one argument: a and %2"},  // beyond the argument count
      {1205, "x%2y", "B", "two arguments: xBy and B"},  // argument 1's "%2" is substituted too
      {1205, nullptr, "B", "two arguments: %1 and B"},
      {1205, "%1", nullptr, "two arguments: %1 and %2"},
  };
  for (const Case& c : cases) EXPECT_EQ(library.getMessage(c.code, c.a1, c.a2).str(), c.expected) << c.code;

  // The placeholders stand in reverse, so the result shows that an argument goes to its number and
  // not to its position in the text.
  const kvu::MessageLibrary::Message sixes(7, "%6%5%4%3%2%1", 6);
  EXPECT_EQ(sixes.format("1", "2", "3", "4", "5", "6").str(), "654321");
  EXPECT_EQ(kvu::MessageLibrary::Message(7, nullptr, 1).format("x").str(), "");
}

TEST_F(Messages, ExceptionFromCode) {
  // The text comes from the library by code, while the suffix is held apart in details. Only the
  // full message joins the two.
  const kvu::Exception e(1202, -1);
  EXPECT_EQ(e.code, 1202);
  EXPECT_EQ(e.subCode, -1);
  EXPECT_EQ(e.text.str(), "Empty file!");
  EXPECT_EQ(e.details.str(), " [err 1202]");
  EXPECT_STREQ(e.what(), "Empty file! [err 1202]");
  EXPECT_STREQ(e.typeText(), "Some exception");

  // No row has code 9, so the fallback text is used, and the suffix still follows it because the
  // code is not 0.
  const kvu::Exception internal(9, 24);
  EXPECT_EQ(internal.getMessage().str(), "Unknown error! Code: 9 [err 9:24]");
}

TEST(Exception, TextOnlyAndLazyMessage) {
  const kvu::Exception fromC("A combined type with non-polymorphic instance type created!");
  EXPECT_EQ(fromC.code, 0);
  EXPECT_EQ(fromC.subCode, -1);
  EXPECT_TRUE(fromC.details.empty());
  EXPECT_STREQ(fromC.what(), "A combined type with non-polymorphic instance type created!");
  // The cast selects the overload for C strings. A null text reads as empty here, unlike null
  // details below.
  EXPECT_STREQ(kvu::Exception(static_cast<const char*>(nullptr)).what(), "");
  EXPECT_STREQ(kvu::Exception(kvu::kvuStdString("value")).what(), "value");

  kvu::Exception e("text", kvu::kvuStdString::nullString(), 3, 1);
  EXPECT_EQ(e.getMessage().str(), "textNull");  // NULL details read "Null"
  e.text = "changed";
  EXPECT_EQ(e.getMessage().str(), "textNull");  // built once
  // The copy takes over the message already built, so its text and its what() differ just as they
  // do in the source.
  const kvu::Exception copy(e);
  EXPECT_EQ(copy.text.str(), "changed");
  EXPECT_STREQ(copy.what(), "textNull");

  try {
    throw kvu::Exception("thrown");
  } catch (const std::runtime_error& caught) {
    EXPECT_STREQ(caught.what(), "thrown");
  }
}

// The message of a set is its own message followed by one line for each exception in it. With code
// 0 and no arguments its own part is empty and leaves no blank first line.
TEST_F(Messages, ExceptionSetMessage) {
  kvu::ExceptionSet plain(0, -1, nullptr, nullptr);
  plain.push(new kvu::Exception(1202, -1));
  plain.push(new kvu::Exception("second"));
  // A null entry is accepted and adds no line.
  plain.push(nullptr);
  EXPECT_STREQ(plain.what(), "Empty file! [err 1202]\nsecond");  // no trailing line feed

  kvu::ExceptionSet coded(1205, 3, "a", "b");
  coded.push(new kvu::Exception("listed"));
  coded.push(new kvu::Exception(kvu::kvuStdString::nullString()));
  try {
    // Throwing copies the set into the exception object. The checks below show that the copy keeps
    // its dynamic type and both listed exceptions when caught through the base class.
    throw coded;
  } catch (const kvu::Exception& caught) {
    EXPECT_STREQ(caught.what(), "two arguments: a and b [err 1205:3]\nlisted\nNull");
    ASSERT_NE(dynamic_cast<const kvu::ExceptionSet*>(&caught), nullptr);
    EXPECT_EQ(dynamic_cast<const kvu::ExceptionSet&>(caught).exceptions().size(), 2u);
  }

  EXPECT_STREQ(kvu::ExceptionSet(0, -1, nullptr, nullptr).what(), "");
}

// Registrations are counted. The second one passes only the first row, yet one unregistration
// leaves the English text in place; the table goes with the last. The fixture is not used because
// its own registration would keep the count above zero.
TEST(MessageLibrary, LastUnregistrationClears) {
  kvu::MessageLibrary& library = kvu::MessageLibrary::instance();
  library.registerMessages(kBase, kTable, std::size(kTable));
  library.registerMessages(kBase, kTable, 1);
  library.unregisterMessages();
  EXPECT_EQ(library.getMessage(1202).str(), "Empty file!");
  library.unregisterMessages();
  EXPECT_EQ(library.getMessage(1202).str(), "Unknown error! Code: 1202");
}

TEST_F(Messages, ExceptionsLogTheirMessage) {
  const std::string dir = fenu_test::testLogDirectory();
  // The name passed to log appears in parentheses before the message; logDefault writes none. Both
  // lines are then looked for in the same channel file.
  kvu::Exception(1202, 7).log("modules");
  kvu::Exception("logged by default").logDefault();
  const std::string file = fenu_test::channelFile("Default");
  const std::vector<std::string> channel = fenu_test::linesContaining(file, "Empty file! [err 1202:7]");
  ASSERT_EQ(channel.size(), 1u);
  EXPECT_NE(channel[0].find("] [ERROR] (modules) Empty file! [err 1202:7]"), std::string::npos) << channel[0];
  const std::vector<std::string> own = fenu_test::linesContaining(file, "logged by default");
  ASSERT_EQ(own.size(), 1u);
  EXPECT_NE(own[0].find(".000] [T#"), std::string::npos) << own[0];
  EXPECT_NE(own[0].find("] [ERROR] logged by default"), std::string::npos) << own[0];
}

}  // namespace
