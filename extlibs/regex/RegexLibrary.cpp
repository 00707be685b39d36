// libfRegex ("Regex"): whole-text match, first position and replacement of
// all matches, each also ignoring case. The module links its own copy of the
// regex routines, so its per-thread caches are its own, apart from the
// host's built-in Regex library.
#include "fenucore/libExternBase/LibraryImplementation.h"
#include "fenucore/libraries/regex/RegexRoutines.h"

namespace {

using kvu::kvuStdString;

bool match(const kvuStdString& text, const kvuStdString& pattern) {
  return FENU_Regex::matchRegex(text, pattern, false);
}
bool matchI(const kvuStdString& text, const kvuStdString& pattern) {
  return FENU_Regex::matchRegex(text, pattern, true);
}
int64_t pos(const kvuStdString& text, const kvuStdString& pattern) {
  return FENU_Regex::findRegexPosition(text, pattern, false);
}
int64_t posI(const kvuStdString& text, const kvuStdString& pattern) {
  return FENU_Regex::findRegexPosition(text, pattern, true);
}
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
