/*
 * Checks two text builders: writeLibraryContent, which lists the functions of one library, and
 * listLibraryFiles, which lists library files found in given directories. The first works on a
 * FakeLibrary filled through add, the second on files that the LibraryFiles fixture creates in a
 * scratch directory. Both are compared as complete texts, so padding, line breaks and order are
 * part of what is fixed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fenucore/evaluator/LibraryListing.h"
#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/parser/NameContexts.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/util/tests/ScratchDirectory.h"
#include "hosts/cli/LibraryFilesListing.h"

namespace {

using FENU_Command_Line::listLibraryFiles;
using FENU_Command_Line::writeLibraryContent;

// A library definition of functions with given types and help texts.
class FakeLibrary final : public FENU_Parser::LibraryDefinition {
 public:
  FakeLibrary() : LibraryDefinition("fake", {}) {}
  // Brings its own separator: the heading is the name directly followed by this text.
  kvu::kvuStdString versionText() const override { return " : 1.2"; }

  // The type is given as a signature text, which the listing is expected to print back in the same
  // form.
  void add(const char* name, const char* type, const char* help) {
    localContext()->definitions()[name] =
        new FENU_Parser::BinaryFunctionDefinition(name, FENU_Evaluator::typeFromSignature(type), help);
  }
};

const std::string kHead = "fake : 1.2\n" + std::string(68, '-') + "\n";

TEST(LibraryContent, CompactEntriesAlignTheirTypesAndWrapLongOnes) {
  FakeLibrary library;
  library.add("f", "(Int -> Int)", "One.");
  library.add("a_name_of_exactly_28_chars__", "(String -> Bool)", "");
  library.add("a_name_longer_than_28_characters", "(Int -> Int)", "");
  // 43 characters: still one line; longer ones wrap at 43, then at 41.
  library.add("g", "(Int * Int * Int * Int * Int * Int -> Bool)", "");
  // The first line takes five String, 43 characters. The second takes four, 35 characters, since a
  // fifth would make 44 and exceed 41.
  library.add("h", "(String * String * String * String * String * String * String * String * String * String -> String)", "");
  library.add("_hidden", "(Int -> Int)", "");

  // Types start at column 37, after 4 blanks, 30 columns for the name and ":  ". Continuation
  // lines start two further in, so both widths end at column 80: 37 + 43 and 39 + 41.
  const std::string blanks39 = "\n" + std::string(39, ' ');
  // Without the verbose flag, names with a leading underscore are left out. The name of 32
  // characters does not fit the column and pushes its colon to the right.
  EXPECT_EQ(writeLibraryContent(library, false, false).str(),
            kHead +
                "    a_name_longer_than_28_characters    :  (Int -> Int)\n"
                "    a_name_of_exactly_28_chars__  :  (String -> Bool)\n"
                "    f                             :  (Int -> Int)\n"
                "    g                             :  (Int * Int * Int * Int * Int * Int -> Bool)\n"
                "    h                             :  (String * String * String * String * String" +
                blanks39 + "* String * String * String * String" + blanks39 + "* String -> String)\n");
}

TEST(LibraryContent, VerboseEntriesShowHelpAndInternalNamesAndDeprecatedOnesComeLast) {
  FakeLibrary library;
  library.add("old", "(Int -> Int)", "Gone.\n[Deprecated. Use `f`.]");
  library.add("_inner", "( -> Int)", "");
  library.add("f", "(Int -> Int)", "Line one.\nLine two.");

  // The "[Deprecated" text in the help, here on its second line, moves "old" into the last group.
  // Its rule has 64 dashes because it is indented by four.
  EXPECT_EQ(writeLibraryContent(library, true, false).str(),
            kHead +
                "    _inner\n        ( -> Int)\n"
                "    f\n        (Int -> Int)\n        Line one.\n        Line two.\n"
                "\n    Deprecated:\n    " + std::string(64, '-') + "\n"
                "    old\n        (Int -> Int)\n        Gone.\n        [Deprecated. Use `f`.]\n");
}

TEST(LibraryContent, NothingToListGivesAnEmptyText) {
  FakeLibrary library;
  EXPECT_TRUE(writeLibraryContent(library, true, true).empty());
  library.add("_only", "(Int -> Int)", "");
  // An internal name alone leaves the compact listing empty, without even the heading.
  EXPECT_TRUE(writeLibraryContent(library, false, true).empty());
  EXPECT_FALSE(writeLibraryContent(library, true, false).empty());
}

TEST(LibraryContent, ColoursFrameTheParts) {
  FakeLibrary library;
  library.add("f", "(Int -> Int)", "");
  using namespace FENU_Evaluator;
  EXPECT_EQ(writeLibraryContent(library, false, true).str(),
            std::string(kListingPurple) + "fake" + kListingGrey + " : 1.2\n" + std::string(68, '-') + "\n" +
                kListingWhite + "    f" + kListingGrey + std::string(29, ' ') + ":  " + kListingGreen +
                "(Int -> Int)" + kListingGrey + "\n" + kListingReset);
}

class LibraryFiles : public fenu_test::ScratchDirectory {
 protected:
  void SetUp() override {
    ScratchDirectory::SetUp();
    for (const char* name : {"one/libfRegex.so", "one/libfstrings.so", "one/mystr.flib", "one/x.flib",
                             "one/libfRegexTools.flib", "two/libfRegex.so", "two/other.txt", "two/.libfHidden.so"})
      writeFile(name);
  }
  std::string listed(const char* word) const {
    // No directory "none" is created; searching it must do no harm.
    return listLibraryFiles(word, false, {path("one"), path("two"), path("none")}).str();
  }
};

TEST_F(LibraryFiles, TheWordChoosesTheFilePatterns) {
  auto text = [](std::vector<std::string> names) {
    std::string out = "Library files\n" + std::string(68, '-') + "\n";
    for (const std::string& name : names)
      out += "    " + name + (name.starts_with("libf") ? " (binary library)\n" : "\n");
    return out + "\n";
  };
  // libfRegex.so is in both directories but is listed once; other.txt and the hidden file are left
  // out.
  EXPECT_EQ(listed(""), text({"libfRegex.so", "libfRegexTools.flib", "libfstrings.so", "mystr.flib", "x.flib"}));
  EXPECT_EQ(listed("str"), text({"libfstrings.so", "mystr.flib"}));
  EXPECT_EQ(listed("libfRegex"), text({"libfRegex.so", "libfRegexTools.flib"}));
  EXPECT_EQ(listed("x.flib"), text({"x.flib"}));
  // The bare extension selects by file type, so libfRegexTools.flib is included.
  EXPECT_EQ(listed("flib"), text({"libfRegexTools.flib", "mystr.flib", "x.flib"}));
  // Without a match the heading is dropped as well.
  EXPECT_EQ(listed("nothing"), "");
}

}  // namespace
