/*
 * Runs the lexer over short sources and compares the outcome, written as one line of text, with
 * the expected line. The helper lex() keeps the needed order, setText() and then tokenize(), and
 * describe() prints the tokens followed by the errors, so a table row covers kinds, values,
 * positions and failures together. Further tests look at documentation comments, reuse of one
 * lexer, the questions a token answers, the nodes made from constants and the static operator
 * tables. The tokens belong to their lexer, which therefore has to live as long as they are read.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fenucore/parser/ExpressionNodes.h"
#include "fenucore/parser/FrontEndExceptions.h"
#include "fenucore/parser/FrontEndMessages.h"
#include "fenucore/parser/Lexer.h"
#include "fenucore/parser/Token.h"

namespace FENU_Parser {
namespace {

// Lets a unique_ptr free a node with deleteExpression and not with a plain delete.
struct NodeDeleter {
  void operator()(ExpressionImp* node) const { deleteExpression(node); }
};
using Node = std::unique_ptr<ExpressionImp, NodeDeleter>;

// The text is copied into a string before it is set, so the view needs to be valid only during the
// call. The caller must keep the returned lexer while it uses the tokens.
std::unique_ptr<Lexer> lex(std::string_view source, bool keepDocComments = false) {
  auto lexer = std::make_unique<Lexer>(keepDocComments);
  lexer->setText(kvu::kvuStdString(source));
  lexer->tokenize();
  return lexer;
}

// "kind:text@line:column" per token; "NL" for a new line; an error as
// "!code@line:column" after the tokens read before it.
std::string describe(const Lexer& lexer) {
  std::string out;
  for (const Token* token : lexer.tokens()) {
    if (!out.empty()) out += ' ';
    if (token->kind == kTokenNewLine) {
      out += "NL";
      continue;
    }
    // The column is the offset within the line and starts at 0, while lines start at 1: in "a\n b"
    // the b is at 2:1.
    out += std::to_string(token->kind) + ":" + token->text().str() + "@" + std::to_string(token->line) + ":" +
           std::to_string(token->offset - token->lineStart);
  }
  for (const TokenException& error : lexer.errors()) {
    if (!out.empty()) out += ' ';
    out += "!" + std::to_string(error.code);
    // A negative sub-code means there is none. An unclosed comment shows as "!1005.1", an unknown
    // character as "!1002".
    if (error.subCode >= 0) out += "." + std::to_string(error.subCode);
    out += "@" + std::to_string(error.line) + ":" + std::to_string(error.column);
  }
  return out;
}

std::string describe(std::string_view source, bool keepDocComments = false) {
  return describe(*lex(source, keepDocComments));
}

// Views and not char pointers, so that a row can hold a zero byte; such a row must give its length
// or use the sv suffix.
struct LexCase {
  std::string_view source;
  std::string_view tokens;
};

TEST(LexerTokens, SourcesGiveKindsCodesValuesAndPositions) {
  // Operators show their code, not their spelling: <> and != both give N. A float needs the point,
  // so 1e3 is the integer 1 and the name e3, while 1..10 is two integers around the range operator
  // R. Decimal integers are accepted up to 9223372036854775799 and refused from ...800 on;
  // hexadecimal ones reach 0x7FFFFFFFFFFFFFFF. An exponent without digits is error 1004, a float
  // out of range 1007. Blank bytes are skipped but keep their column, so the x after the
  // three-byte mark is at 1:3.
  const LexCase cases[] = {
      // two-character and word operators by their codes
      {"a<>b", "7:a@1:0 11:N@1:1 7:b@1:3"},
      {"a!=b", "7:a@1:0 11:N@1:1 7:b@1:3"},
      {"== <= >= && || -> => :: .. ++ ** %% << >>",
       "11:=@1:0 11:L@1:3 11:G@1:6 10:A@1:9 10:O@1:12 12:C@1:15 12:D@1:18 12:@@1:21 12:R@1:24 12:P@1:27 "
       "9:w@1:30 9:M@1:33 9:l@1:36 9:r@1:39"},
      {"$* $@ $# $ -- --x", "12:c@1:0 12:c@1:3 12:d@1:6 12:$@1:9 0:Q@1:11 0:Q@1:14 7:x@1:16"},
      {"= ! < > . : ^ % & * + - / | ~",
       "11:=@1:0 10:!@1:2 11:<@1:4 11:>@1:6 12:.@1:8 12::@1:10 12:^@1:12 9:%@1:14 9:&@1:16 9:*@1:18 "
       "9:+@1:20 9:-@1:22 9:/@1:24 9:|@1:26 9:~@1:28"},
      {"and or not AND Or", "10:a@1:0 10:o@1:4 10:!@1:7 7:AND@1:11 7:Or@1:15"},
      {"int Int bool float string strings", "8:int@1:0 7:Int@1:4 8:bool@1:8 8:float@1:13 8:string@1:19 7:strings@1:26"},
      {"true false nil True", "2:true@1:0 2:false@1:5 6:nil@1:11 7:True@1:15"},
      {"( ) [ ] { } ; , ? \\ # #> #x", "13:(@1:0 13:)@1:2 13:[@1:4 13:]@1:6 13:{@1:8 13:}@1:10 15:;@1:12 16:,@1:14 "
                                      "0:?@1:16 0:\\@1:18 0:#@1:20 7:#>@1:22 0:#@1:25 7:x@1:26"},
      {"_a1 b_2", "7:_a1@1:0 7:b_2@1:4"},
      // numbers
      {"1..10", "3:1@1:0 12:R@1:1 3:10@1:3"},
      {"1.5", "4:1.5@1:0"},
      {"x 1.", "7:x@1:0 4:1@1:2"},
      {"1.x", "4:1@1:0 7:x@1:2"},
      {"1e3", "3:1@1:0 7:e3@1:1"},
      {"2.5E-3", "4:0.0025@1:0"},
      {"1.5e+3 1.5e3", "4:1500@1:0 4:1500@1:7"},
      {"007 0.5", "3:7@1:0 4:0.5@1:4"},
      {"9223372036854775799", "3:9223372036854775799@1:0"},
      {"x 9223372036854775800", "7:x@1:0 !1006@1:2"},
      {"9223372036854775807", "!1006@1:0"},
      {"0xFF 0xff 0x 00x1", "3:255@1:0 3:255@1:5 3:0@1:10 3:1@1:13"},
      {"1x", "3:1@1:0 7:x@1:1"},
      {"0x7FFFFFFFFFFFFFFF", "3:9223372036854775807@1:0"},
      {"0x8000000000000000", "!1006@1:0"},
      {"1.0e308", "4:1e+308@1:0"},
      {"1.0e309", "!1007@1:0"},
      {"9.9e308", "!1007@1:0"},
      {"12.0e307", "4:1.2e+308@1:0"},
      {"12.0e308", "!1007@1:0"},
      {"1.0e-309", "!1007@1:0"},
      {"0.00000000000000000000001e-305", "4:0@1:0"},
      {"1.5e", "!1004@1:0"},
      {"1.5e-x", "!1004@1:0"},
      {"1.5ex", "!1004@1:0"},
      // lines: a line feed counts, a carriage return alone is blank
      {"a\nb", "7:a@1:0 NL 7:b@2:0"},
      {"a\r\n  b", "7:a@1:0 NL 7:b@2:2"},
      {"a\rb", "7:a@1:0 7:b@1:2"},
      {"\t a \x01 b", "7:a@1:2 7:b@1:6"},
      {"\xEF\xBB\xBFx", "7:x@1:3"},
      // characters of no class
      {"a @", "7:a@1:0 !1002@1:2"},
      {"a `", "7:a@1:0 !1002@1:2"},
      {"a\n \xC3\xA9", "7:a@1:0 NL !1002@2:1"},
      {"\x7F", "!1002@1:0"},
  };
  for (const LexCase& c : cases) EXPECT_EQ(describe(c.source), c.tokens) << "source: " << c.source;
}

TEST(LexerTokens, FloatLiteralsReadAsTheNearestDouble) {
  for (const std::string_view literal :
       {"0.3", "0.7", "3.14159", "2.5E-3", "0.1", "123456789.987654321", "1.7976931348623157e308", "0.00001e-308",
        "0.30000000000000004", "2.2250738585072014e-308"}) {
    // std::from_chars gives the correctly rounded double, so the values are compared exactly,
    // without a tolerance. The literals include the largest double and the smallest normal one,
    // where a conversion in several rounded steps would go wrong first.
    double expected = 0;
    std::from_chars(literal.data(), literal.data() + literal.size(), expected);
    const auto lexer = lex(literal);
    ASSERT_EQ(lexer->tokens().size(), 1u) << literal;
    ASSERT_EQ(lexer->tokens()[0]->kind, kTokenFloat) << literal;
    EXPECT_EQ(static_cast<const TokenFloat*>(lexer->tokens()[0])->value, expected) << literal;
  }
}

TEST(LexerStrings, LiteralsEscapesAndConcatenation) {
  // Neighbouring strings with the same quote become one token at the first one's position, even
  // across lines; with different quotes they stay apart. A doubled quote stands for one. Numeric
  // escapes keep the low byte: \x141 gives 0x41, "A", and \777 gives 0xFF. In octal a 9 counts as
  // 1, so \9 gives 1 and \19 gives 8 + 1 = 9. That row needs its length of 13 because the expected
  // text contains a zero byte. An unclosed string is reported where it starts.
  const LexCase cases[] = {
      {"\"ab\" \t \"cd\"", "5:\"abcd\"@1:0"},
      {"\"ab\"\n\n  \"cd\" x", "5:\"abcd\"@1:0 7:x@3:7"},
      {"\"ab\"\nx", "5:\"ab\"@1:0 7:x@2:0"},
      {"\"a\"\"b\"", "5:\"a\"b\"@1:0"},
      {"'it''s'", "5:'it's'@1:0"},
      {"\"a\" 'b'", "5:\"a\"@1:0 5:'b'@1:4"},
      {"\"\\x41\\101\\q\"", "5:\"AAq\"@1:0"},
      {"\"\\x141\\x\\9\\19\\777\"", std::string_view("5:\"A\0\x01\x09\xFF\"@1:0", 13)},
      {"\"\\n\\t\\\\\\\"\\'\"", "5:\"\n\t\\\"'\"@1:0"},
      {"\"a\\\nb\" x", "5:\"a\nb\"@1:0 7:x@2:3"},
      {"\"a\r\nb\" x", "5:\"a\r\nb\"@1:0 7:x@2:3"},
      {"\"\xC3\xA9\"", "5:\"\xC3\xA9\"@1:0"},
      {"x \"abc", "7:x@1:0 !1003@1:2"},
      {"\"ab\\", "!1003@1:0"},
      {std::string_view("\"a\0b\"", 5), "!1003@1:0"},
      {"\"a\"\"", "!1003@1:0"},
  };
  for (const LexCase& c : cases) EXPECT_EQ(describe(c.source), c.tokens) << "source: " << c.source;
}

TEST(LexerComments, PlainCommentsAreSkipped) {
  const LexCase cases[] = {
      {"a // c\nb", "7:a@1:0 7:b@2:0"},
      {"a // end", "7:a@1:0"},
      {"a /* x\n y */ b", "7:a@1:0 7:b@2:6"},
      {"a /**/ b", "7:a@1:0 7:b@1:7"},
      {"a /* \xC3 */ // \xC3\nb", "7:a@1:0 7:b@2:0"},
      {"a / b", "7:a@1:0 9:/@1:2 7:b@1:4"},
      {"a\n/* x", "7:a@1:0 NL !1005.1@2:0"},
      {"/* x *", "!1005.1@1:0"},
  };
  for (const LexCase& c : cases) {
    EXPECT_EQ(describe(c.source), c.tokens) << "source: " << c.source;
    EXPECT_EQ(describe(c.source, true), c.tokens) << "with documentation: " << c.source;
  }
}

