// The listing of a service's libraries, byte for byte.
#include "fenucore/evaluator/LibraryListing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fenucore/evaluator/ServiceLibraries.h"
#include "fenucore/evaluator/tests/TestLibraries.h"

namespace {

using FENU_Evaluator::LowLevelLibrary;
using FENU_Evaluator::ServiceLibraries;
using fenu_test::signature;
using fenu_test::TestFunction;
using fenu_test::TestLibrary;

std::string spaces(std::size_t n) { return std::string(n, ' '); }
const std::string kTitleRule = std::string(68, '=');
const std::string kRule = std::string(68, '-');
// The leading newline puts a blank line between the ordinary entries and this heading. Four
// columns of indentation and 64 dashes end at column 68, level with kRule.
const std::string kDeprecatedRule = "\n    Deprecated:\n    " + std::string(64, '-') + "\n";

// Each sequence sets a 24-bit foreground colour as red, green and blue. It stays in force until
// the next sequence, so the expected texts must place each change at its exact byte.
const std::string W = "\x1b[38;2;220;220;220m";
const std::string G = "\x1b[38;2;135;135;135m";
const std::string kPurple = "\x1b[38;2;150;140;230m";
const std::string N = "\x1b[38;2;110;200;120m";
const std::string R = "\x1b[0m";

// A compact row of a name of up to 25 bytes: the type starts 30 columns
// after the indentation.
std::string row(const std::string& shown, const std::string& type) {
  // "strLength" has 9 bytes, so 21 spaces follow it. The subtraction is unsigned: a name over 30
  // bytes would wrap to a huge count and std::string would throw.
  return "    " + shown + spaces(30 - shown.size()) + ":  " + type + "\n";
}

// Names are registered out of order on purpose of the check: the listings expect them sorted by
// internal name, so "__get_element__" comes first and "strLength" after the operator.
LowLevelLibrary* createStrings() {
  return FENU_Evaluator::createLibrary<TestLibrary>([](TestLibrary& library) {
    library.rename("String Library");
    library.registerFunction<TestFunction<1>>("strLength", signature("( String -> Int )"),
                                              "Length of a text in bytes.");
    // This general type is the one a compact row shows for the operator; the two overloads below
    // do not appear there.
    library.declareFunction("__operator_bin_+", signature("( Value['1] * Value['1] -> Value['1] )"),
                            "Numeric addition operator.");
    // With null help this overload is left out even of the full listing, while the String overload
    // below appears under the declared type with its own help.
    library.addFunction<TestFunction<2>>("__operator_bin_+", signature("( Int * Int -> Int )"), nullptr, true);
    library.addFunction<TestFunction<3>>("__operator_bin_+", signature("( String * String -> String )"),
                                         "Joins two texts.", true);
    library.registerFunction<TestFunction<4>>("__get_element__", signature("( Array['1] * Int -> '1 )"),
                                              "Element at an index.");
    // The "[Deprecated]" mark stands on the second help line and still moves the name below the
    // deprecated heading. In a full listing each help line gets its own indentation.
    library.registerFunction<TestFunction<5>>("strJoinOld", signature("( List[String] -> String )"),
                                              "Joins texts.\n[Deprecated] Use strJoin.");
    // This name has no operator form to be shown in, so it keeps its leading underscores and is
    // missing from the compact listing, though it has help.
    library.registerFunction<TestFunction<6>>("__get_tuple_element_1__", signature("( Tuple['1, '2] -> '1 )"),
                                              "First element of a tuple.");
  });
}

LowLevelLibrary* createCore() {
  return FENU_Evaluator::createLibrary<TestLibrary>([](TestLibrary& library) {
    library.rename("Core Library");
    library.registerFunction<TestFunction<7>>("toString", signature("( '1 -> String )"), "The text of any value.");
    library.registerFunction<TestFunction<8>>("iterate",
                                              signature("( ( '1 -> '1 ) * ( '1 -> Bool ) * '1 * Int -> List['1] )"),
                                              "Applies a function while the condition holds.");
    library.registerFunction<TestFunction<9>>("__operator_un_pre_-", signature("( Numeric['1] -> Numeric['1] )"),
                                              "Negation.");
    // A function without arguments keeps the space after the opening parenthesis: the listing
    // shows "( -> DateTime)", while "( Int -> Int )" becomes "(Int -> Int)".
    library.registerFunction<TestFunction<10>>("now", signature("( -> DateTime )"), "The current time.");
  });
}

// Only a hidden name, and a name without help: nothing in a compact listing.
LowLevelLibrary* createHidden() {
  return FENU_Evaluator::createLibrary<TestLibrary>([](TestLibrary& library) {
    library.rename("Hidden Library");
    library.registerFunction<TestFunction<11>>("_internal", signature("( Int -> Int )"), "Internal.");
    // Null help hides a name in both modes, so the full listing of this library holds "_internal"
    // alone.
    library.registerFunction<TestFunction<12>>("undocumented", signature("( Int -> Int )"), nullptr);
  });
}

class LibraryListing : public ::testing::Test {
 protected:
  void SetUp() override {
    // Libraries are listed in the order given here, not by name: "String Library" comes before
    // "Core Library" in the expected texts.
    libraries.registerLibraries({createStrings, createCore, createHidden});
  }

