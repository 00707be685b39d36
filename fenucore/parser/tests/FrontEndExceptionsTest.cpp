#include <gtest/gtest.h>

#include <string>

#include "fenucore/parser/FrontEndExceptions.h"
#include "fenucore/util/MessageLibrary.h"

namespace FENU_Parser {
namespace {

// A parser row for the tests; the parser's own table comes with the parser.
const kvu::MessageEntry kExpressionExpected[] = {{kvu::kLanguageEnglish, 6, 0, "Expression expected!"}};

TEST(FrontEndExceptions, TokenErrorEchoesTheLineWithAMarker) {
  // Error 2 at line 12, column 8; the echoed line keeps its tab.
  const kvuStdString source = "first\n\tx = 1 \xc3 2\nnext";
  TokenException error(source, 12, 6, 14, 2, -1);
  EXPECT_EQ(error.line, 12);
  EXPECT_EQ(error.column, 8);
  EXPECT_EQ(std::string(error.what()),
            "Token error - Character not supported! [err 1002]\n"
            "    Line 12: \tx = 1 \xc3 2\n" +
                std::string(17, ' ') + "___/");

  TokenException noPosition(1, -1);
  EXPECT_EQ(noPosition.line, -1);
  EXPECT_STREQ(noPosition.what(), "Can not translate token! [err 1001]");

  // A CRLF text echoes the line without its carriage return; the last line
  // of a text runs to its end.
  TokenException crlf("a\r\nb @\r\n", 2, 3, 5, 2, -1);
  EXPECT_EQ(crlf.lineText.str(), "b @");
  TokenException last("a\nbb", 2, 2, 3, 3, -1);
  EXPECT_EQ(last.lineText.str(), "bb");
}

TEST(FrontEndExceptions, ParserErrorNamesTheSourceAndTurnsTabsIntoBlanks) {
  kvu::MessageLibrary::instance().registerMessages(kParserErrorBase, kExpressionExpected, 1);
  ParserException error("x = 1\nf(\t, 2)\n", "lib/a.fenu", 2, 6, 9, 6, 2);
  EXPECT_EQ(std::string(error.what()),
            "Parser error [lib/a.fenu]\n"
            "    Expression expected! [err 1206:2]\n"
            "    Line 2: f( , 2)\n" +
                std::string(12 + 3 - 4, ' ') + "___/");

  // Line 0 stands for the start of the text; a text source has no name.
  ParserException atStart("first line\nsecond", "", 0, 40, 50, 6, -1);
  EXPECT_EQ(atStart.line, 1);
  EXPECT_EQ(atStart.column, 0);
  EXPECT_EQ(std::string(atStart.what()),
            "Parser error\n    Expression expected! [err 1206]\n    Line 1: first line\n" + std::string(12 - 4, ' ') +
                "___/");
  ParserException empty("", "", 0, 0, 0, 6, -1);
  EXPECT_EQ(empty.lineText.str(), "");
  kvu::MessageLibrary::instance().unregisterMessages();
}

TEST(FrontEndExceptions, NameAndBindingMessages) {
  EXPECT_STREQ(NameException(1, 7, "foo").what(), "Unknown name: foo [err 1501:7]");
  EXPECT_STREQ(NameException(1, -1).what(), "Unknown name: %1 [err 1501]");

  struct Case {
    const char* kind;
    int code;
    const char* message;
  } cases[] = {
      {"Name", 1501, "Unknown name: foo [Line 3:14] [err 1501:1001]"},
      {"Fn", 1505, "Unknown function: foo [Line 3:14] [err 1505:1001]"},
      {"Lib", 1504, "Unknown library: foo [Line 3:14] [err 1504:1001]"},
      {"fn", 1501, "Unknown name: foo [Line 3:14] [err 1501:1001]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    BindException error(BindingProblem{"foo", c.kind, 3, 14});
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.subCode, 1001);
    EXPECT_STREQ(error.what(), c.message);
    BindException copy(error);
    EXPECT_EQ(copy.line, 3);
    EXPECT_STREQ(copy.what(), c.message);
  }
}

TEST(FrontEndExceptions, SerbianTextsAreRegisteredBesideTheEnglishOnes) {
  // English wins whenever it has the code; the Serbian row is there too.
  EXPECT_EQ(kvu::MessageLibrary::instance().getMessage(1504, "x").str(), "Unknown library: x");
  EXPECT_EQ(kvu::MessageLibrary::instance().getMessage(1516, "x [Line 7] ").str(),
            "Recursive named expression: x [Line 7] !");
}

}  // namespace
}  // namespace FENU_Parser
