/*
 * Binds the built-in cell classes for strings to the names, types and help texts under which Fenu
 * programs find them. Creating the library hands over two registration functions, one for the
 * general string functions and one for locales and UTF-8. Each takes common types from
 * typeConstants and builds the remaining ones from signature text. A type must list the arguments
 * in the order in which the class's compute reads them from its cells, because the class itself
 * sees only an array of cells.
 */
#include "fenucore/libraries/string/StringFunctionLibrary.h"

#include "fenucore/libraries/LibraryClasses.h"
#include "fenucore/libraries/TypeConstants.h"
#include "fenucore/libraries/core/Operators.h"
#include "fenucore/libraries/string/ByteOrderMark.h"
#include "fenucore/libraries/string/CutsAndCase.h"
#include "fenucore/libraries/string/EncodersAndNull.h"
#include "fenucore/libraries/string/ReplaceFunctions.h"
#include "fenucore/libraries/string/SplitAndJoin.h"
#include "fenucore/libraries/string/SubstringSearch.h"
#include "fenucore/libraries/string/Utf8Functions.h"

namespace FENU_Libraries {

using FENU_DataTypes::DataType;
using FENU_Evaluator::LowLevelLibrary;
using FENU_Evaluator::typeFromSignature;

const char* StringFunctionLibrary::name() const { return libraryDisplayName(LibraryClass::String); }

// Both registration functions are passed as pointers. A further group of functions has to be added
// to this argument list too, or create would not pass it on.
LowLevelLibrary* StringFunctionLibrary::create() {
  return FENU_Evaluator::createLibrary<StringFunctionLibrary>(&registerFunctions, &registerUtf8Functions);
}

void StringFunctionLibrary::registerFunctions(LowLevelLibrary& library) {
  const TypeConstants& t = typeConstants();
  // These types are function-local statics: each is built from its text on the first call and
  // reused by later ones. In a signature the argument types stand before the arrow, separated by
  // '*', and the result stands after it.
  static const DataType stringIntToString = typeFromSignature("( String * Int -> String )");
  static const DataType stringStringToInt = typeFromSignature("( String * String -> Int )");
  static const DataType stringStringIntToInt = typeFromSignature("( String * String * Int -> Int )");
  static const DataType stringStringToBool = typeFromSignature("( String * String -> Bool )");
  // The order is text, substring, replacement, number, matching a[0] to a[3] in the replace
  // helpers. The first three share one type, so the signature cannot reveal a mix-up among them.
  static const DataType replaceNthType = typeFromSignature("( String * String * String * Int -> String )");
  static const DataType replaceAllType = typeFromSignature("( String * String * String -> String )");
  static const DataType splitType = typeFromSignature("( String * String -> List[String] )");
  static const DataType splitLinesType = typeFromSignature("( String -> List[String] )");
  // The three join types differ only in their first argument: the list and array types put List or
  // Array where the general one has Sequence['1].
  static const DataType joinType = typeFromSignature("( Sequence['1][String] * String -> String )");
  static const DataType joinListType = typeFromSignature("( List[String] * String -> String )");
  static const DataType joinArrayType = typeFromSignature("( Array[String] * String -> String )");

  library.registerFunction<sopStringIsNull>("isNull", t.stringToBool,
                                            "Checks whether a string is a database NULL value.");
  // The formula in the help text names x twice, but the class reads x once and tests the text it
  // got, so an x with a costly evaluation is not computed again.
  library.registerFunction<sopStringIfNull>("ifNull", t.stringStringToString,
                                            "Replaces null with the given value:\n"
                                            "  ifNull(x,c) = if isNull(x) then c else x");
  // This name is bound to the class sopStringAdd, so a change to that class also changes strCat.
  library.registerFunction<sopStringAdd>("strCat", t.stringStringToString,
                                         "String concatenation. The same as string addition.");
  // Counts are bytes: strLeft('abcde', 2) is 'ab', and strLeft('abcde', -2) drops the last two and
  // gives 'abc'.
  library.registerFunction<sopStringLeft>(
      "strLeft", stringIntToString,
      "Returns first N characters of the string. \nIf N is negative, returns all but last -N elements.");
  // Mirrors strLeft: strRight('abcde', 2) is 'de', and strRight('abcde', -2) drops the first two
  // and gives 'cde'.
  library.registerFunction<sopStringRight>(
      "strRight", stringIntToString,
      "Returns last N characters of the string. \nIf N is negative, returns all but first -N elements.");
  // The word spaces in the three trim help texts covers every byte from 0 to 32, so tabs and line
  // ends are removed as well.
  library.registerFunction<sopStringLTrim>("strLTrim", t.stringToString, "Trims all spaces from left side.");
  library.registerFunction<sopStringRTrim>("strRTrim", t.stringToString, "Trims all spaces from right side.");
  library.registerFunction<sopStringTrim>("strTrim", t.stringToString, "Trims all spaces from both sides.");
  library.registerFunction<sopStringPos>("strPos", stringStringToInt,
                                         "Finds first position of a substring in the string, or -1 if not found.");
  // The Next forms take the given position as a third argument, hence their separate type; the
  // forms ignoring case reuse the types of their exact counterparts.
  library.registerFunction<sopStringNextPos>("strNextPos", stringStringIntToInt,
                                             "Finds next position of a substring in the string, after given pos.");
  library.registerFunction<sopStringLastPos>("strLastPos", stringStringToInt,
                                             "Finds last position of a substring in the string, or -1 if not found.");
  library.registerFunction<sopStringNextLastPos>(
      "strNextLastPos", stringStringIntToInt,
      "Finds next last position of a substring in the string, before given pos.");
  library.registerFunction<sopStringPosI>("strPosI", stringStringToInt,
                                          "Same as strPos, but ignores upper and lower case.");
  library.registerFunction<sopStringNextPosI>("strNextPosI", stringStringIntToInt,
                                              "Same as strNextPos, but ignores upper and lower case.");
  library.registerFunction<sopStringLastPosI>("strLastPosI", stringStringToInt,
                                              "Same as strLastPos, but ignores upper and lower case.");
  library.registerFunction<sopStringNextLastPosI>("strNextLastPosI", stringStringIntToInt,
                                                  "Same as strNextLastPos, but ignores upper and lower case.");
  library.registerFunction<sopStringBegWith>("strBeg", stringStringToBool,
                                             "Checks whether the 2nd string is at the beginning of the 1st.");
  library.registerFunction<sopStringEndWith>("strEnd", stringStringToBool,
                                             "Checks whether the 2nd string is at the end of the 1st.");
  // In the example 'b' stands at bytes 1 and 3, and n = 2 picks the one at 3. Overlapping
  // occurrences count: strReplace('aaa', 'aa', 'b', 2) replaces the match at byte 1 and gives
  // 'ab'.
  library.registerFunction<sopStringReplace>(
      "strReplace", replaceNthType,
      "Replaces Nth occurrence of substring with given string: \n  strReplace('ababa','b','c',2) == 'abaca'");
  library.registerFunction<sopStringReplaceI>("strReplaceI", replaceNthType,
                                              "Same as strReplace, but ignores upper and lower case.");
  // Matches do not overlap here: strReplaceAll('aaa', 'aa', 'b') takes the match at byte 0, goes
  // on at byte 2 and gives 'ba'. With an empty substring, strReplaceAll('ab', '', '-') gives
  // '-a-b-'.
  library.registerFunction<sopStringReplaceAll>("strReplaceAll", replaceAllType,
                                                "Replaces all occurrences of substring with given string.");
  library.registerFunction<sopStringReplaceAllI>("strReplaceAllI", replaceAllType,
                                                 "Same as strReplaceAll, but ignores upper and lower case.");
  // Overlapping matches count: in 'aaaaaA' the pair 'aa' starts at bytes 0, 1, 2 and 3, while the
  // pair at byte 4 is 'aA' and differs.
  library.registerFunction<sopStringCountSub>(
      "strCountSub", stringStringToInt,
      "Count occurrences of substring in the given string: \n  strCountSub('aaaaaA','aa') == 4");
  // The pair 'aA' at byte 4 now matches too, which raises the count from 4 to 5.
  library.registerFunction<sopStringCountSubI>(
      "strCountSubI", stringStringToInt,
      "Count occurrences of substring in the given string, ignoring upper and lower case: \n"
      "  strCountSubI('aaaaaA','aa') == 5");
  // Each match uses up its bytes: the pairs at 0 and 2 count, and the remaining 'aA' does not
  // match.
  library.registerFunction<sopStringCountSubDis>(
      "strCountSubDis", stringStringToInt,
      "Count disjoint occurrences of substring in the given string: \n  strCountSubDis('aaaaaA','aa') == 2");
  // Ignoring case, the remaining 'aA' at byte 4 is the third disjoint match.
  library.registerFunction<sopStringCountSubDisI>(
      "strCountSubDisI", stringStringToInt,
      "Count disjoint occurrences of substring in the given string, ignoring upper and lower case: \n"
      "  strCountSubDisI('aaaaaA','aa') == 3");
  library.registerFunction<sopStringHasSub>("strHasSub", stringStringToBool,
                                            "Checks if the string contain the given substring.");
  library.registerFunction<sopStringHasSubI>(
      "strHasSubI", stringStringToBool,
      "Checks if the string contain the given substring,\nand ignores upper and lower case.");

  // Empty pieces are kept: strSplit('a,,b', ',') gives 'a', '' and 'b', so the list has one
  // element more than there are separators, except that an empty text gives an empty list.
  library.registerFunction<sopStringSplit>(
      "strSplit", splitType, "Splits a string to a list of string, by extracting the given separator.");
  // A piece of nothing but white space becomes an empty string and stays in the list, so trimming
  // does not change the number of elements.
  library.registerFunction<sopStringSplitTrim>(
      "strSplitTrim", splitType,
      "Splits a string to a list of string, by extracting the given separator.\n"
      "All spaces are trimmed from each segment from left and right side.");
  // Text with either line ending gives the same pieces, since one carriage return at the end of a
  // piece is dropped. Other white space stays, unlike in strSplitLinesTrim.
  library.registerFunction<sopStringSplitLines>(
      "strSplitLines", splitLinesType, "Splits a string to a list of string, by extracting new-line separator.");
  library.registerFunction<sopStringSplitLinesTrim>(
      "strSplitLinesTrim", splitLinesType,
      "Splits a string to a list of string, by extracting new-line separator.\n"
      "All spaces are trimmed from each segment from left and right side.");
  // The type for splitting lines fits here as well: one string in, a list of strings out. The
  // elements are single bytes, so a character of two UTF-8 bytes fills two of them.
  library.registerFunction<sopStringSplitChars>("strChars", splitLinesType, "Splits a string to a list of characters.");
  // One name serves lists and arrays: the general type is declared first, then an implementation
  // is added for each kind. They are separate classes because only the list form returns early for
  // an empty sequence, before it reads the separator.
  library.declareFunction("strJoin", joinType,
                          "Joins (concatenates) a sequence of strings, adding the given separator.");
  library.addFunction<sopListStringJoin>("strJoin", joinListType,
                                         "Joins (concatenates) the list of strings, adding the given separator.", true);
  library.addFunction<sopArrayStringJoin>("strJoin", joinArrayType,
                                          "Joins (concatenates) the list of strings, adding the given separator.", true);

  library.registerFunction<sopStringLowerCase>("strLowerCase", t.stringToString,
                                               "Converts all letters to lower case.");
  library.registerFunction<sopStringUpperCase>("strUpperCase", t.stringToString,
                                               "Converts all letters to upper case.");
  // Works on bytes: the two bytes C3 A9 of one UTF-8 character come out as A9 C3, which is no
  // longer valid UTF-8. For such text there is utfReverse.
  library.registerFunction<sopStringReverse>("strReverse", t.stringToString, "Reverses the string.");
  // The encoders turn the NULL marker into ordinary letters, so isNull has to be asked before
  // encoding; on the encoded text it gives false.
  library.registerFunction<sopStringEncodeHtml>("strEncodeHtml", t.stringToString, "Encodes the string for HTML.");
  library.registerFunction<sopStringEncodeSql>("strEncodeSql", t.stringToString, "Encodes the string for SQL.");
  library.registerFunction<sopStringEncodeUri>("strEncodeUri", t.stringToString, "Encodes the string for URI.");
  library.registerFunction<sopStringEncodeFenu>("strEncodeFenu", t.stringToString,
                                                "Encodes the string for Fenu code.");
}

void StringFunctionLibrary::registerUtf8Functions(LowLevelLibrary& library) {
  const TypeConstants& t = typeConstants();
  // The type t.toString goes with the functions that take no argument: both locale functions here
  // and utfBom, whose compute methods leave their cell parameter unnamed and unread.
  library.registerFunction<sopStringGetLocale>("strLocale", t.toString, "Returns the current locale name.");
  library.registerFunction<sopStringGetLocaleUtf8>("utf8Locale", t.toString,
                                                   "Returns the current locale name for UTF-8 processing.");
  // Some signatures repeat those of registerFunctions, because a static inside one function cannot
  // be named in another.
  static const DataType stringStringToBool = typeFromSignature("( String * String -> Bool )");
  static const DataType stringIntIntToString = typeFromSignature("( String * Int * Int -> String )");
  static const DataType stringIntToString = typeFromSignature("( String * Int -> String )");
  static const DataType stringToStrings = typeFromSignature("( String -> List[String] )");
  library.registerFunction<sopStringUtf8getBom>("utfBom", t.toString, "Returns UTF-8 BOM sequence.");
  library.registerFunction<sopStringUtf8isBom>("utfIsBom", t.stringToBool,
                                               "Checks whether a string content is UTF-8 BOM.");
  // A text for which utfIsBom is true also passes this test, but not the other way round.
  library.registerFunction<sopStringUtf8withBom>("utfHasBom", t.stringToBool,
                                                 "Checks whether a string begins with UTF-8 BOM.");
  // Only one mark is removed, so a text that starts with two still has one afterwards and
  // utfHasBom stays true.
  library.registerFunction<sopStringUtf8trimBom>("utfTrimBom", t.stringToString, "Trims leading BOM, if present.");
  // Applying it twice gives the same as applying it once, since the second call finds the mark in
  // place.
  library.registerFunction<sopStringUtf8addBom>("utfAddBom", t.stringToString,
                                                "Adds a UTF-8 BOM, if not already present.");
  // The test looks at the form of the sequences: C3 A9 passes, while a C3 at the very end of the
  // text fails for want of its continuation byte.
  library.registerFunction<sopStringUtf8isValid>("utfIsValid", t.stringToBool,
                                                 "Checks whether a string is a valid UTF-8 encoded string.");
  library.registerFunction<sopStringUtf8length>("utfLen", t.stringToInt,
                                                "Returns UTF-8 length, as a number of complete code points.");
  library.registerFunction<sopUtf8LT>("utfLessThan", stringStringToBool,
                                      "String less than operator replacement for UTF-8.");
  library.registerFunction<sopStringUtfSubSeq>(
      "utfSub", stringIntIntToString,
      "Returns a substring from given position (from 0) and with given length,\n"
      "indexing complete UTF-8 code points instead of characters.");
  // This has the same type as utfSub, but by the help texts the second number is a position here
  // and a length there, so the types do not show when one is used for the other.
  library.registerFunction<sopStringUtfSliceSegment>(
      "utfSlice", stringIntIntToString,
      "Returns a substring between two given positions,\n"
      "indexing complete UTF-8 code points instead of characters.");
  library.registerFunction<sopStringUtfLeft>("utfLeft", stringIntToString,
                                             "Returns first N UTF-8 code points of the string.");
  library.registerFunction<sopStringUtfRight>("utfRight", stringIntToString,
                                              "Returns last N UTF-8 code points of the string.");
  library.registerFunction<sopStringUtfAt>("utfAt", stringIntToString,
                                           "Returns a code point at given position, indexed by codepoints.");
  // The replacement should be a one-byte character such as '?', because only its first byte is
  // used: of C3 A9 just C3 would be inserted.
  library.registerFunction<sopStringUtfRepInvalid>("utfRepInvalid", t.stringStringToString,
                                                   "Replaces invalide code points with the given character.");
  library.registerFunction<sopStringUtfSplitChars>("utfChars", stringToStrings,
                                                   "Splits a string to a list of UTF-8 code points.");
  library.registerFunction<sopStringUtfReverse>("utfReverse", t.stringToString, "Reverses UTF-8 string.");
}

}  // namespace FENU_Libraries
