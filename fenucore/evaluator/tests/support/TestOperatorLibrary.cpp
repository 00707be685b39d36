/*
 * Builds a small library from four Core functions: Int addition, subtraction and less-than, and
 * the conditional. createTestOperatorLibrary passes registerOperators to createLibrary, and that
 * function ties each name to its Core implementation, type and help text.
 */
#include "fenucore/evaluator/tests/support/TestOperatorLibrary.h"

#include "fenucore/libraries/core/Conditionals.h"
#include "fenucore/libraries/core/Operators.h"

namespace fenu_test {

namespace {

class TestOperatorLibrary final : public FENU_Evaluator::LowLevelLibrary {
 public:
  const char* name() const override { return "Test Operator Library"; }
};

void registerOperators(FENU_Evaluator::LowLevelLibrary& library) {
  // Static, so each signature is parsed once, on the first call, and reused for later libraries.
  static const FENU_DataTypes::DataType kIntOperator = FENU_Evaluator::typeFromSignature("( Int * Int -> Int )");
  static const FENU_DataTypes::DataType kIntComparison = FENU_Evaluator::typeFromSignature("( Int * Int -> Bool )");
  // The same type variable stands in three places, so both branches and the result share one type.
  static const FENU_DataTypes::DataType kConditional = FENU_Evaluator::typeFromSignature("( Bool * '1 * '1 -> '1 )");
  library.registerFunction<FENU_Libraries::sopIntAdd>("__operator_bin_+", kIntOperator, "a + b");
  library.registerFunction<FENU_Libraries::sopIntSub>("__operator_bin_-", kIntOperator, "a - b");
  library.registerFunction<FENU_Libraries::sopIntLT>("__operator_bin_<", kIntComparison, "a < b");
  library.registerFunction<FENU_Libraries::sopSystemIF>("__sopSystemIF", kConditional, "if c then a else b");
}

}  // namespace

FENU_Evaluator::LowLevelLibrary* createTestOperatorLibrary() {
  return FENU_Evaluator::createLibrary<TestOperatorLibrary>(registerOperators);
}

}  // namespace fenu_test
