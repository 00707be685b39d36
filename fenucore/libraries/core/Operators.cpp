/*
 * Ties the operators of the language to their built-in cells and supplies two helpers that work on
 * cells. compareValues orders two operands by their complete values. PlainIntOperator::recognise
 * inspects a function's body and, when it is a single Int operator over arguments and literals,
 * leaves the plain C++ function and a description of both operands in the object.
 * registerOperators enters the names, types and help texts, with one implementation per operand
 * type where an operator is overloaded.
 */
#include "fenucore/libraries/core/Operators.h"

#include <cmath>

#include "fenucore/libraries/TypeConstants.h"
#include "fenucore/libraries/core/Conditionals.h"
#include "fenucore/libraries/core/CoreSystemLibrary.h"

namespace FENU_Libraries {

// Evaluates a before b, so their effects happen in that order, and returns what compare gives for
// the two values. The TakenCells own both, so the first is released even if evaluating the second
// throws.
int64_t compareValues(EvCell& a, EvCell& b) {
  TakenCell first(a.evaluateToNew());
  TakenCell second(b.evaluateToNew());
  return (*first).compare(*second);
}

namespace {

// Pairs the identity of an operator's cell class with the plain function that computes it.
struct IntOperatorClass {
  uintptr_t identity;
  int64_t (*operation)(int64_t, int64_t);
};

// C has to offer operation as a static function of two Ints that returns an Int; otherwise the
// table below does not compile.
template <class C>
IntOperatorClass intOperatorClass() {
  return {FENU_Evaluator::classIdentityOf<C>(), C::operation};
}

}  // namespace

// True only for a body that is one of the listed operators with both operands either an argument
// from 1 to arity or an Int literal. For a body that multiplies argument 1 by 10, operation_
// becomes that of sopIntMul, argument_ is {1, 0} and literal_[1] is 10. After false the fields may
// be partly written, for instance when only the second operand is refused, so they may be used
// only after true.
bool PlainIntOperator::recognise(EvCell& fn, unsigned arity) {
  using FENU_Evaluator::classIdentityOf;
  EvCell* body = FENU_Evaluator::referencedFunction(fn);
  if (body == nullptr) return false;
  // Made on each call, a few stores: as a function-local static its first
  // use is guarded, and the workers that start a parallel fold's chunks
  // together would sleep on that guard.
  const IntOperatorClass classes[] = {
      intOperatorClass<sopIntAdd>(),       intOperatorClass<sopIntSub>(),       intOperatorClass<sopIntMul>(),
      intOperatorClass<sopIntDiv>(),       intOperatorClass<sopIntMod>(),       intOperatorClass<sopIntModPlus>(),
      intOperatorClass<sopIntPow>(),       intOperatorClass<sopIntAnd>(),       intOperatorClass<sopIntOr>(),
      intOperatorClass<sopIntShiftLeft>(), intOperatorClass<sopIntShiftRight>()};
  const uintptr_t kind = body->classIdentity();
  // Cleared first, so that an operation found by an earlier call cannot pass the check after the
  // loop.
  operation_ = nullptr;
  for (const IntOperatorClass& c : classes)
    if (c.identity == kind) operation_ = c.operation;
  if (operation_ == nullptr) return false;
  // The cast relies on the match just made: every class in the table has to be a
  // BuiltinOperatorCell<2, 0>. It must not move above the check.
  EvCell* operands = static_cast<BuiltinOperatorCell<2, 0>&>(*body).arguments();
  for (unsigned j = 0; j < 2; ++j) {
    EvCell& a = operands[j];
    if (a.classIdentity() == classIdentityOf<FENU_Evaluator::EvArgumentCell>(uint64_t{0})) {
      const int16_t index = static_cast<FENU_Evaluator::EvArgumentCell&>(a).index();
      // Arguments count from 1. With arity 2 the indexes 1 and 2 pass and 3 is refused; the test
      // for less than 1 comes first, so the conversion to unsigned sees only positive values.
      if (index < 1 || static_cast<unsigned>(index) > arity) return false;
      argument_[j] = static_cast<unsigned>(index);
    } else if (a.classIdentity() == classIdentityOf<FENU_Evaluator::EvIntegerCell>(int64_t{0})) {
      // 0 is never a valid argument number, so it marks the operand as a literal; literal_[j] has
      // a meaning only in that case.
      argument_[j] = 0;
      literal_[j] = a.payloadInt();
    } else {
      // Any other operand, such as a nested expression, would need the evaluator, so the whole
      // body is refused.
      return false;
    }
  }
  return true;
}

// An operator's name is a prefix, __operator_un_pre_ or __operator_bin_, followed by its symbol.
// The prefix keeps unary and binary minus apart. For an overloaded operator the name in
// declareFunction and in each addFunction has to be the same.
void CoreSystemLibrary::registerOperators(FENU_Evaluator::LowLevelLibrary& library) {
  using FENU_DataTypes::DataType;
  const TypeConstants& t = typeConstants();
  static const DataType intIntToBool = FENU_Evaluator::typeFromSignature("( Int * Int -> Bool )");
  static const DataType floatFloatToBool = FENU_Evaluator::typeFromSignature("( Float * Float -> Bool )");
  static const DataType stringStringToBool = FENU_Evaluator::typeFromSignature("( String * String -> Bool )");
  // Both operands share '1, so equality is typed only between values of one type.
  static const DataType anyAnyToBool = FENU_Evaluator::typeFromSignature("( '1 * '1 -> Bool )");
  static const DataType valueValueToBool = FENU_Evaluator::typeFromSignature("( Value['1] * Value['1] -> Bool )");
  // Both branches share '1, which is also the type of the result.
  static const DataType ifType = FENU_Evaluator::typeFromSignature("( Bool * '1 * '1 -> '1 )");
  // The innermost elements of the second argument have the type of the first argument; the result
  // has the element type of the third, which is independent of it.
  static const DataType switchType = FENU_Evaluator::typeFromSignature("( '1 * List[List['1]] * List['2] -> '2 )");

  library.registerFunction<sopBoolNot>("__operator_un_pre_!", t.boolToBool, "Boolean negation operator.");
  library.registerFunction<sopBoolAnd>("__operator_bin_&&", t.boolBoolToBool, "Boolean conjunction operator.");
  library.registerFunction<sopBoolOr>("__operator_bin_||", t.boolBoolToBool, "Boolean disjunction operator.");

  library.declareFunction("__operator_un_pre_-", t.numericToNumeric, "Unary negation operator.");
  library.addFunction<sopIntNeg>("__operator_un_pre_-", t.intToInt, nullptr, true);
  library.addFunction<sopFloatNeg>("__operator_un_pre_-", t.floatToFloat, nullptr, true);

  library.registerFunction<sopIntComplement>("__operator_un_pre_~", t.intToInt, "Bitwise NOT operator.");
  library.registerFunction<sopIntAnd>("__operator_bin_&", t.intIntToInt, "Bitwise AND operator.");
  library.registerFunction<sopIntOr>("__operator_bin_|", t.intIntToInt, "Bitwise OR operator.");
  library.registerFunction<sopIntShiftLeft>("__operator_bin_<<", t.intIntToInt, "Bitwise left shift operator.");
  library.registerFunction<sopIntShiftRight>("__operator_bin_>>", t.intIntToInt, "Bitwise right shift operator.");

  // Typed over Value where the other arithmetic operators use Numeric, because addition also has a
  // String implementation.
  library.declareFunction("__operator_bin_+", t.valueValueToValue, "Numeric addition operator.");
  library.addFunction<sopIntAdd>("__operator_bin_+", t.intIntToInt, nullptr, true);
  library.addFunction<sopFloatAdd>("__operator_bin_+", t.floatFloatToFloat, nullptr, true);
  library.addFunction<sopStringAdd>("__operator_bin_+", t.stringStringToString, nullptr, true);

  library.declareFunction("__operator_bin_-", t.numericNumericToNumeric, "Numeric subtraction operator.");
  library.addFunction<sopIntSub>("__operator_bin_-", t.intIntToInt, nullptr, true);
  library.addFunction<sopFloatSub>("__operator_bin_-", t.floatFloatToFloat, nullptr, true);

  library.declareFunction("__operator_bin_*", t.numericNumericToNumeric, "Numeric multiplication operator.");
  library.addFunction<sopIntMul>("__operator_bin_*", t.intIntToInt, nullptr, true);
  library.addFunction<sopFloatMul>("__operator_bin_*", t.floatFloatToFloat, nullptr, true);

  library.declareFunction("__operator_bin_/", t.numericNumericToNumeric, "Numeric division operator.");
  library.addFunction<sopIntDiv>("__operator_bin_/", t.intIntToInt, nullptr, true);
  library.addFunction<sopFloatDiv>("__operator_bin_/", t.floatFloatToFloat, nullptr, true);

  // The two operators differ for a negative left operand: intRemainder(-7, 3) is -1, while
  // intModulus(-7, 3) adds 3 to that and gives 2.
  library.registerFunction<sopIntMod>("__operator_bin_%", t.intIntToInt, "Integer remainder operator.");
  library.registerFunction<sopIntModPlus>("__operator_bin_%%", t.intIntToInt,
                                          "Integer modulus operator. Always positive.");

  library.declareFunction("__operator_bin_**", t.numericNumericToNumeric,
                          "Numeric power operator: A ** B = A to the power of B");
  // The operand type decides the result for a negative exponent: intPower(2, -1) is 0,
  // floatPower(2.0, -1.0) is 0.5.
  library.addFunction<sopIntPow>("__operator_bin_**", t.intIntToInt, nullptr, true);
  library.addFunction<sopFloatPow>("__operator_bin_**", t.floatFloatToFloat, nullptr, true);
  // pow shares its cell class with the Float form of ** and has no Int implementation.
  library.registerFunction<sopFloatPow>("pow", t.floatFloatToFloat,
                                        "Power function:\n  pow(A,B) = A ** B = A to the power of B");

  library.declareFunction("__operator_bin_==", anyAnyToBool, "Equal-to operator.");
  library.addFunction<sopIntEq>("__operator_bin_==", intIntToBool, nullptr, true);
  library.addFunction<sopFloatEq>("__operator_bin_==", floatFloatToBool, nullptr, true);
  library.addFunction<sopStringEq>("__operator_bin_==", stringStringToBool, nullptr, true);
  // This implementation has the same general type as the declaration, so it covers the operand
  // types without one of their own; != below is built the same way.
  library.addFunction<sopAnyEq>("__operator_bin_==", anyAnyToBool, nullptr, true);

  library.declareFunction("__operator_bin_!=", anyAnyToBool, "Not-equal-to operator.");
  library.addFunction<sopIntNEq>("__operator_bin_!=", intIntToBool, nullptr, true);
  library.addFunction<sopFloatNEq>("__operator_bin_!=", floatFloatToBool, nullptr, true);
  library.addFunction<sopStringNEq>("__operator_bin_!=", stringStringToBool, nullptr, true);
  library.addFunction<sopAnyNEq>("__operator_bin_!=", anyAnyToBool, nullptr, true);

  // The four order operators have implementations for Int, Float and String only, with no general
  // one as equality has; hence Value['1] in place of a bare '1.
  library.declareFunction("__operator_bin_<", valueValueToBool, "Less-than operator.");
  library.addFunction<sopIntLT>("__operator_bin_<", intIntToBool, nullptr, true);
  library.addFunction<sopFloatLT>("__operator_bin_<", floatFloatToBool, nullptr, true);
  library.addFunction<sopStringLT>("__operator_bin_<", stringStringToBool, nullptr, true);

  library.declareFunction("__operator_bin_<=", valueValueToBool, "Less-than-or-equal-to operator.");
  library.addFunction<sopIntLEq>("__operator_bin_<=", intIntToBool, nullptr, true);
  library.addFunction<sopFloatLEq>("__operator_bin_<=", floatFloatToBool, nullptr, true);
  library.addFunction<sopStringLEq>("__operator_bin_<=", stringStringToBool, nullptr, true);

  library.declareFunction("__operator_bin_>", valueValueToBool, "Greater-than operator.");
  library.addFunction<sopIntGT>("__operator_bin_>", intIntToBool, nullptr, true);
  library.addFunction<sopFloatGT>("__operator_bin_>", floatFloatToBool, nullptr, true);
  library.addFunction<sopStringGT>("__operator_bin_>", stringStringToBool, nullptr, true);

  library.declareFunction("__operator_bin_>=", valueValueToBool, "Greater-than-or-equal-to operator.");
  library.addFunction<sopIntGEq>("__operator_bin_>=", intIntToBool, nullptr, true);
  library.addFunction<sopFloatGEq>("__operator_bin_>=", floatFloatToBool, nullptr, true);
  library.addFunction<sopStringGEq>("__operator_bin_>=", stringStringToBool, nullptr, true);

  // The conditionals are registered under names of their own, outside the operator prefixes, each
  // with a single implementation generic in its type variables.
  library.registerFunction<sopSystemIF>("__sopSystemIF", ifType, "If-then-else operator.");
  library.registerFunction<sopSystemSwitch>("__sopSystemSwitch", switchType, "Switch operator.");
}

}  // namespace FENU_Libraries
