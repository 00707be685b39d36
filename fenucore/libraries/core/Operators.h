#pragma once

// The operators of the language on Bool, Int, Float and String values, and
// general equality on values of any type. Each reads its operands through
// the typed operation of their type, first operand first; only && and ||
// skip the second.
#include <bit>
#include <cstdint>
#include <typeinfo>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/IntArgumentFrame.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/ReferenceCells.h"
#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/libraries/core/IntArithmetic.h"
#include "fenucore/util/Exception.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Libraries {

// The plain operations the operator classes are made of.
namespace intOp {
inline int64_t bitAnd(int64_t x, int64_t y) noexcept { return x & y; }
inline int64_t bitOr(int64_t x, int64_t y) noexcept { return x | y; }
inline bool equal(int64_t x, int64_t y) noexcept { return x == y; }
inline bool notEqual(int64_t x, int64_t y) noexcept { return x != y; }
inline bool less(int64_t x, int64_t y) noexcept { return x < y; }
inline bool greater(int64_t x, int64_t y) noexcept { return x > y; }
inline bool lessOrEqual(int64_t x, int64_t y) noexcept { return x <= y; }
inline bool greaterOrEqual(int64_t x, int64_t y) noexcept { return x >= y; }
}  // namespace intOp
namespace floatOp {
inline double plus(double x, double y) noexcept { return x + y; }
inline double minus(double x, double y) noexcept { return x - y; }
inline double times(double x, double y) noexcept { return x * y; }
inline bool equal(double x, double y) noexcept { return x == y; }
inline bool notEqual(double x, double y) noexcept { return x != y; }
inline bool less(double x, double y) noexcept { return x < y; }
inline bool greater(double x, double y) noexcept { return x > y; }
inline bool lessOrEqual(double x, double y) noexcept { return x <= y; }
inline bool greaterOrEqual(double x, double y) noexcept { return x >= y; }
}  // namespace floatOp
namespace textOp {
inline bool equal(const kvu::kvuStdString& x, const kvu::kvuStdString& y) noexcept { return kvu::stringsEqual(x, y); }
inline bool notEqual(const kvu::kvuStdString& x, const kvu::kvuStdString& y) noexcept {
  return !kvu::stringsEqual(x, y);
}
inline bool less(const kvu::kvuStdString& x, const kvu::kvuStdString& y) noexcept { return compareTexts(x, y) < 0; }
inline bool greater(const kvu::kvuStdString& x, const kvu::kvuStdString& y) noexcept { return compareTexts(x, y) > 0; }
inline bool lessOrEqual(const kvu::kvuStdString& x, const kvu::kvuStdString& y) noexcept {
  return compareTexts(x, y) <= 0;
}
inline bool greaterOrEqual(const kvu::kvuStdString& x, const kvu::kvuStdString& y) noexcept {
  return compareTexts(x, y) >= 0;
}
}  // namespace textOp

using FENU_Evaluator::EvCell;

// --- Bool ---
class sopBoolNot final : public sopUnaryBool<sopBoolNot> {
 public:
  static bool compute(EvCell* a) { return !a[0].asBool(); }
};
class sopBoolAnd final : public sopBinaryBool<sopBoolAnd> {
 public:
  static bool compute(EvCell* a) { return a[0].asBool() && a[1].asBool(); }
};
class sopBoolOr final : public sopBinaryBool<sopBoolOr> {
 public:
  static bool compute(EvCell* a) { return a[0].asBool() || a[1].asBool(); }
};

// --- Int ---
template <class D, int64_t (*Op)(int64_t) noexcept>
class sopIntUnary : public sopUnaryInt<D> {
 public:
  static int64_t compute(EvCell* a) { return Op(a[0].asInt()); }
};
inline int64_t intComplement(int64_t a) noexcept { return ~a; }

class sopIntNeg final : public sopIntUnary<sopIntNeg, wrappingNeg> {};
class sopIntComplement final : public sopIntUnary<sopIntComplement, intComplement> {};