// Documentation must not change the tokens, which is why both descriptions have to agree. Pieces
// before the same token are joined as they stand: " one\r\n", " two " and " three" give one text,
// where the line comment has kept its line break and the blocks have none. Index 2 is y, since the
// new line after x is a token too.
TEST(LexerComments, DocumentationCommentsOnlyWithTheOption) {
  const std::string_view source = "/// one\r\n/** two */ /*! three*/ x\n//! four\ny /* plain */ /// last";
  const auto off = lex(source, false);
  EXPECT_EQ(describe(*off), "7:x@2:23 NL 7:y@4:0");
  EXPECT_EQ(off->docCommentAt(0), nullptr);

  const auto on = lex(source, true);
  EXPECT_EQ(describe(*on), describe(*off));
  ASSERT_NE(on->docCommentAt(0), nullptr);
  EXPECT_EQ(on->docCommentAt(0)->str(), " one\r\n two  three");
  ASSERT_NE(on->docCommentAt(2), nullptr);
  EXPECT_EQ(on->docCommentAt(2)->str(), " four\n");
  // The last one has no line feed and no token after it.
  EXPECT_EQ(on->docCommentAt(3), nullptr);
}

// One line break directly after the opener is dropped, be it a line feed or a carriage return with
// a line feed. A block with nothing else gives an empty comment, not a null one.
TEST(LexerComments, DocumentationBlockLeavesOutTheLineBreakAfterItsOpener) {
  for (const std::string_view source : {"/**\r\n text\n*/x", "/**\n text\n*/x", "/*!\n text\n*/x"}) {
    const auto lexer = lex(source, true);
    ASSERT_NE(lexer->docCommentAt(0), nullptr) << source;
    EXPECT_EQ(lexer->docCommentAt(0)->str(), " text\n") << source;
  }
  EXPECT_EQ(lex("/**\n*/x", true)->docCommentAt(0)->str(), "");
}

