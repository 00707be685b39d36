// libfRegex ("Regex"): whole-text match, first position and replacement of
// all matches, each also ignoring case. The module links its own copy of the
// regex routines, so its per-thread caches are its own, apart from the
// host's built-in Regex library.
#include <string_view>

#include "fenucore/libExternBase/LibraryImplementation.h"
#include "fenucore/libraries/regex/RegexCache.h"
#include "fenucore/libraries/regex/RegexRoutines.h"

namespace {

using kvu::kvuStdString;

// match and pos read the text where the host holds it: the search step
// takes a view, and a copy of the text would cost more than the match of a
// short one.
bool wholeMatch(std::string_view text, const kvuStdString& pattern, bool ignoreCase) {
  const auto& regex = FENU_Regex::getCachedRegex(pattern.view(), FENU_Regex::regexFlags(ignoreCase));
  return FENU_Regex::findMatch(*regex, text, 0, FENU_Regex::MatchMode::Whole).has_value();
}
int64_t firstPosition(std::string_view text, const kvuStdString& pattern, bool ignoreCase) {
  const auto& regex = FENU_Regex::getCachedRegex(pattern.view(), FENU_Regex::regexFlags(ignoreCase));
  const auto found = FENU_Regex::findMatch(*regex, text);
  return found ? int64_t(found->start()) : -1;
}

bool match(std::string_view text, const kvuStdString& pattern) { return wholeMatch(text, pattern, false); }
bool matchI(std::string_view text, const kvuStdString& pattern) { return wholeMatch(text, pattern, true); }
int64_t pos(std::string_view text, const kvuStdString& pattern) { return firstPosition(text, pattern, false); }
int64_t posI(std::string_view text, const kvuStdString& pattern) { return firstPosition(text, pattern, true); }
kvuStdString replace(const kvuStdString& text, const kvuStdString& pattern, const kvuStdString& replacement) {
  return FENU_Regex::replaceRegex(text, pattern, replacement, false);
}
kvuStdString replaceI(const kvuStdString& text, const kvuStdString& pattern, const kvuStdString& replacement) {
  return FENU_Regex::replaceRegex(text, pattern, replacement, true);
}

}  // namespace

using FENU_ExternLib::LibraryImplementation;

void LibraryImplementation::DeinitLibrary() {}

void LibraryImplementation::InitLibrary() {
  *this << "Regex" << REG_LIB_FN("match", match, "Checks whether a string matches given regular expression.")
        << REG_LIB_FN("matchI", matchI,
                      "Checks whether a string matches given regular expression.\nIgnores upper and lower case.")
        << REG_LIB_FN("pos", pos, "Finds the first regex matching position in the given string.")
        << REG_LIB_FN("posI", posI,
                      "Finds the first regex matching position in the given string.\nIgnores upper and lower case.")
        << REG_LIB_FN("replace", replace, "Replaces all matching of a regex with the given string.")
        << REG_LIB_FN("replaceI", replaceI,
                      "Replaces all matching of a regex with the given string.\nIgnores upper and lower case.");
}
