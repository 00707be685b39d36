/*
 * Connects code on a running thread with the metadata of its current program. Lookups go from the
 * thread's active program context to the Imp it owns, and a missing program or Imp is answered
 * with null or the undefined type, while setting an Imp without a program throws.
 */
#include "fenucore/evaluator/ProgramMetaData.h"

#include <stdexcept>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/evaluator/ProgramContextInterface.h"
#include "fenucore/types/DataType.h"

namespace FENU_Evaluator {

ProgramMetaData::Imp::~Imp() = default;

void ProgramMetaData::Imp::cellDataType(EvCell& cell, FENU_DataTypes::DataType& out) { cell.getDataType(out); }

bool ProgramMetaData::Imp::isKept() { return false; }

ProgramMetaData::Imp* currentProgramMetaData() noexcept {
  ProgramContextInterface* program = currentProgramContext();
  return program != nullptr ? program->metaData().imp() : nullptr;
}

void setProgramMetaData(ProgramMetaData::Imp* imp) {
  // Owning the Imp before the check lets the throw below destroy it; release() then passes it on.
  std::unique_ptr<ProgramMetaData::Imp> owned(imp);
  ProgramContextInterface* program = currentProgramContext();
  if (program == nullptr) throw std::logic_error("No program context is active on this thread!");
  program->metaData().setImp(owned.release());
}

void getEvaluationGraphDataType(EvCell& cell, FENU_DataTypes::DataType& out) {
  if (ProgramMetaData::Imp* imp = currentProgramMetaData())
    imp->cellDataType(cell, out);
  else
    out = FENU_DataTypes::UndefinedDataType;
}

}  // namespace FENU_Evaluator