// The tokens are a, three new lines, b and c, at the indexes 0 to 5. Asked at 1, the search steps
// over that new line to 2 and finds the comment; from 3 it reaches b, which has none. An index
// past the end gives null.
TEST(LexerComments, DocCommentAtStepsOverNewLinesOnly) {
  const auto lexer = lex("a\n/// d\n\n\nb c", true);
  EXPECT_EQ(describe(*lexer), "7:a@1:0 NL NL NL 7:b@5:0 7:c@5:2");
  EXPECT_EQ(lexer->docCommentAt(0), nullptr);
  // The comment belongs to index 2, the first new line after it; the
  // search goes forward only.
  for (const std::size_t index : {1u, 2u}) {
    ASSERT_NE(lexer->docCommentAt(index), nullptr) << index;
    EXPECT_EQ(lexer->docCommentAt(index)->str(), " d\n");
  }
  EXPECT_EQ(lexer->docCommentAt(3), nullptr);
  EXPECT_EQ(lexer->docCommentAt(4), nullptr);
  EXPECT_EQ(lexer->docCommentAt(99), nullptr);
}

TEST(LexerTemplates, EmbeddedPartsBecomeAConcatenation) {
  // Text parts become strings, code parts are put in brackets, and the parts are joined with the +
  // of code 12. These added tokens have the position 0:0, while tokens inside a code part keep
  // their place in the source. No empty string is put between two adjoining code parts. The
  // template ends at <#> or at the end of the text, and its line breaks still count, so the x
  // after three lines is at 3:8.
  const LexCase cases[] = {
      {"html template <p><# name #></p><#>", "5:\"<p>\"@0:0 12:+@0:0 0:(@0:0 7:name@1:20 0:)@0:0 12:+@0:0 5:\"</p>\"@0:0"},
      {"xml template <# a #>b<# c d #><#> e",
       "0:(@0:0 7:a@1:16 0:)@0:0 12:+@0:0 5:\"b\"@0:0 12:+@0:0 0:(@0:0 7:c@1:24 7:d@1:26 0:)@0:0 7:e@1:34"},
      {"xml template <# a #><# b #><#>", "0:(@0:0 7:a@1:16 0:)@0:0 12:+@0:0 0:(@0:0 7:b@1:23 0:)@0:0"},
      {"html template <#> 1", "3:1@1:18"},
      {"html template", ""},
      {"html template a < b<#", "5:\"a < b\"@0:0 12:+@0:0 0:(@0:0 0:)@0:0"},
      {"html template\n<i>\n</i><#> x", "5:\"\n<i>\n</i>\"@0:0 7:x@3:8"},
      {"html templates", "7:html@1:0 7:templates@1:5"},
      {"xml x html", "7:xml@1:0 7:x@1:4 7:html@1:6"},
      {"html template <# 1 @ #>", "0:(@0:0 3:1@1:17 !1002@1:19"},
      {"html template <# \"x #>", "0:(@0:0 !1003@1:17"},
  };
  for (const LexCase& c : cases) EXPECT_EQ(describe(c.source), c.tokens) << "source: " << c.source;
}

