/*
 * Checks the documentation written for programs and libraries as markdown, plain text and coloured
 * console text. The tests build definitions by hand and compare the output down to its blanks and
 * empty lines, which come from nested layers of titles, sections and entries. They go through
 * documentationText, except for WhatIsLeftOut, which runs the visitor itself to see the collected
 * entries before documentText arranges them into sections. Names are never bound here, because the
 * output rests on names, types and comments.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fenucore/parser/DefinitionsDocumentation.h"
#include "fenucore/parser/SyntaxTreeTexts.h"
#include "fenucore/parser/tests/TreeMakers.h"
#include "fenucore/types/TypeTextParser.h"

namespace FENU_Parser {
namespace {

using namespace testing;

std::string document(const NameDefinition& d, const char* format) { return documentationText(d, format).str(); }

// prog.fenu: a main expression of type Int, the named expression n and the
// function f( x ) with a one-line comment.
struct ExampleProgram {
  // program is declared below but already initialised when this body runs. The call of f stays
  // unbound; the main expression is documented by its type alone.
  ExampleProgram() {
    setType(program, "Int");
    program.setBody(call("f", {intConst(1)}));
    NamedExpDefinition* n = namedExp(*program.localContext(), "n", intConst(2));
    setType(*n, "Int");
    FunctionDefinition* f = function(*program.localContext(), "f", {"x"}, nameRef("x"));
    setType(*f, "( Int -> Int )");
    f->setComment("Adds one.");
  }
  ProgramDefinition program{"prog.fenu"};
};

TEST(DefinitionsDocumentation, ProgramAsMarkdown) {
  ExampleProgram example;
  EXPECT_EQ(document(example.program, "markdown"),
            "\n"
            "# Program `prog.fenu`\n"
            "\n"
            "## Main Expression\n"
            "\n"
            "* Type: `Int`\n"
            "\n"
            "\n"
            "## Definitions\n"
            "\n"
            "### Definition `n`\n"
            "\n"
            "* Type: `Int`\n"
            "\n"
            "\n"
            "## Functions\n"
            "\n"
            "### Function `f( x )`\n"
            "\n"
            "* Type: `(Int -> Int)`\n"
            "\n"
            "Adds one.\n"
            "\n");
}

// Empty lines come from two layers. The program's entry body ends in two and the next section
// title begins with one, which makes three before Definitions. The body of n ends in one empty
// line, which is indented with the rest and so becomes a line of four blanks.
TEST(DefinitionsDocumentation, ProgramAsText) {
  ExampleProgram example;
  const std::string rule(68, '-');
  const std::string doubleRule(68, '=');
  EXPECT_EQ(document(example.program, "text"),
            "\n"
            "Program prog.fenu\n" +
                doubleRule +
                "\n"
                "\n"
                "Main Expression\n" +
                rule +
                "\n"
                "    Int\n"
                "\n"
                "\n"
                "\n"
                "Definitions\n" +
                rule +
                "\n"
                "    n\n"
                "        Int\n"
                "    \n"
                "\n"
                "Functions\n" +
                rule +
                "\n"
                "    f ( x )\n"
                "        (Int -> Int)\n"
                "        Adds one.\n");
}

TEST(DefinitionsDocumentation, FormatNames) {
  ExampleProgram example;
  // Any other name, "Markdown" too, gives console text with colours, which
  // ends by resetting the console's colour.
  for (const char* format : {"Markdown", "textWithColors", ""}) {
    SCOPED_TRACE(format);
    const std::string coloured = document(example.program, format);
    // Starting at 0, rfind can match only at the very beginning, so this tests for a prefix.
    EXPECT_EQ(coloured.rfind("\n\033[38;2;150;140;230mProgram ", 0), 0u);
    // The reset sequence has four characters: escape, [, 0 and m.
    EXPECT_EQ(coloured.substr(coloured.size() - 4), "\033[0m");
  }
  // A null format is treated like an unknown name.
  EXPECT_EQ(documentationText(example.program, kvuStdString::nullString()).str(), document(example.program, "x"));
  EXPECT_EQ(document(example.program, "text").find('\033'), std::string::npos);
}

TEST(DefinitionsDocumentation, LibraryHasNoMainExpression) {
  LibraryDefinition lib("L", at(1, 0));
  FunctionDefinition* g = function(*lib.localContext(), "g", {}, intConst(1));
  setType(*g, "Int");
  EXPECT_EQ(document(lib, "markdown"),
            "\n# Library `L`\n\n\n"
            "## Functions\n\n"
            "### Function `g()`\n\n"
            "* Type: `Int`\n\n\n");
}

// Backslashes in a path become slashes and each leading ./ is dropped, so ././a.fenu gives a.fenu,
// and the second case needs both steps to give lib/x.fenu.
TEST(DefinitionsDocumentation, ProgramTitles) {
  struct Case {
    const char* path;
    const char* document;
  } cases[] = {
      {"p.fenu", "\n# Program `p.fenu`\n\n## Main Expression\n\n* Type: `Int`\n\n\n"},
      {".\\lib\\x.fenu", "\n# Program `lib/x.fenu`\n\n## Main Expression\n\n* Type: `Int`\n\n\n"},
      {"././a.fenu", "\n# Program `a.fenu`\n\n## Main Expression\n\n* Type: `Int`\n\n\n"},
      {"", "\n# Program\n\n## Main Expression\n\n* Type: `Int`\n\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Without definitions there are no sections.
    ProgramDefinition program(c.path);
    setType(program, "Int");
    program.setBody(intConst(1));
    EXPECT_EQ(document(program, "markdown"), c.document);
  }
}

TEST(DefinitionsDocumentation, WhatIsLeftOut) {
  ProgramDefinition program("p.fenu");
  program.setBody(intConst(1));
  NameContext& module = *program.localContext();
  // A lambda gets no entry, although it is a private definition of the program just as the
  // documented functions are definitions of it.
  auto* lambda = new LambdaFunctionDefinition("__lambda1", {"y"}, at(1, 0));
  lambda->setParentContext(&module);
  module.addPrivateDefinition(lambda);
  FunctionDefinition* f = function(module, "f", {}, intConst(1));
  // Definitions local to a function are left out, be they expressions or functions.
  namedExp(*f->localContext(), "local", intConst(2));
  function(*f->localContext(), "localFunction", {}, intConst(3));
  LibraryDefinition* lib = library(module, "lib");
  function(*lib->localContext(), "g", {}, intConst(4));
  // The same helper makes n in ExampleProgram, which is documented; inside a library the named
  // expression is left out.
  namedExp(*lib->localContext(), "libraryPrivate", intConst(5));

  DefinitionsDocumentationVisitor visitor(0);
  program.accept(visitor);
  std::string documented;
  // The headings hold bare names: f is collected here without parentheses and gets them only in
  // the text, as f().
  for (const DocEntry& e : visitor.entries()) documented += e.heading.str() + ";";
  // Visiting order: the program, then its maps; a library's public map.
  EXPECT_EQ(documented, "Program;f;Library `lib`;g;");
  // Library titles stand after the main expression; all functions share
  // one section.
  const std::string untyped = "* Type: `Undefined`\n\n\n";
  EXPECT_EQ(visitor.documentText().str(), "\n# Program `p.fenu`\n\n## Main Expression\n\n" + untyped +
                                              "# Library `lib`\n\n\n## Functions\n\n### Function `f()`\n\n" +
                                              untyped + "### Function `g()`\n\n" + untyped);
}

TEST(DefinitionsDocumentation, LibraryAliases) {
  ProgramDefinition program("p.fenu");
  program.setBody(intConst(1));
  // The alias has no comment of its own; the expected text takes "Text helpers." from this target.
  auto target = std::make_shared<LibraryDefinition>("strings", at(1, 0));
  target->setComment("Text helpers.");
  auto* alias = new ExtLibraryDef("S", target, at(1, 0));
  program.localContext()->addDefinition(alias);
  const std::string markdown = document(program, "markdown");
  // If the section were missing, find would return npos and substr would throw std::out_of_range,
  // which also fails the test.
  EXPECT_EQ(markdown.substr(markdown.find("## Libraries")),
            "## Libraries\n\n### Library `S`\n\nAlias for library `strings`\n\nText helpers.\n\n");
}

TEST(DefinitionsDocumentation, BinaryFunctionsOnlyReachTheErrorStream) {
  BinaryLibraryDefinition lib("binlib", at(1, 0));
  // Neither the type nor the help text is expected anywhere; the error stream gets the name, and a
  // second line only where a comment is set, as for bf but not for bg.
  auto* bf = new BinaryFunctionDefinition("bf", DataType(FENU_DataTypes::ParseDataType("( Int -> Int )")), "help");
  bf->setComment("Doubles.");
  lib.localContext()->addDefinition(bf);
  lib.localContext()->addDefinition(
      new BinaryFunctionDefinition("bg", DataType(FENU_DataTypes::ParseDataType("Int")), ""));
  ::testing::internal::CaptureStderr();
  // Must run between the start of the capture and GetCapturedStderr, which ends it.
  const std::string markdown = document(lib, "markdown");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "*** Definition: bf\n  ***  Doubles.\n*** Definition: bg\n");
  EXPECT_EQ(markdown, "\n# Library `binlib`\n\n\n");
}

}  // namespace
}  // namespace FENU_Parser
