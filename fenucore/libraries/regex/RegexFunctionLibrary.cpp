#include "fenucore/libraries/regex/RegexFunctionLibrary.h"

#include "fenucore/libraries/LibraryClasses.h"
#include "fenucore/libraries/regex/RegexFunctions.h"

namespace FENU_Libraries {

const char* RegexFunctionLibrary::name() const { return libraryDisplayName(LibraryClass::Regex); }

FENU_Evaluator::LowLevelLibrary* RegexFunctionLibrary::create() {
  return FENU_Evaluator::createLibrary<RegexFunctionLibrary>(
      [](RegexFunctionLibrary& library) { registerFunctions(library); });
}

// Takes the base class, so it can fill whatever LowLevelLibrary it is given, not just one that
// create builds.
void RegexFunctionLibrary::registerFunctions(FENU_Evaluator::LowLevelLibrary& library) {
  using FENU_DataTypes::DataType;
  using FENU_Evaluator::typeFromSignature;
  // These statics are parsed on the first call and kept, so filling a further library parses
  // nothing again.
  static const DataType toBool = typeFromSignature("( String * String -> Bool )");
  static const DataType toStrings = typeFromSignature("( String * String -> List[String] )");
  // One list level more than toStrings: the element type here is the whole result type of
  // regexSearch.
  static const DataType toMatches = typeFromSignature("( String * String -> List[List[String]] )");
  static const DataType toInt = typeFromSignature("( String * String -> Int )");
  // Stands to toInt as toMatches does to toStrings: a list of what regexPos returns.
  static const DataType toInts = typeFromSignature("( String * String -> List[Int] )");
  // The one signature here with three arguments, all of them strings.
  static const DataType replace = typeFromSignature("( String * String * String -> String )");

  library.registerFunction<sopRegexMatch>("regexMatch", toBool,
                                          "Checks whether a string matches given regular expression.");
  // Case handling is chosen by the class, not by an argument, so both forms can share toBool.
  library.registerFunction<sopRegexMatchI>(
      "regexMatchI", toBool, "Checks whether a string matches given regular expression.\nIgnores upper and lower case.");
  library.registerFunction<sopRegexSearch>("regexSearch", toStrings,
                                           "Searches for the regex matching in the given string.");
  library.registerFunction<sopRegexSearchI>(
      "regexSearchI", toStrings, "Searches for the regex matching in the given string.\nIgnores upper and lower case.");
  library.registerFunction<sopRegexSearchAll>("regexSearchAll", toMatches,
                                              "Searches for all regex matchings in the given string.");
  library.registerFunction<sopRegexSearchAllI>(
      "regexSearchAllI", toMatches,
      "Searches for all regex matchings in the given string.\nIgnores upper and lower case.");
  library.registerFunction<sopRegexPos>("regexPos", toInt,
                                        "Finds the first regex matching position in the given string.");
  library.registerFunction<sopRegexPosI>(
      "regexPosI", toInt,
      "Finds the first regex matching position in the given string.\nIgnores upper and lower case.");
  library.registerFunction<sopRegexPosAll>("regexPosAll", toInts,
                                           "Finds all regex matching positions in the given string.");
  library.registerFunction<sopRegexPosAllI>(
      "regexPosAllI", toInts, "Finds all regex matching positions in the given string. \nIgnores upper and lower case.");
  // The class, name and signature on a line belong together; the signature's argument count and
  // result must fit what the class reads and yields.
  library.registerFunction<sopRegexReplace>("regexReplace", replace,
                                            "Replaces all matching of a regex with the given string.");
  library.registerFunction<sopRegexReplaceI>(
      "regexReplaceI", replace, "Replaces all matching of a regex with the given string. \nIgnores upper and lower case.");
}

}  // namespace FENU_Libraries