TEST(LexerErrors, ZeroBytesOutsideStringsAreErrors) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the full length; a plain literal would be cut at its first zero byte. The
  // error stands at the byte itself, even inside a comment. After a backslash in a string the byte
  // is accepted.
  const LexCase cases[] = {
      {"1 \0 2"sv, "3:1@1:0 !1002@1:2"},
      {"1\n // x\0\n 2"sv, "3:1@1:0 NL !1002@2:5"},
      {"1 /* \0 */ 2"sv, "3:1@1:0 !1002@1:5"},
      {"html template <p>\0</p><#>"sv, "!1002@1:17"},
      {"html template \0"sv, "!1002@1:14"},
      {"1 \"a\\\0\" 2"sv, "3:1@1:0 5:\"a\0\"@1:2 3:2@1:8"sv},
  };
  for (const LexCase& c : cases) EXPECT_EQ(describe(c.source), c.tokens) << "source: " << c.source;
}

// Errors are collected, not thrown. The first one stops the run, so the 5 is missing, but the
// tokens read before it stay available.
TEST(LexerErrors, OneErrorEndsTokenizingAndIsKept) {
  const auto lexer = lex("10 - 1 @ 5");
  EXPECT_TRUE(lexer->hasErrors());
  ASSERT_EQ(lexer->errors().size(), 1u);
  EXPECT_EQ(describe(*lexer), "3:10@1:0 9:-@1:3 3:1@1:5 !1002@1:7");
  EXPECT_FALSE(lex("10 - 1")->hasErrors());

  const auto echoed = lex("x = 1\n\tbad \xC3 here\nnext");
  ASSERT_EQ(echoed->errors().size(), 1u);
  EXPECT_EQ(echoed->errors()[0].lineText.str(), "\tbad \xC3 here");
  EXPECT_EQ(echoed->errors()[0].column, 5);
}