  std::string listing(const char* filter, bool full, bool colour) {
    // The old content must be gone afterwards, since the expected texts begin with the title. The
    // address check shows that the caller's own string comes back, which allows chained calls.
    kvu::kvuStdString out("old text");
    kvu::kvuStdString& returned = libraries.writeDocumentation(out, filter, full, colour);
    EXPECT_EQ(&returned, &out);
    return out.str();
  }

  ServiceLibraries libraries;
};

// Namespace-scope strings in one source file are initialised from top to bottom, so this must stay
// below kRule and kDeprecatedRule, or it would read them before they are built.
const std::string kStringsCompact =
    "String Library\n" + kRule + "\n" +
    row("A[ B ]", "(Array['1] * Int -> '1)") +
    row("A + B", "(Value['1] * Value['1] -> Value['1])") +
    row("strLength", "(String -> Int)") + kDeprecatedRule +
    row("strJoinOld", "(List[String] -> String)");

// The type starts at column 37 (4 + 30 + 3) and its continuation at 39. With widths of 43 and 41
// both lines may reach column 80.
const std::string kCoreCompact =
    "Core Library\n" + kRule + "\n" +
    row("- A", "(Numeric['1] -> Numeric['1])") +
    // 50 bytes: cut at the last space within 43, the arrow moving along.
    "    iterate" + spaces(23) + ":  (('1 -> '1) * ('1 -> Bool) * '1 * Int\n" + spaces(39) + "-> List['1])\n" +
    row("now", "( -> DateTime)") + row("toString", "('1 -> String)");

TEST_F(LibraryListing, CompactListsVisibleNamesWithTheirDeclaredTypes) {
  // A blank line follows the title rule and another closes each library. "Hidden Library" has no
  // visible entry here, so its heading is absent too.
  EXPECT_EQ(listing("", false, false),
            "Fenu Core Libraries\n" + kTitleRule + "\n\n" + kStringsCompact + "\n" + kCoreCompact + "\n");
}

TEST_F(LibraryListing, FullListsEveryNameWithEveryHelpText) {
  // Full entries put the type and the help on lines of their own, indented by eight. The order is
  // the same as in the compact listing, with deprecated names still last.
  const std::string strings =
      "String Library\n" + kRule + "\n" +
      "    A[ B ]\n        (Array['1] * Int -> '1)\n        Element at an index.\n" +
      "    __get_tuple_element_1__\n        (Tuple['1, '2] -> '1)\n        First element of a tuple.\n" +
      "    A + B\n        (Value['1] * Value['1] -> Value['1])\n        Numeric addition operator.\n"
      "        (String * String -> String)\n        Joins two texts.\n" +
      "    strLength\n        (String -> Int)\n        Length of a text in bytes.\n" + kDeprecatedRule +
      "    strJoinOld\n        (List[String] -> String)\n        Joins texts.\n        [Deprecated] Use strJoin.\n";
  const std::string core =
      "Core Library\n" + kRule + "\n" +
      "    - A\n        (Numeric['1] -> Numeric['1])\n        Negation.\n" +
      "    iterate\n        (('1 -> '1) * ('1 -> Bool) * '1 * Int -> List['1])\n"
      "        Applies a function while the condition holds.\n" +
      "    now\n        ( -> DateTime)\n        The current time.\n" +
      "    toString\n        ('1 -> String)\n        The text of any value.\n";
  const std::string hidden = "Hidden Library\n" + kRule + "\n    _internal\n        (Int -> Int)\n        Internal.\n";
  EXPECT_EQ(listing("", true, false),
            "Fenu Core Libraries\n" + kTitleRule + "\n\n" + strings + "\n" + core + "\n" + hidden + "\n");
}

TEST_F(LibraryListing, AFilterNamingALibraryListsItWholeAndFiltersTheOthers) {
  // "str" is in "String Library" and, case aside, in "toString".
  EXPECT_EQ(listing("str", false, false), "Fenu Core Libraries: filter *str*\n" + kTitleRule + "\n\n" +
                                              kStringsCompact + "\n" + "Core Library\n" + kRule + "\n" +
                                              row("toString", "('1 -> String)") + "\n");
  // The filter ignores case when matching, but the title repeats it as the caller wrote it. No
  // name in the other libraries contains it, so they vanish with their headings.
  EXPECT_EQ(listing("STRING LIB", false, false),
            "Fenu Core Libraries: filter *STRING LIB*\n" + kTitleRule + "\n\n" + kStringsCompact + "\n");
  // The internal name of an operator counts, as does its display form.
  const std::string plus = "Fenu Core Libraries: filter *%s*\n" + kTitleRule + "\n\n" + "String Library\n" + kRule +
                           "\n" + row("A + B", "(Value['1] * Value['1] -> Value['1])") + "\n";
  // "bin_+" occurs only in the internal name, "a + b" only in the display form and only without
  // regard to case, and "+" in both.
  for (const std::string filter : {"bin_+", "a + b", "+"}) {
    // The template is copied in each round because the replacement uses up its "%s".
    std::string expected = plus;
    expected.replace(expected.find("%s"), 2, filter);
    EXPECT_EQ(listing(filter.c_str(), false, false), expected) << filter;
  }
  // Nothing listed: not even a heading.
  EXPECT_EQ(listing("nothing like it", true, false),
            "Fenu Core Libraries: filter *nothing like it*\n" + kTitleRule + "\n\n");
}

TEST_F(LibraryListing, ColoursMarkTitleHeadingsNamesAndTypes) {
  // The reset comes once, at the end of the library, after the grey that closes the last row. The
  // name's colour begins before the indentation, not after it.
  const std::string core = kPurple + "Core Library" + G + "\n" + kRule + "\n" + W + "    toString" + G + spaces(22) + ":  " +
                           N + "('1 -> String)\n" + G + R;
  // The deprecated rule has no colour of its own. It is drawn in the grey left by the row before
  // it, so that row must end with G.
  const std::string strings = kPurple + "String Library" + G + "\n" + kRule + "\n" + W + "    A[ B ]" + G + spaces(24) +
                              ":  " + N + "(Array['1] * Int -> '1)\n" + G + W + "    A + B" + G + spaces(25) + ":  " +
                              N + "(Value['1] * Value['1] -> Value['1])\n" + G + W + "    strLength" + G +
                              spaces(21) + ":  " + N + "(String -> Int)\n" + G + kDeprecatedRule + W +
                              "    strJoinOld" + G + spaces(20) + ":  " + N + "(List[String] -> String)\n" + G + R;
  EXPECT_EQ(listing("str", false, true), W + "Fenu Core Libraries" + G + ": filter *" + W + "str" + G + "*\n" +
                                             kTitleRule + "\n\n" + strings + "\n" + core + "\n");

  // In full mode the type's colour also covers the line break and the indentation after it; grey
  // begins right at the help text.
  const std::string fullCore = kPurple + "Core Library" + G + "\n" + kRule + "\n" + W + "    now" + G + "\n        " + N +
                               "( -> DateTime)\n        " + G + "The current time.\n" + R;
  EXPECT_EQ(listing("now", true, true), W + "Fenu Core Libraries" + G + ": filter *" + W + "now" + G + "*\n" +
                                            kTitleRule + "\n\n" + fullCore + "\n");
  // Finding the text at offset 0 checks the start alone: without a filter the grey follows the
  // title directly, with no ": filter" part.
  EXPECT_EQ(listing("", false, true).find(W + "Fenu Core Libraries" + G + "\n"), 0u);
}

TEST(LibraryListingFilter, ALibraryWithoutANameIsNeverListedWholeByTheFilter) {
  ServiceLibraries libraries;
  libraries.registerLibraries({[]() -> LowLevelLibrary* {
    return FENU_Evaluator::createLibrary<TestLibrary>([](TestLibrary& library) {
      // A null name matches no filter, so "x" lists nothing. "B" is found in "abc", and the
      // heading is then an empty line above the rule.
      library.rename(nullptr);
      library.registerFunction<TestFunction<1>>("abc", signature("( Int -> Int )"), "Help.");
    });
  }});
  kvu::kvuStdString out;
  EXPECT_EQ(libraries.writeDocumentation(out, "x", false, false).str(),
            "Fenu Core Libraries: filter *x*\n" + kTitleRule + "\n\n");
  EXPECT_EQ(libraries.writeDocumentation(out, "B", false, false).str(),
            "Fenu Core Libraries: filter *B*\n" + kTitleRule + "\n\n\n" + kRule + "\n" + row("abc", "(Int -> Int)") +
                "\n");
}

TEST(LibraryListingWidths, TypesStartAtAMultipleOfSixAfterAtLeastTwoSpaces) {
  struct Case {
    std::size_t nameLength;
    std::size_t typeColumn;  // after the four spaces of indentation
  };
  // The column is the name length plus 2, rounded up to a multiple of 6, and at least 30. Length
  // 28 gives 30, 29 gives 31 and so 36, and 35 gives 37 and so 42.
  for (const Case c : {Case{1, 30}, Case{25, 30}, Case{28, 30}, Case{29, 36}, Case{34, 36}, Case{35, 42}}) {
    TestLibrary library;
    const std::string name(c.nameLength, 'n');
    library.registerFunction<TestFunction<1>>(name, signature("( Int -> Int )"), "Help.");
    const std::string text = FENU_Evaluator::libraryListing(library, "", false, false).str();
    const std::string line = "    " + name;
    const std::size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos);
    // The match begins at the indentation, hence the added 4. The column counted here is that of
    // the colon.
    EXPECT_EQ(text.find(":  (Int -> Int)\n", at), at + 4 + c.typeColumn) << c.nameLength;
  }
}

