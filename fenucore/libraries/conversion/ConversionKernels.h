#pragma once

// The conversions between Bool, Int, Float and String as plain functions,
// which the built-in cells, the value cells and the JIT runtime all run.
// None reports an error: text without a number reads as 0, a Float outside
// the Int range (or NaN) becomes the smallest Int.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "fenucore/util/kvuStdString.h"

namespace FENU_Libraries {

// A double as an Int: truncated toward zero; NaN, the infinities and values
// outside the Int range give INT64_MIN (no conversion that C++ leaves
// undefined is ever made).
inline int64_t doubleToInt(double x) noexcept {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (!(x >= -kLimit && x < kLimit)) return INT64_MIN;
  return static_cast<int64_t>(x);
}

// x rounded to the nearest Int, halves up (2.5 gives 3, -2.5 gives -2). The
// fraction x - floor(x) is compared, not floor(x + 0.5): that sum rounds
// where it is inexact (0.49999999999999994 + 0.5 is 1.0, and from 2^52 on
// an odd x + 0.5 goes to the even neighbour above).
inline int64_t roundHalfUp(double x) noexcept {
  const double f = std::floor(x);
  return doubleToInt(x - f >= 0.5 ? f + 1.0 : f);
}

// False exactly for -1 < x < 1 (what truncates to 0); NaN and the
// infinities are true.
inline bool floatToBool(double x) noexcept { return !(x > -1.0 && x < 1.0); }

// True for "true" and "T" (read up to the first zero byte); false for every
// other text and for the NULL marker.
bool textToBool(std::string_view text) noexcept;

namespace convert {
// What strtoll reads in base 10 from the start of the text; 0 when it reads
// nothing.
int64_t textToInt(const kvu::kvuStdString& text);
// What strtod reads from the start of the text; 0.0 when it reads nothing.
double textToFloat(const kvu::kvuStdString& text);
kvu::kvuStdString intToText(int64_t x);
// The shortest text with a point: 1., 2.5, 1e+05., -nan.
kvu::kvuStdString floatToText(double x);
inline kvu::kvuStdString boolToText(bool x) { return kvu::kvuStdString(x ? "true" : "false"); }
}  // namespace convert

}  // namespace FENU_Libraries
