#pragma once

#include "fenucore/util/kvuStdString.h"

class VariableSet;

namespace kvu {

// The URL-encoded text of [begin, end): "%hh" gives one byte, "+" a space.
// Malformed escapes are not refused: each of the two characters counts as
// its hexadecimal value would ('0'-based below 'A', else its low three bits
// + 9), so "%zz" gives 0xBB. A '%' without two characters before end is
// copied as it is, with what follows it.
kvuStdString urlDecode(const char* begin, const char* end);

// urlDecode of a URL path, with the system's '\' separators (also decoded
// ones) turned into '/'.
kvuStdString urlDecodePath(const kvuStdString& text);

// Stores every name=value pair of a URL-encoded query or form body (up to
// its first NUL) in set, decoded; a pair without '=' has the empty value,
// the last of repeated names wins. Marks the set modified.
void parseUrlQuery(VariableSet& set, const kvuStdString& query);

}  // namespace kvu
