#pragma once

#include <cstdint>

#include "fenucore/libraries/regex/RegexCache.h"
#include "fenucore/util/kvuStdString.h"

// The matching routines of the regular-expression functions, each through
// the calling thread's cache. Texts, patterns and results are all their
// bytes (a NUL is a byte like any other).
namespace FENU_Regex {

// Whether the whole text matches pattern.
bool matchRegex(const kvu::kvuStdString& text, const kvu::kvuStdString& pattern, bool ignoreCase);

// The byte offset of the leftmost match (an empty match counts), or -1.
int64_t findRegexPosition(const kvu::kvuStdString& text, const kvu::kvuStdString& pattern, bool ignoreCase);

// The text with every non-overlapping match, left to right, replaced by
// replacement read as a format: "$&" the match, "$`" the text before it,
// "$'" the text after it, "$$" one "$", "$n" and "$nn" group n (two digits
// when both are; an unset or missing group gives nothing); every other byte
// is copied. After an empty match the next one is sought at the same place,
// not empty, and else from one byte further, so a pattern that matches only
// the empty text puts the replacement between every two bytes and at both
// ends.
kvu::kvuStdString replaceRegex(const kvu::kvuStdString& text, const kvu::kvuStdString& pattern,
                               const kvu::kvuStdString& replacement, bool ignoreCase);

}  // namespace FENU_Regex