TEST(LibraryListingWrap, BreaksAtTheLastSpaceOrBeforeTheOperator) {
  const std::string a40(40, 'a'), a39(39, 'a'), b10(10, 'b'), z50(50, 'z');
  // The separator replaces the space at the cut. A visible mark stands here for the line break and
  // indentation that a listing would put there.
  const char* c = "|";
  struct Case {
    std::string text;
    std::string wrapped;
  };
  // With 40 letters and " * ", the last space within 43 bytes is at index 42, behind the star.
  // Cutting there would leave the operator at the line end, so the cut moves back to index 40.
  const std::vector<Case> cases = {
      {std::string(43, 'x'), std::string(43, 'x')},
      {std::string(30, 'a') + " " + std::string(12, 'b'), std::string(30, 'a') + " " + std::string(12, 'b')},
      {std::string(30, 'a') + " " + std::string(20, 'b'), std::string(30, 'a') + "|" + std::string(20, 'b')},
      // A one- or two-character operator before the space goes along.
      {a40 + " * " + b10, a40 + "|* " + b10},
      {a39 + " -> " + b10, a39 + "|-> " + b10},
      // No space in reach: no cut, here or after the first piece.
      {std::string(60, 'a'), std::string(60, 'a')},
      {std::string(10, 'a') + " " + z50, std::string(10, 'a') + "|" + z50},
      // Later pieces have their own width.
      {a40 + " " + a40 + " ccccc", a40 + "|" + a40 + "|ccccc"},
      // Within the first six bytes the cut stays where the space is.
      {"a b c" + z50, "a b|c" + z50},
  };
  // The first piece may have 43 bytes and later ones 41. After the first cut, 40 letters, a space
  // and "ccccc" make 46 bytes, so that rest is cut once more.
  for (const Case& k : cases)
    EXPECT_EQ(FENU_Evaluator::wrapTypeText(kvu::kvuStdString(k.text), 43, 41, c).str(), k.wrapped) << k.text;
}

TEST(LibraryListingNames, OperatorsShowInTheirSourceForm) {
  // The operator's symbol is taken from the end of the internal name, whereas indexing and slices
  // have fixed forms. Names that fit no pattern come back unchanged, as the last two do.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"__operator_bin_+", "A + B"},     {"__operator_bin_==", "A == B"}, {"__operator_un_pre_!", "! A"},
      {"__operator_un_post_'", "A '"},   {"__get_element__", "A[ B ]"},  {"__slice_prefix__", "A[ : B ]"},
      {"__slice_suffix__", "A[ B : ]"},  {"__slice_segment__", "A[ B : C ]"},
      {"__get_tuple_element_1__", "__get_tuple_element_1__"},           {"strLength", "strLength"},
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(FENU_Evaluator::functionDisplayName(name).str(), shown);
}

}  // namespace
