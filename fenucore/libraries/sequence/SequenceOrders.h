#pragma once

#include <string_view>

#include "fenucore/evaluator/PrimitiveCells.h"

// The built-in orders of texts, strict weak orders that the sorts and the
// String library share.
namespace FENU_Libraries {

// The text of a before that of b by bytes, compared as unsigned values (a
// prefix first).
inline bool asciiStringLess(std::string_view a, std::string_view b) noexcept { return a < b; }
inline bool asciiStringLess(const FENU_Evaluator::EvStringCell& a, const FENU_Evaluator::EvStringCell& b) noexcept {
  return asciiStringLess(a.text(), b.text());
}

// a before b by the collation of the process's UTF-8 locale (every byte
// counts, NULs included); equal texts give false.
bool utf8CollateLess(std::string_view a, std::string_view b);

}  // namespace FENU_Libraries
