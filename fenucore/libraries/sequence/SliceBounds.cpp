/*
 * Turns requested slice bounds into a range that lies inside the sequence, and cuts texts to such
 * a range in place.
 */
#include "fenucore/libraries/sequence/SliceBounds.h"

#include <algorithm>
#include <string>

namespace FENU_Libraries {

std::optional<SliceRange> sliceBounds(uint64_t n, int64_t from, int64_t to) noexcept {
  const auto length = static_cast<int64_t>(n);  // counts stay far below 2^63
  if (from < 0) from = std::max<int64_t>(from + length, 0);
  if (from > length) return std::nullopt;
  if (to < 0)
    to += length;
  else
    to = std::min(to, length);
  // With n = 5, from -2 and to -1 become 3 and 4; a to of -9 becomes -4 and selects nothing.
  if (to <= from) return std::nullopt;
  return SliceRange{static_cast<uint64_t>(from), static_cast<uint64_t>(to)};
}

int64_t saturatingAdd(int64_t a, int64_t b) noexcept {
  int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? INT64_MAX : INT64_MIN;
}

void stringSlice(kvu::kvuStdString& text, int64_t from, int64_t to) {
  std::string& bytes = text.str();
  const std::optional<SliceRange> range = sliceBounds(bytes.size(), from, to);
  if (!range) {
    bytes.clear();
    return;
  }
  // The tail goes first, since erasing the front would shift the bytes that range->to counts.
  bytes.erase(range->to);
  bytes.erase(0, range->from);
}

}  // namespace FENU_Libraries
