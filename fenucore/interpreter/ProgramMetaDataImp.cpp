/*
 * Finds the data type recorded for a built cell by looking up the cell's identity among the
 * origins held by the service's module loader. The object shares ownership of the service, so the
 * loader it reads stays alive with it.
 */
#include "fenucore/interpreter/ProgramMetaDataImp.h"

#include <mutex>
#include <utility>

#include "fenucore/evaluator/ReferenceCells.h"
#include "fenucore/evaluator/ServiceInterface.h"
#include "fenucore/interpreter/ProgramLoader.h"
#include "fenucore/parser/CellOrigins.h"

namespace FENU_Interpreter {

ProgramMetaDataImp::ProgramMetaDataImp(std::shared_ptr<FENU_Evaluator::ServiceInterface> service)
    : service_(std::move(service)) {}

ProgramMetaDataImp::~ProgramMetaDataImp() = default;

bool ProgramMetaDataImp::originDataType(FENU_Evaluator::EvCell& cell, FENU_DataTypes::DataType& out) {
  FENU_Evaluator::EvCell* looked = &cell;
  // If the placeholder has no target, the null check below returns false.
  if (dynamic_cast<FENU_Evaluator::EvUpdatableSelfProxyCell*>(looked) != nullptr) looked = looked->target();
  ProgramLoader* loader = service_ != nullptr ? service_->programLoader() : nullptr;
  if (loader == nullptr || looked == nullptr) return false;
  const std::lock_guard<ProgramLoader> lock(*loader);
  const FENU_Evaluator::CellOrigins& origins = loader->moduleLoader().cellOrigins;
  auto found = origins.find(FENU_Evaluator::cellIdentity(*looked));
  if (found == origins.end()) return false;
  // Assigned under the lock, because found refers to an entry that a build could change.
  out = found->second.type;
  return true;
}

}  // namespace FENU_Interpreter
