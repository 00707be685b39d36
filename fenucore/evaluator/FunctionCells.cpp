#include "fenucore/evaluator/FunctionCells.h"

#include <stdexcept>

#include "fenucore/evaluator/FunctionCellDefinitions.h"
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
  static const FENU_DataTypes::DataType metaType(FENU_DataTypes::PrimeDataTypeInstance(FENU_DataTypes::tcMetaType));
  out = metaType;
}

void refuseCopyOfGraphCell() { throw std::runtime_error("Not sure if we should ever be here..."); }

}  // namespace detail

}  // namespace FENU_Evaluator
