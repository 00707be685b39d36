/*
 * Enters the math built-ins into the library, tying each name, type and help text to a cell class
 * of the header. A function with one signature takes a single registerFunction call. abs, sgn and
 * between are declared once with a general type and the help text, then get a Float and an Int
 * implementation under the same name.
 */
#include "fenucore/libraries/core/MathFunctions.h"

#include "fenucore/libraries/TypeConstants.h"
#include "fenucore/libraries/core/CoreSystemLibrary.h"

namespace FENU_Libraries {

void CoreSystemLibrary::registerMathFunctions(FENU_Evaluator::LowLevelLibrary& library) {
  using FENU_DataTypes::DataType;
  const TypeConstants& t = typeConstants();
  static const DataType floatBetween = FENU_Evaluator::typeFromSignature("( Float * Float * Float -> Bool )");
  static const DataType intBetween = FENU_Evaluator::typeFromSignature("( Int * Int * Int -> Bool )");
  // The shared '1 makes the value and both bounds one numeric type.
  static const DataType numericBetween =
      FENU_Evaluator::typeFromSignature("( Numeric['1] * Numeric['1] * Numeric['1] -> Bool )");

  library.registerFunction<sopFloatSqrt>("sqrt", t.floatToFloat, "Square root.");
  library.registerFunction<sopFloatExp>("exp", t.floatToFloat, "Exponential function.");
  library.registerFunction<sopFloatLn>("ln", t.floatToFloat, "Natural logarithm.");
  library.registerFunction<sopFloatLog>("log", t.floatToFloat, "Logarithm to the base 10.");
  library.registerFunction<sopFloatLog2>("log2", t.floatToFloat, "Logarithm to the base 2.");
  library.registerFunction<sopFloatSin>("sin", t.floatToFloat, "Sine function.");
  library.registerFunction<sopFloatCos>("cos", t.floatToFloat, "Cosine function.");
  library.registerFunction<sopFloatTg>("tan", t.floatToFloat, "Tangent function.");
  library.registerFunction<sopFloatAsin>("asin", t.floatToFloat, "Inverse sine function.");
  library.registerFunction<sopFloatAcos>("acos", t.floatToFloat, "Inverse cosine function.");
  library.registerFunction<sopFloatAtg>("atan", t.floatToFloat, "Inverse tangent function.");
  library.registerFunction<sopFloatAtg2>("atan2", t.floatFloatToFloat,
                                         "Inverse tangent function:\n  atan2(y,x) = atan(y/x)");

  library.declareFunction("abs", t.numericToNumeric, "Absolute value.");
  // The implementations pass a null description, as the declaration above carries the text for
  // both.
  library.addFunction<sopFloatAbs>("abs", t.floatToFloat, nullptr, true);
  library.addFunction<sopIntAbs>("abs", t.intToInt, nullptr, true);

  // Each implementation keeps its argument's type: -2.5 gives the Float -1.0, -7 the Int -1.
  library.declareFunction("sgn", t.numericToNumeric, "Returns sign(x) = x/abs(x) or zero if x is zero.");
  library.addFunction<sopFloatSign>("sgn", t.floatToFloat, nullptr, true);
  library.addFunction<sopIntSign>("sgn", t.intToInt, nullptr, true);

  library.registerFunction<sopIntRandom>("random", t.intToInt,
                                         "Returns a random integer from 0 to N-1:\n  random(N), 0 when N < 2");
  // For the example, 123.456789 / 0.01 + 0.5 is about 12346.18, its floor 12346, and times 0.01
  // that is 123.46. Halves go up, also below zero: roundTo(-2.5, 1.0) is floor(-2.0), so -2.0.
  library.registerFunction<sopFloatRoundTo>(
      "roundTo", t.floatFloatToFloat,
      "Rounds a float value; 2nd arg. defines a lowest significant digit.\n  roundTo( 123.456789, 0.01 ) = 123.46");

  // Both bounds are included: between(3, 3, 5) is true. They are not reordered, so between(4, 5,
  // 3) is false.
  library.declareFunction("between", numericBetween,
                          "Checks whether the 1st arg. lies between 2nd and 3rd arguments.\n"
                          "  x.between(a,b) == x >= a and x <= b");
  library.addFunction<sopFloatBetween>("between", floatBetween, nullptr, true);
  library.addFunction<sopIntBetween>("between", intBetween, nullptr, true);
}

}  // namespace FENU_Libraries