TEST(LexerErrors, MessagesEchoTheLineWithAMarker) {
  registerFrontEndMessages();
  const auto character = lex("x = 1\n\ty = \xC3\xA9;\nz");
  ASSERT_EQ(character->errors().size(), 1u);
  EXPECT_EQ(character->errors()[0].getMessage().str(),
            "Token error - Character not supported! [err 1002]\n"
            "    Line 2: \ty = \xC3\xA9;\n" +
                std::string(12 + 5 - 4, ' ') + "___/");

  const auto comment = lex("a /* never closed\nb");
  ASSERT_EQ(comment->errors().size(), 1u);
  EXPECT_EQ(comment->errors()[0].getMessage().str(),
            "Token error - Comment not closed! [err 1005:1]\n    Line 1: a /* never closed\n" +
                std::string(12 + 2 - 4, ' ') + "___/");
}

TEST(LexerLifeCycle, SetTextStartsAgainAndKeepsDocumentation) {
  Lexer lexer(true);
  lexer.setText("/// doc\nx @");
  lexer.tokenize();
  EXPECT_TRUE(lexer.hasErrors());
  // Clears tokens and errors at once, before the next tokenize(). Documentation is not cleared:
  // the comment of the first text is still found at index 0, where y now stands.
  lexer.setText("y\nz");
  EXPECT_TRUE(lexer.tokens().empty());
  EXPECT_FALSE(lexer.hasErrors());
  lexer.tokenize();
  EXPECT_EQ(describe(lexer), "7:y@1:0 NL 7:z@2:0");
  ASSERT_NE(lexer.docCommentAt(0), nullptr);
  EXPECT_EQ(lexer.docCommentAt(0)->str(), " doc\n");
}

