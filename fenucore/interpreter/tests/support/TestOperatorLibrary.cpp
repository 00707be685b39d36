#include "fenucore/interpreter/tests/support/TestOperatorLibrary.h"

#include <string>

namespace fenu_test {

FENU_Evaluator::LowLevelLibrary* createTestOperatorLibrary() {
  return FENU_Evaluator::createLibrary<TestOperatorLibrary>([](TestOperatorLibrary& library) {
    static const FENU_DataTypes::DataType arithmetic = FENU_Evaluator::typeFromSignature("( Int * Int -> Int )");
    static const FENU_DataTypes::DataType comparison = FENU_Evaluator::typeFromSignature("( Int * Int -> Bool )");
    static const FENU_DataTypes::DataType conditional = FENU_Evaluator::typeFromSignature("( Bool * '1 * '1 -> '1 )");
    for (const char* op : {"+", "-", "*"})
      library.declareFunction(kvu::kvuStdString(std::string("__operator_bin_") + op), arithmetic, "Int arithmetic.");
    for (const char* op : {"<", "=="})
      library.declareFunction(kvu::kvuStdString(std::string("__operator_bin_") + op), comparison, "Int comparison.");
    library.declareFunction("__sopSystemIF", conditional, "if then else.");
  });
}

FENU_Evaluator::LowLevelLibrary* createTestExtrasLibrary() {
  return FENU_Evaluator::createLibrary<TestExtrasLibrary>([](TestExtrasLibrary& library) {
    static const FENU_DataTypes::DataType type = FENU_Evaluator::typeFromSignature("( Int -> Int )");
    library.declareFunction("testExtra", type, "An extra.");
  });
}

}  // namespace fenu_test
