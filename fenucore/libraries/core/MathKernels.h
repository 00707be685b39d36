#pragma once

// The math built-ins as plain functions, which the built-in cells and the
// JIT runtime both run.
#include <cmath>
#include <cstdint>

namespace FENU_Libraries {

namespace mathOp {
inline double sqrt(double x) { return std::sqrt(x); }
inline double exp(double x) { return std::exp(x); }
inline double ln(double x) { return std::log(x); }
inline double log10(double x) { return std::log10(x); }
inline double log2(double x) { return std::log2(x); }
inline double sin(double x) { return std::sin(x); }
inline double cos(double x) { return std::cos(x); }
inline double tan(double x) { return std::tan(x); }
inline double asin(double x) { return std::asin(x); }
inline double acos(double x) { return std::acos(x); }
inline double atan(double x) { return std::atan(x); }
inline double abs(double x) { return std::fabs(x); }
inline double sign(double x) { return x > 0.0 ? 1.0 : x < 0.0 ? -1.0 : 0.0; }
inline double atan2(double y, double x) { return std::atan2(y, x); }
// floor(x / s + 0.5) * s; a step not above 0 is 1.0 (NaN stays NaN).
inline double roundTo(double x, double s) {
  if (s <= 0.0) s = 1.0;
  return std::floor(x / s + 0.5) * s;
}
// The smallest Int is its own absolute value.
inline int64_t intAbs(int64_t x) noexcept { return x < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(x)) : x; }
inline int64_t intSign(int64_t x) noexcept { return (x > 0) - (x < 0); }
}  // namespace mathOp

// A draw of the process-wide random source scaled to [0, n - 1] in single
// precision, n being the low 32 bits of N; 0 without a draw when N <= 1.
int64_t randomBelow(int64_t n);

}  // namespace FENU_Libraries
