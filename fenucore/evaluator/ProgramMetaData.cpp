#include "fenucore/evaluator/ProgramMetaData.h"

namespace FENU_Evaluator {

namespace {

constinit thread_local ProgramMetaData::Imp* currentMetaData = nullptr;

}  // namespace

ProgramMetaData::Imp::~Imp() = default;

ProgramMetaData::Imp* currentProgramMetaData() noexcept { return currentMetaData; }

ProgramMetaDataScope::ProgramMetaDataScope(ProgramMetaData::Imp* metaData) noexcept : previous_(currentMetaData) {
  currentMetaData = metaData;
}

ProgramMetaDataScope::~ProgramMetaDataScope() { currentMetaData = previous_; }

}  // namespace FENU_Evaluator
