#pragma once

// The bounds rule of every slice and the slices of texts, as plain
// functions: the slice built-ins and the JIT runtime both run these.
#include <cstdint>
#include <optional>

#include "fenucore/util/kvuStdString.h"

namespace FENU_Libraries {

// [from, to) of a sequence of n elements (or bytes).
struct SliceRange {
  uint64_t from;
  uint64_t to;
};

// The bounds rule of every slice: a negative from counts from the end and
// stops at 0; a from past the end selects nothing; a negative to counts from
// the end, a larger one stops at n; a to before from selects nothing.
// Nothing selected gives nullopt. Never fails.
std::optional<SliceRange> sliceBounds(uint64_t n, int64_t from, int64_t to) noexcept;

// a + b, held at INT64_MAX / INT64_MIN instead of overflowing.
int64_t saturatingAdd(int64_t a, int64_t b) noexcept;

// The end of an unbounded slice (seq[N:]), which the bounds rule limits.
inline constexpr int64_t kUnboundedEnd = INT64_MAX;

// [from, to) of the text after the bounds rule, written over it.
void stringSlice(kvu::kvuStdString& text, int64_t from, int64_t to);

// The end of sub(position, length): the position plus the length (at
// least 0), held at the Int limits.
inline int64_t subEnd(int64_t position, int64_t length) noexcept {
  return saturatingAdd(position, length > 0 ? length : 0);
}

}  // namespace FENU_Libraries
