/*
 * Checks the building blocks of the documentation text: comment clean-up, indentation, entry
 * bodies, titles and items, for markdown and for the console with and without colours. An entry
 * body is made first, from type and comment, and the item functions then put a heading above it;
 * in the console format they also indent it once more. Type texts are wrapped in the console body
 * only, so that test goes through plainBody.
 */
#include <gtest/gtest.h>

#include <string>

#include "fenucore/parser/DocFormatters.h"

namespace FENU_Parser {
namespace {

const std::string grey = "\033[38;2;135;135;135m";
const std::string violet = "\033[38;2;150;140;230m";
const std::string light = "\033[38;2;220;220;220m";
const std::string green = "\033[38;2;110;200;120m";
const std::string rule(68, '-');
const std::string doubleRule(68, '=');
// Later lines of a wrapped type stand four blanks deeper than its first line.
const std::string wideBreak = "\n        ";

DocEntry entry(int32_t kind, const char* typeText, const char* comment) {
  DocEntry e;
  e.kind = kind;
  e.heading = "x";
  e.typeText = typeText;
  e.comment = comment;
  return e;
}

std::string plainBody(const std::string& typeText) {
  DocFormatter_AnsiColor plain(false);
  return plain.entryBody(entry(DocEntry::definition, typeText.c_str(), "")).str();
}

// A first line of 76 characters stays whole, while 77 (70 + 1 + 6) break at the blank. An operator
// moves down with its right side, so the break comes before "->" and not at the last blank.
// Without a blank there is no break. On later lines a blank after 70 characters is used, but one
// after 74 is not, and that line stays whole at 85.
TEST(DocFormatters, ConsoleTypeTextWrapping) {
  const std::string A70(70, 'A');
  struct Case {
    const char* what;
    std::string type;
    // Left empty when the type is expected unchanged; the loop then fills in the type itself.
    std::string written;
  } cases[] = {
      {"76 characters", std::string(72, 'A') + " Int", ""},
      {"77 characters", A70 + " " + std::string(6, 'B'), A70 + wideBreak + std::string(6, 'B')},
      {"two-character operator moves down", std::string(60, 'A') + " -> " + std::string(20, 'B'),
       std::string(60, 'A') + wideBreak + "-> " + std::string(20, 'B')},
      {"one-character operator moves down", std::string(60, 'A') + " * " + std::string(20, 'B'),
       std::string(60, 'A') + wideBreak + "* " + std::string(20, 'B')},
      {"80 characters without blank", std::string(80, 'A'), ""},
      {"later lines break at 73", A70 + " " + std::string(74, 'B') + " " + std::string(10, 'C'),
       A70 + wideBreak + std::string(74, 'B') + " " + std::string(10, 'C')},
      {"every later line", A70 + " " + std::string(70, 'B') + " " + std::string(74, 'C'),
       A70 + wideBreak + std::string(70, 'B') + wideBreak + std::string(74, 'C')},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.written.empty()) c.written = c.type;
    EXPECT_EQ(plainBody(c.type), "    " + c.written + "\n" + "\n");
  }
}

TEST(DocFormatters, CommentPreparation) {
  EXPECT_EQ(preparedComment("  first\n\tsecond  ").str(), "first\nsecond");
  // Only one blank or tab is removed after a line break, so deeper indentation survives, less one
  // character.
  EXPECT_EQ(preparedComment("a\n  b").str(), "a\n b");
  // Carriage returns vanish, and a line without leading white space, such as c, loses nothing.
  EXPECT_EQ(preparedComment("a\r\n b\r\nc").str(), "a\nb\nc");
  EXPECT_EQ(preparedComment(" \n ").str(), "");
}

// The indent goes to the start and after each line break except one that ends the text. An empty
// text therefore still yields the bare indent.
TEST(DocFormatters, IndentBlock) {
  EXPECT_EQ(indentBlock("a\nb\n", "  ").str(), "  a\n  b\n");
  EXPECT_EQ(indentBlock("a\nb", "  ").str(), "  a\n  b");
  EXPECT_EQ(indentBlock("", "  ").str(), "  ");
  EXPECT_EQ(indentBlock("\n", "  ").str(), "  \n");
}

TEST(DocFormatters, EntryBodies) {
  DocFormatter_Markdown markdown;
  DocFormatter_AnsiColor plain(false);
  // In the coloured example below, preparation removes one of the two tabs before x. The remaining
  // tab marks the line as code and becomes four blanks, which follow the body's own four.
  DocFormatter_AnsiColor colored(true);
  // Nothing to say: one empty line in both formats.
  EXPECT_EQ(markdown.entryBody(entry(DocEntry::function, "", "")).str(), "\n");
  EXPECT_EQ(plain.entryBody(entry(DocEntry::function, "", "")).str(), "\n");

  EXPECT_EQ(markdown.entryBody(entry(DocEntry::function, "Int", " Says\n\thow. ")).str(),
            "* Type: `Int`\n\nSays\nhow.\n\n");
  EXPECT_EQ(markdown.entryBody(entry(DocEntry::definition, "Int", "")).str(), "* Type: `Int`\n\n\n");
  // A program's type line is followed by an empty line.
  EXPECT_EQ(plain.entryBody(entry(DocEntry::program, "Int", "")).str(), "    Int\n\n\n");
  EXPECT_EQ(plain.entryBody(entry(DocEntry::function, "Int", "one\ntwo")).str(), "    Int\n    one\n    two\n");
  // Colours: type in green, code in light, tabs as four blanks.
  EXPECT_EQ(colored.entryBody(entry(DocEntry::function, "Int", "use `f` here\n\t\tx")).str(),
            "    " + green + "Int\n" + grey + "    use " + light + "f" + grey + " here" + grey + "\n    " + light +
                "    x\n");
  // A text with "**" keeps its backquotes.
  EXPECT_EQ(colored.entryBody(entry(DocEntry::function, "", "`a ** b`")).str(), "    `a ** b`\n");
}

TEST(DocFormatters, ConsoleTitlesAndItems) {
  DocFormatter_AnsiColor colored(true);
  DocFormatter_AnsiColor plain(false);
  EXPECT_EQ(colored.title("Library `m`").str(),
            violet + "Library " + light + "m" + violet + "\n" + doubleRule + "\n" + grey);
  // A backquote at the very start only switches to the second colour.
  EXPECT_EQ(colored.title("`m` x").str(), violet + violet + "m" + violet + " x\n" + doubleRule + "\n" + grey);
  EXPECT_EQ(colored.namedTitle("Program", "a.fenu").str(),
            violet + "Program " + light + "a.fenu\n" + doubleRule + "\n" + grey);
  EXPECT_EQ(colored.sectionTitle("Functions").str(), violet + "\nFunctions\n" + rule + "\n" + grey);
  // The heading is split before the parenthesis to colour the name alone, which also puts a blank
  // between f and "( a )".
  EXPECT_EQ(colored.functionItem("f( a )", "\n").str(), "    " + light + "f " + grey + "( a )\n" + grey + "    \n");

  // The body arrives indented by four and is indented again, which gives eight blanks before Int
  // and turns its empty last line into four blanks.
  EXPECT_EQ(plain.functionItem("f( a )", "    Int\n\n").str(), "    f ( a )\n        Int\n    \n");
  // Without a parenthesis the whole heading is the name, and the empty body leaves only the
  // indent.
  EXPECT_EQ(plain.functionItem("noParentheses", "").str(), "    noParentheses\n    ");
  EXPECT_EQ(plain.definitionItem("n", "    Int\n\n").str(), "    n\n        Int\n    \n");
  DocEntry alias = entry(DocEntry::libraryAlias, "", "");
  alias.heading = "A";
  // heading is the alias itself, detail the library it stands for.
  alias.detail = "lib";
  EXPECT_EQ(plain.aliasItem(alias, "\n").str(), "    A\n        Alias for library lib\n\n    \n");
  // Without colours the backquotes stay, since nothing else would mark the name.
  EXPECT_EQ(plain.title("Library `m`").str(), "Library `m`\n" + doubleRule + "\n");
  EXPECT_EQ(colored.reset().str(), "\033[0m");
  EXPECT_EQ(plain.reset().str(), "");
}

TEST(DocFormatters, MarkdownTitlesAndItems) {
  DocFormatter_Markdown markdown;
  // namedTitle adds the backquotes itself, whereas title expects them in its text.
  EXPECT_EQ(markdown.namedTitle("Program", "src/main.fenu").str(), "# Program `src/main.fenu`\n\n");
  EXPECT_EQ(markdown.title("Library `m`").str(), "# Library `m`\n\n");
  EXPECT_EQ(markdown.sectionTitle("Functions").str(), "## Functions\n\n");
  // Markdown items append the body as it is, without indenting it.
  EXPECT_EQ(markdown.definitionItem("n", "\n").str(), "### Definition `n`\n\n\n");
  EXPECT_EQ(markdown.functionItem("f( a )", "\n").str(), "### Function `f( a )`\n\n\n");
  DocEntry alias = entry(DocEntry::libraryAlias, "", "");
  alias.heading = "A";
  alias.detail = "lib";
  EXPECT_EQ(markdown.aliasItem(alias, "\n").str(), "### Library `A`\n\nAlias for library `lib`\n\n\n");
}

}  // namespace
}  // namespace FENU_Parser
