#pragma once

// The arithmetic of the Int and Float operators and the order of texts, as
// plain functions: the operator built-ins and the JIT runtime both run these
// (the runtime's header closure holds no evaluator code).
#include <cstdint>

#include "fenucore/util/kvuStdString.h"

namespace FENU_Libraries {

// Int arithmetic wraps: it is done on the unsigned images.
inline int64_t wrappingAdd(int64_t a, int64_t b) noexcept {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t wrappingSub(int64_t a, int64_t b) noexcept {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline int64_t wrappingMul(int64_t a, int64_t b) noexcept {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
inline int64_t wrappingNeg(int64_t a) noexcept { return static_cast<int64_t>(0 - static_cast<uint64_t>(a)); }

[[noreturn]] void throwDivisionByZero();

// Truncating division; the smallest Int divided by -1 is the smallest Int
// (the quotient does not fit; dividing would trap).
inline int64_t intDivide(int64_t a, int64_t b) {
  if (b == 0) throwDivisionByZero();
  if (b == -1) return wrappingNeg(a);
  return a / b;
}
// The remainder with the sign of a; anything modulo -1 is 0.
inline int64_t intRemainder(int64_t a, int64_t b) {
  if (b == 0) throwDivisionByZero();
  if (b == -1) return 0;
  return a % b;
}
// From 0 to abs(b) - 1 (for the smallest b: a modulo 2^63).
inline int64_t intModulus(int64_t a, int64_t b) {
  if (b == 0) throwDivisionByZero();
  const int64_t m = b < 0 ? wrappingNeg(b) : b;
  const int64_t r = a % m;  // m is positive or the smallest Int, never -1
  return r < 0 ? wrappingAdd(r, m) : r;
}
// Left by the low six bits of a positive count, right (arithmetic) by those
// of a negative one.
inline int64_t intShiftLeft(int64_t a, int64_t c) noexcept {
  if (c > 0) return static_cast<int64_t>(static_cast<uint64_t>(a) << (static_cast<uint64_t>(c) & 63));
  if (c < 0) return a >> ((0 - static_cast<uint64_t>(c)) & 63);
  return a;
}
inline int64_t intShiftRight(int64_t a, int64_t c) noexcept {
  if (c > 0) return a >> (static_cast<uint64_t>(c) & 63);
  if (c < 0) return static_cast<int64_t>(static_cast<uint64_t>(a) << ((0 - static_cast<uint64_t>(c)) & 63));
  return a;
}
// Square and multiply with wrapping products; 1 to any power is 1, any
// other base to a negative power 0.
inline int64_t intPower(int64_t x, int64_t n) noexcept {
  if (x == 1) return 1;
  if (n < 0) return 0;
  uint64_t r = 1, base = static_cast<uint64_t>(x);
  for (uint64_t e = static_cast<uint64_t>(n); e != 0; e >>= 1) {
    if (e & 1) r *= base;
    base *= base;
  }
  return static_cast<int64_t>(r);
}
// Byte-wise order of two texts as unsigned bytes, shorter first on an equal
// prefix: negative, zero or positive.
inline int compareTexts(const kvu::kvuStdString& a, const kvu::kvuStdString& b) noexcept {
  return a.view().compare(b.view());
}

// Raises "Division by zero!" when y is 0.0. Inline, so that a Float loop
// pays a compare, not a call, per division.
inline double floatDivide(double x, double y) {
  if (y == 0.0) [[unlikely]]
    throwDivisionByZero();
  return x / y;
}
double floatPower(double x, double y) noexcept;

}  // namespace FENU_Libraries
