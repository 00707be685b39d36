#pragma once

#include <cstddef>

#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Evaluator {

// The 24-bit ANSI colours of the listings.
inline constexpr const char* kListingWhite = "\x1b[38;2;220;220;220m";
inline constexpr const char* kListingGrey = "\x1b[38;2;135;135;135m";
inline constexpr const char* kListingPurple = "\x1b[38;2;150;140;230m";
inline constexpr const char* kListingGreen = "\x1b[38;2;110;200;120m";
inline constexpr const char* kListingReset = "\x1b[0m";

// The listing of one library: its heading, then the names of its help texts
// in name order that the filter selects (by display form or internal name,
// case aside; everything when it is empty), each in the compact form (name
// and declared type) or the full form (every help entry's type and text),
// names whose first help text is marked "[Deprecated" last under their own
// rule. Names shown as "_..." appear only in the full form. Empty when no
// name is listed.
kvu::kvuStdString libraryListing(const LowLevelLibrary& library, const kvu::kvuStdString& filter, bool full,
                                 bool colour);

// How a function name is shown: operators in their source form ("A + B",
// "- A", "A[ B ]", "A[ B : C ]" ...), any other name as it is.
kvu::kvuStdString functionDisplayName(const kvu::kvuStdString& name);

// A type text broken into lines of at most firstWidth, then laterWidth
// bytes, each later line starting with continuation. A line ends at its
// last space within the width; a one- or two-character operator before that
// space moves to the next line with its operand. Text without a space in
// reach is not broken further.
kvu::kvuStdString wrapTypeText(const kvu::kvuStdString& text, std::size_t firstWidth, std::size_t laterWidth,
                               const char* continuation);

}  // namespace FENU_Evaluator
