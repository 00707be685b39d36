#pragma once

// The math functions: elementary functions of Floats, abs and sgn, roundTo,
// between and random. Outside a function's domain the result is what IEEE
// arithmetic gives; none raises an error of its own.
#include <cmath>
#include <cstdint>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/libraries/core/MathKernels.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvCell;

template <class D, double (*F)(double)>
class sopFloatFunction : public sopUnaryFloat<D> {
 public:
  static double compute(EvCell* a) { return F(a[0].asFloat()); }
};


class sopFloatSqrt final : public sopFloatFunction<sopFloatSqrt, mathOp::sqrt> {};
class sopFloatExp final : public sopFloatFunction<sopFloatExp, mathOp::exp> {};
class sopFloatLn final : public sopFloatFunction<sopFloatLn, mathOp::ln> {};
class sopFloatLog final : public sopFloatFunction<sopFloatLog, mathOp::log10> {};
class sopFloatLog2 final : public sopFloatFunction<sopFloatLog2, mathOp::log2> {};
class sopFloatSin final : public sopFloatFunction<sopFloatSin, mathOp::sin> {};
class sopFloatCos final : public sopFloatFunction<sopFloatCos, mathOp::cos> {};
class sopFloatTg final : public sopFloatFunction<sopFloatTg, mathOp::tan> {};
class sopFloatAsin final : public sopFloatFunction<sopFloatAsin, mathOp::asin> {};
class sopFloatAcos final : public sopFloatFunction<sopFloatAcos, mathOp::acos> {};
class sopFloatAtg final : public sopFloatFunction<sopFloatAtg, mathOp::atan> {};
// The sign bit cleared: abs(-0.0) is 0.0.
class sopFloatAbs final : public sopFloatFunction<sopFloatAbs, mathOp::abs> {};
// 1.0, -1.0, or 0.0 for 0.0, -0.0 and NaN; a Float in every operation.
class sopFloatSign final : public sopFloatFunction<sopFloatSign, mathOp::sign> {};

// atan2(y, x): the angle of the point (x, y), from -pi to pi.
class sopFloatAtg2 final : public sopBinaryFloat<sopFloatAtg2> {
 public:
  static double compute(EvCell* a) {
    const double y = a[0].asFloat();
    const double x = a[1].asFloat();
    return mathOp::atan2(y, x);
  }
};

class sopFloatRoundTo final : public sopBinaryFloat<sopFloatRoundTo> {
 public:
  static double compute(EvCell* a) {
    const double x = a[0].asFloat();
    const double s = a[1].asFloat();
    return mathOp::roundTo(x, s);
  }
};

class sopIntAbs final : public sopUnaryInt<sopIntAbs> {
 public:
  static int64_t compute(EvCell* a) {
    return mathOp::intAbs(a[0].asInt());
  }
};

class sopIntSign final : public sopUnaryInt<sopIntSign> {
 public:
  static int64_t compute(EvCell* a) {
    return mathOp::intSign(a[0].asInt());
  }
};

class sopIntRandom final : public sopUnaryInt<sopIntRandom> {
 public:
  static constexpr bool kRequestDependent = true;
  static int64_t compute(EvCell* a) { return randomBelow(a[0].asInt()); }
};

// x, a and b evaluated in order; true when a <= x <= b.
template <class D, class T>
class sopBetween : public TypedBuiltin<D, BuiltinOperatorCell<3, 0>, BoolResult> {
 public:
  static bool compute(EvCell* a) {
    const T x = read(a[0]);
    const T low = read(a[1]);
    const T high = read(a[2]);
    return low <= x && x <= high;
  }

 private:
  static T read(EvCell& cell) {
    if constexpr (std::is_same_v<T, double>)
      return cell.asFloat();
    else
      return cell.asInt();
  }
};

class sopFloatBetween final : public sopBetween<sopFloatBetween, double> {};
class sopIntBetween final : public sopBetween<sopIntBetween, int64_t> {};

}  // namespace FENU_Libraries
