/*
 * Ties each meta function's class to the name and type it is registered under. create builds the
 * library and passes a callback that runs registerFunctions on it, which parses the signatures and
 * shares them between functions of the same shape.
 */
#include "fenucore/libraries/meta/MetaLibrary.h"

#include "fenucore/libraries/LibraryClasses.h"
#include "fenucore/libraries/meta/MetaFunctions.h"

namespace FENU_Libraries {

const char* MetaLibrary::name() const { return libraryDisplayName(LibraryClass::Meta); }

FENU_Evaluator::LowLevelLibrary* MetaLibrary::create() {
  return FENU_Evaluator::createLibrary<MetaLibrary>([](MetaLibrary& library) { registerFunctions(library); });
}

void MetaLibrary::registerFunctions(FENU_Evaluator::LowLevelLibrary& library) {
  using FENU_DataTypes::DataType;
  // Function-local statics, so each signature is parsed on the first call and reused by later
  // ones.
  static const DataType toString = FENU_Evaluator::typeFromSignature("( '1 -> String )");
  // The order must match what compute reads: a[0] the interval, a[1] the timeout, a[2] the
  // condition.
  static const DataType waitType = FENU_Evaluator::typeFromSignature("( Int * Int * ( -> Bool ) -> Bool )");
  static const DataType toInt = FENU_Evaluator::typeFromSignature("( '1 -> Int )");
  // The Int is the index that metaArg::produce takes from its second argument cell.
  static const DataType argType = FENU_Evaluator::typeFromSignature("( '1 * Int -> MetaType )");
  static const DataType toMeta = FENU_Evaluator::typeFromSignature("( '1 -> MetaType )");
  const char* const undescribed = "??? TODO: describe";

  library.registerFunction<metaGetSource>("metaGetSource", toString, "Get generic source code for given expression.");
  library.registerFunction<metaGetTypeName>("metaGetTypeName", toString, "Get typename of the given expression.");
  library.registerFunction<metaWaitUntil>("metaWaitUntil", waitType, undescribed);
  library.registerFunction<metaName>("metaName", toString, undescribed);
  library.registerFunction<metaArgCount>("metaArgCount", toInt, undescribed);
  library.registerFunction<metaArg>("metaArg", argType, undescribed);
  library.registerFunction<metaDefinition>("metaDefinition", toMeta, undescribed);
  library.registerFunction<metaEvalArg>("metaEvalArg", toMeta, undescribed);
}

}  // namespace FENU_Libraries