TEST(TokenOperations, PredicatesAndTexts) {
  const auto lexer = lex("name - ! ~ $ $@ $# ( ~ 'q' \"a'b\" true false nil 2.5 0.1 1.0e16 42");
  const std::vector<Token*>& t = lexer->tokens();
  // The tests below use fixed indexes, so a different number of tokens has to stop the test here.
  ASSERT_EQ(t.size(), 18u);
  EXPECT_TRUE(t[0]->equals("name"));
  EXPECT_FALSE(t[0]->equals("Name"));
  EXPECT_TRUE(t[0]->equalsIgnoreCase("NaMe"));
  EXPECT_FALSE(t[0]->equalsIgnoreCase("nam"));
  EXPECT_FALSE(t[0]->isSymbolOrOperator());

  EXPECT_TRUE(t[1]->isPrefixOperator());
  EXPECT_TRUE(t[1]->isBinaryOperator());
  EXPECT_TRUE(t[2]->isPrefixOperator());
  EXPECT_FALSE(t[2]->isBinaryOperator());
  EXPECT_FALSE(t[3]->isBinaryOperator());
  EXPECT_TRUE(t[4]->isDollar());
  EXPECT_FALSE(t[4]->isArgumentsOperator());
  EXPECT_TRUE(t[5]->isArgumentsOperator());
  EXPECT_TRUE(t[6]->isArgumentsOperator());
  EXPECT_TRUE(t[7]->isSymbol('('));
  EXPECT_TRUE(t[7]->isOperator('('));
  EXPECT_FALSE(t[7]->isPrefixOperator());  // a bracket is a symbol, not an operator
  EXPECT_FALSE(t[7]->isBinaryOperator());
  EXPECT_TRUE(t[7]->isSymbol());
  EXPECT_FALSE(t[7]->equals("("));

  EXPECT_TRUE(t[9]->isString());
  EXPECT_EQ(t[9]->text().str(), "'q'");
  EXPECT_EQ(t[10]->text().str(), "\"a'b\"");
  // The SQL text doubles a single quote even in a string written with double quotes. Booleans
  // become conditions, (1=1) and (0=1), while nil stays as it is.
  EXPECT_EQ(t[10]->sqlText().str(), "\"a''b\"");
  EXPECT_EQ(t[11]->sqlText().str(), "(1=1)");
  EXPECT_EQ(t[12]->sqlText().str(), "(0=1)");
  EXPECT_EQ(t[13]->text().str(), "nil");
  EXPECT_EQ(t[13]->sqlText().str(), "nil");
  EXPECT_EQ(t[14]->text().str(), "2.5");
  EXPECT_EQ(t[15]->text().str(), "0.1");
  EXPECT_EQ(t[16]->text().str(), "1e+16");
  EXPECT_EQ(t[17]->text().str(), "42");

  const TokenNewLine newLine;
  const TokenInvalid invalid;
  EXPECT_EQ(newLine.text().str(), "");
  EXPECT_EQ(invalid.text().str(), "!?!?");
  EXPECT_EQ(invalid.kind, kTokenInvalid);
}

