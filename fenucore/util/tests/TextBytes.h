#pragma once

#include <string>

#include "fenucore/util/kvuStdString.h"

namespace kvu::testing {

// The bytes of a text, for comparisons that show embedded zero bytes.
inline std::string bytes(const kvuStdString& s) { return std::string(s.data(), s.length()); }

}  // namespace kvu::testing