// An Int operand read in place: an argument of the running frame or an Int
// literal, the commonest operands, as their asInt reads them. False for any
// other cell (and outside an evaluation, where asInt says why).
[[gnu::always_inline]] inline bool intInPlace(EvCell& a, int64_t& value) {
  const uintptr_t kind = a.classIdentity();
  if (kind == FENU_Evaluator::classIdentityOf<FENU_Evaluator::EvArgumentCell>(uint64_t{0})) {
    FENU_Evaluator::EvaluationState* state = FENU_Evaluator::tlsCurrentEvaluationState;
    if (state == nullptr) [[unlikely]] return false;
    const auto& argument = static_cast<const FENU_Evaluator::EvArgumentCell&>(a);
    value = state->argument(static_cast<std::size_t>(argument.index())).payloadInt();
    return true;
  }
  if (kind == FENU_Evaluator::classIdentityOf<FENU_Evaluator::EvIntegerCell>(int64_t{0})) {
    value = a.payloadInt();
    return true;
  }
  return false;
}

inline int64_t intOperand(EvCell& a) {
  int64_t value;
  return intInPlace(a, value) ? value : a.asInt();
}

// The operands read in order into x and y, then Op(x, y). Two operands read
// in place are computed inline in each typed operation, which then calls
// nothing; any other operand takes the out-of-line path (re-reading an
// in-place operand there has no effect).
template <class D, class Base, auto Op>
class sopIntOperands : public Base {
 public:
  // The operation on two Ints, as compute applies it.
  static constexpr auto operation = Op;

  [[gnu::always_inline]] static auto compute(EvCell* a) {
    int64_t x, y;
    if (intInPlace(a[0], x) && intInPlace(a[1], y)) [[likely]]
      return Op(x, y);
    return computeThroughCells(a);
  }

 private:
  [[gnu::noinline]] static auto computeThroughCells(EvCell* a) {
    const int64_t x = intOperand(a[0]);
    const int64_t y = intOperand(a[1]);
    return Op(x, y);
  }
};
template <class D, auto Op>
using sopIntArithmetic = sopIntOperands<D, sopBinaryInt<D>, Op>;
template <class D, auto Op>
using sopIntComparison = sopIntOperands<D, sopBinaryBool<D>, Op>;

class sopIntAdd final : public sopIntArithmetic<sopIntAdd, wrappingAdd> {};
class sopIntSub final : public sopIntArithmetic<sopIntSub, wrappingSub> {};
class sopIntMul final : public sopIntArithmetic<sopIntMul, wrappingMul> {};
class sopIntDiv final : public sopIntArithmetic<sopIntDiv, intDivide> {};
class sopIntMod final : public sopIntArithmetic<sopIntMod, intRemainder> {};
class sopIntModPlus final : public sopIntArithmetic<sopIntModPlus, intModulus> {};
class sopIntPow final : public sopIntArithmetic<sopIntPow, intPower> {};
class sopIntAnd final : public sopIntArithmetic<sopIntAnd, intOp::bitAnd> {};
class sopIntOr final : public sopIntArithmetic<sopIntOr, intOp::bitOr> {};
class sopIntShiftLeft final : public sopIntArithmetic<sopIntShiftLeft, intShiftLeft> {};
class sopIntShiftRight final : public sopIntArithmetic<sopIntShiftRight, intShiftRight> {};

// A function value whose body is one Int operator over the function's own
// arguments and Int literals (\s, i: s + i; \x: x * 2). A loop that applies
// such a function again and again computes the operation on its Ints
// itself: no frame, no cell evaluated, the same result and the same errors
// (the operation is the one the operator's cell computes).
class PlainIntOperator {
 public:
  // True, and ready to compute, when fn is a reference to such a function
  // whose arguments are among the first arity; false for any other value.
  bool recognise(EvCell& fn, unsigned arity);

  // The operator on the function's arguments first and second.
  int64_t operator()(int64_t first, int64_t second) const {
    return operation_(operand(0, first, second), operand(1, first, second));
  }

 private:
  int64_t operand(unsigned j, int64_t first, int64_t second) const noexcept {
    return argument_[j] == 1 ? first : argument_[j] == 2 ? second : literal_[j];
  }

  int64_t (*operation_)(int64_t, int64_t) = nullptr;
  unsigned argument_[2] = {};  // an operand's argument (from 1), 0 for a literal
  int64_t literal_[2] = {};
};