// A string's own quote inside it is doubled in its SQL text, so the text
// reads back as the same string (it ended at the inner quote before).
TEST(TokenOperations, SqlTextDoublesTheStringsOwnQuote) {
  const auto lexer = lex("\"a\"\"b\" 'c''d' \"e'f\"");
  const std::vector<Token*>& t = lexer->tokens();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0]->sqlText().str(), "\"a\"\"b\"");
  EXPECT_EQ(t[1]->sqlText().str(), "'c''d'");
  EXPECT_EQ(t[2]->sqlText().str(), "\"e''f\"");
  const auto again = lex(t[0]->sqlText().str());
  ASSERT_EQ(again->tokens().size(), 1u);
  EXPECT_EQ(static_cast<const TokenString&>(*again->tokens()[0]).value.str(), "a\"b");
}

// Tokens live in blocks of the lexer's own: a text whose tokens fill many
// of them keeps every token's text and position, and a new text on the
// same lexer starts from fresh blocks.
TEST(TokenOperations, TokensOfALongTextKeepTheirTextAndPosition) {
  constexpr int kLines = 6000;
  std::string source;
  for (int k = 0; k < kLines; ++k)
    source += "name" + std::to_string(k) + " = 'text " + std::to_string(k) + "' <= " + std::to_string(k) + ";\n";
  Lexer lexer(false);
  for (int round = 0; round < 2; ++round) {
    lexer.setText(kvu::kvuStdString(source));
    lexer.tokenize();
    ASSERT_FALSE(lexer.hasErrors());
    const std::vector<Token*>& t = lexer.tokens();
    // Each line gives seven tokens, the new line included. The second round has the word "tail"
    // after the last line and so one token more.
    ASSERT_EQ(t.size(), 7u * kLines + static_cast<std::size_t>(round));
    for (int k = 0; k < kLines; ++k) {
      const Token* const* line = &t[7 * static_cast<std::size_t>(k)];
      const std::string number = std::to_string(k);
      ASSERT_EQ(line[0]->text().str(), "name" + number) << k;
      ASSERT_EQ(line[0]->line, k + 1);
      ASSERT_EQ(line[0]->offset, line[0]->lineStart);
      ASSERT_TRUE(line[1]->isSymbol('='));
      ASSERT_EQ(static_cast<const TokenString*>(line[2])->value.str(), "text " + number) << k;
      ASSERT_TRUE(line[3]->isOperator('L'));
      // The column of <= follows from the text before it: for k = 42, "name42 = " takes 9
      // characters, "'text 42'" another 9 and the blank 1, which makes 19, or 2 * 2 + 15.
      ASSERT_EQ(line[3]->offset - line[3]->lineStart, static_cast<int>(2 * number.size() + 15)) << k;
      ASSERT_EQ(line[4]->text().str(), number);
      ASSERT_TRUE(line[5]->isSymbol(';'));
      ASSERT_EQ(line[6]->kind, kTokenNewLine);
    }
    if (round == 1) {
      EXPECT_EQ(t.back()->text().str(), "tail");
    }
    source += "tail";
  }
}

