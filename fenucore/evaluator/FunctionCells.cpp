/*
 * Holds the steps of the function cells that depend on neither arity nor stack policy: finding a
 * call's result type, giving the metatype, the refusals that throw, and a debug check of open
 * positions. They take plain cells and numbers, so one copy can serve every template instance.
 */
#include "fenucore/evaluator/FunctionCells.h"

#include <cassert>
#include <stdexcept>

#include "fenucore/evaluator/FunctionCellDefinitions.h"
#include "fenucore/evaluator/ReferenceCells.h"
#include "fenucore/util/Exception.h"
#include "fenucore/types/DataType.h"
#include "fenucore/types/SimpleTypes.h"
#include "fenucore/types/TypeCode.h"

namespace FENU_Evaluator {

bool getFunctionCellDataType(ProgramMetaData::Imp* metaData, EvCell& body, FENU_DataTypes::DataType& out) {
  if (metaData != nullptr) {
    FENU_DataTypes::DataType functionType;
    if (metaData->originDataType(body, functionType)) {
      out = functionType->GetArgumentType(0);
      return true;
    }
  }
  out = FENU_DataTypes::UndefinedDataType;
  return false;
}

namespace detail {

void assignMetaType(FENU_DataTypes::DataType& out) {
  // Built on the first call, not at program start; later calls only assign from it.
  static const FENU_DataTypes::DataType metaType(FENU_DataTypes::PrimeDataTypeInstance(FENU_DataTypes::tcMetaType));
  out = metaType;
}

void refuseTypedFunctionValue(int subCode) {
  // No message is registered under 9: the text is given here.
  throw kvu::Exception("Typed function reference evaluation!", kvu::Exception::codeSuffix(9, subCode), 9, subCode);
}

#ifndef NDEBUG
void checkOpenPositions(const EvCell* held, unsigned count) {
  // Positions count from 1 in the frame running now: with two arguments, 1 and 2 pass while 0 and
  // 3 stop.
  const uint32_t frameArguments = currentEvaluationState().currentArgumentCount();
  for (unsigned i = 0; i < count; ++i)
    if (const auto* open = dynamic_cast<const EvCurriedArgumentCell*>(&held[i]))
      assert(open->index() >= 1 && static_cast<uint32_t>(open->index()) <= frameArguments);
}
#endif

void refuseCopyOfGraphCell() { throw std::runtime_error("Not sure if we should ever be here..."); }

}  // namespace detail

}  // namespace FENU_Evaluator