class sopIntEq final : public sopIntComparison<sopIntEq, intOp::equal> {};
class sopIntNEq final : public sopIntComparison<sopIntNEq, intOp::notEqual> {};
class sopIntLT final : public sopIntComparison<sopIntLT, intOp::less> {};
class sopIntGT final : public sopIntComparison<sopIntGT, intOp::greater> {};
class sopIntLEq final : public sopIntComparison<sopIntLEq, intOp::lessOrEqual> {};
class sopIntGEq final : public sopIntComparison<sopIntGEq, intOp::greaterOrEqual> {};

// --- Float ---
class sopFloatNeg final : public sopUnaryFloat<sopFloatNeg> {
 public:
  static double compute(EvCell* a) { return -a[0].asFloat(); }
};

template <class D, class Base, auto Op>
class sopFloatOperands : public Base {
 public:
  static auto compute(EvCell* a) {
    const double x = a[0].asFloat();
    const double y = a[1].asFloat();
    return Op(x, y);
  }
};
template <class D, auto Op>
using sopFloatArithmetic = sopFloatOperands<D, sopBinaryFloat<D>, Op>;
template <class D, auto Op>
using sopFloatComparison = sopFloatOperands<D, sopBinaryBool<D>, Op>;

class sopFloatAdd final : public sopFloatArithmetic<sopFloatAdd, floatOp::plus> {};
class sopFloatSub final : public sopFloatArithmetic<sopFloatSub, floatOp::minus> {};
class sopFloatMul final : public sopFloatArithmetic<sopFloatMul, floatOp::times> {};
class sopFloatDiv final : public sopFloatArithmetic<sopFloatDiv, floatDivide> {};
class sopFloatPow final : public sopFloatArithmetic<sopFloatPow, floatPower> {};

class sopFloatEq final : public sopFloatComparison<sopFloatEq, floatOp::equal> {};
class sopFloatNEq final : public sopFloatComparison<sopFloatNEq, floatOp::notEqual> {};
class sopFloatLT final : public sopFloatComparison<sopFloatLT, floatOp::less> {};
class sopFloatGT final : public sopFloatComparison<sopFloatGT, floatOp::greater> {};
class sopFloatLEq final : public sopFloatComparison<sopFloatLEq, floatOp::lessOrEqual> {};
class sopFloatGEq final : public sopFloatComparison<sopFloatGEq, floatOp::greaterOrEqual> {};

// --- String ---
// The first operand's text is written straight into the result; a NULL
// marker on the right adds "Null", on the left its own ten bytes. A string
// cell on the right (a literal, mostly) is read in place, not copied first.
class sopStringAdd final : public sopBinaryString<sopStringAdd> {
 public:
  static void compute(EvCell* a, kvu::kvuStdString& out) {
    a[0].asString(out);
    if (typeid(a[1]) == typeid(FENU_Evaluator::EvStringCell)) {
      out.appendValueText(static_cast<FENU_Evaluator::EvStringCell&>(a[1]).text());
      return;
    }
    kvu::kvuStdString second;
    a[1].asString(second);
    out += second;
  }
};

template <class D, auto Op>
class sopStringComparison : public sopBinaryBool<D> {
 public:
  static bool compute(EvCell* a) {
    kvu::kvuStdString x, y;
    a[0].asString(x);
    a[1].asString(y);
    return Op(x, y);
  }
};

class sopStringEq final : public sopStringComparison<sopStringEq, textOp::equal> {};
class sopStringNEq final : public sopStringComparison<sopStringNEq, textOp::notEqual> {};
class sopStringLT final : public sopStringComparison<sopStringLT, textOp::less> {};
class sopStringGT final : public sopStringComparison<sopStringGT, textOp::greater> {};
class sopStringLEq final : public sopStringComparison<sopStringLEq, textOp::lessOrEqual> {};
class sopStringGEq final : public sopStringComparison<sopStringGEq, textOp::greaterOrEqual> {};

// --- any type ---
// Both operands evaluated to new cells and compared by the value cells'
// compare (their classes first, then their values); 0 means equal.
int64_t compareValues(EvCell& a, EvCell& b);

class sopAnyEq final : public sopBinaryBool<sopAnyEq> {
 public:
  static bool compute(EvCell* a) { return compareValues(a[0], a[1]) == 0; }
};
class sopAnyNEq final : public sopBinaryBool<sopAnyNEq> {
 public:
  static bool compute(EvCell* a) { return compareValues(a[0], a[1]) != 0; }
};

}  // namespace FENU_Libraries