// makeConstantExp() gives a new node that the caller owns, and the token stays usable. Tokens that
// are no constants, here a name, an operator, a bracket and a new line, throw error 1001 without a
// position.
TEST(TokenOperations, ConstantTokensMakeNodesOfTheirClass) {
  const auto lexer = lex("true 7 2.5 \"s\" nil");
  const std::vector<Token*>& t = lexer->tokens();
  ASSERT_EQ(t.size(), 5u);
  const Node b(t[0]->makeConstantExp());
  const Node i(t[1]->makeConstantExp());
  const Node f(t[2]->makeConstantExp());
  const Node s(t[3]->makeConstantExp());
  const Node n(t[4]->makeConstantExp());
  ASSERT_NE(dynamic_cast<BoolConstExp*>(b.get()), nullptr);
  EXPECT_TRUE(dynamic_cast<BoolConstExp*>(b.get())->value());
  ASSERT_NE(dynamic_cast<IntConstExp*>(i.get()), nullptr);
  EXPECT_EQ(dynamic_cast<IntConstExp*>(i.get())->value(), 7);
  ASSERT_NE(dynamic_cast<FloatConstExp*>(f.get()), nullptr);
  EXPECT_EQ(dynamic_cast<FloatConstExp*>(f.get())->value(), 2.5);
  ASSERT_NE(dynamic_cast<StringConstExp*>(s.get()), nullptr);
  EXPECT_EQ(dynamic_cast<StringConstExp*>(s.get())->value().str(), "s");
  EXPECT_EQ(static_cast<const TokenString*>(t[3])->value.str(), "s");  // the token keeps its text
  EXPECT_NE(dynamic_cast<NilConstExp*>(n.get()), nullptr);

  const auto others = lex("x + ( \n");
  for (const Token* token : others->tokens()) {
    try {
      const Node node(token->makeConstantExp());
      ADD_FAILURE() << "a constant from " << token->text();
    } catch (const TokenException& error) {
      EXPECT_EQ(error.code, 1001);
      EXPECT_EQ(error.line, -1);
      EXPECT_EQ(std::string(error.what()), "Can not translate token! [err 1001]");
    }
  }
}

TEST(LexerOperatorTable, WrittenFormsOfCodes) {
  // Several codes can share a spelling, as A and a both give "&&". Symbols without an entry of
  // their own stand for themselves, while an unassigned letter, a blank and a zero byte give an
  // empty text. The codes \x80 and \xFF are negative where char is signed, so they must not be
  // used directly as a table index.
  const std::pair<char, std::string_view> cases[] = {
      {'=', "=="}, {'N', "!="}, {'L', "<="}, {'G', ">="}, {'A', "&&"}, {'a', "&&"}, {'O', "||"}, {'o', "||"},
      {'!', "!"},  {'C', "->"}, {'D', "=>"}, {'@', "::"}, {'R', ".."}, {'P', "++"}, {'Q', "--"}, {'w', "**"},
      {'M', "%%"}, {'l', "<<"}, {'r', ">>"}, {'c', "$@"}, {'d', "$#"}, {'+', "+"},  {'(', "("},  {'`', "`"},
      {'~', "~"},  {'\x7F', "\x7F"}, {'!', "!"}, {'x', ""}, {' ', ""}, {'\0', ""}, {'\x80', ""}, {'\xFF', ""},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(Lexer::operatorText(code).str(), text) << int(code);

  EXPECT_EQ(Lexer::combineOperatorChars('<', '>'), 'N');
  EXPECT_EQ(Lexer::combineOperatorChars('=', '>'), 'D');
  // 0 means that the two characters form no operator.
  EXPECT_EQ(Lexer::combineOperatorChars('=', '<'), 0);
  EXPECT_EQ(Lexer::combineOperatorChars('a', 'b'), 0);
  for (const char c : std::string_view("!$%&*+-.:<=>|")) EXPECT_TRUE(Lexer::twoCharStart(c)) << c;
  for (const char c : std::string_view("#/?^~a(")) EXPECT_FALSE(Lexer::twoCharStart(c)) << c;
}

TEST(LexerThreaded, SharedTablesAndLexersOnSeveralThreads) {
  std::vector<std::thread> threads;
  std::vector<std::string> results(4);
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([i, &results] {
      // All threads read the same static operator tables, but each describe() call makes its own
      // lexer and each thread writes only its own slot in results. The $* in the source has the
      // code c as well, whose written form is "$@".
      std::string out = Lexer::operatorText('L').str();
      for (int round = 0; round < 50; ++round) out = Lexer::operatorText('c').str() + describe("a <= b $* c");
      results[i] = out;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& result : results) EXPECT_EQ(result, "$@7:a@1:0 11:L@1:2 7:b@1:5 12:c@1:7 7:c@1:10");
}

}  // namespace
}  // namespace FENU_Parser
