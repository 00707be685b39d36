#pragma once

#include <memory>

#include "fenucore/evaluator/ProgramMetaData.h"

namespace FENU_Evaluator {
class ServiceInterface;
}

namespace FENU_Interpreter {

// What a program context knows of the graph its program was built into:
// the origin of a built cell comes from the cell origins of the service's
// module loader, read under the program loader's mutex (builds change
// them). Without graph information kept (option 0x1000) nothing has an
// origin. Replaced at the program's next build.
class ProgramMetaDataImp final : public FENU_Evaluator::ProgramMetaData::Imp {
 public:
  explicit ProgramMetaDataImp(std::shared_ptr<FENU_Evaluator::ServiceInterface> service);
  ~ProgramMetaDataImp() override;

  // A build placeholder is first resolved to the cell it stands for. The
  // recorded type is assigned to out (a copy of its own when polymorphic).
  bool originDataType(FENU_Evaluator::EvCell& cell, FENU_DataTypes::DataType& out) override;
  bool isKept() override { return false; }

 private:
  std::shared_ptr<FENU_Evaluator::ServiceInterface> service_;
};

}  // namespace FENU_Interpreter
