#pragma once

#include "fenucore/evaluator/LowLevelLibrary.h"

namespace FENU_Libraries {

// The Meta library: reflection on the evaluation graph and a polling wait.
class MetaLibrary final : public FENU_Evaluator::LowLevelLibrary {
 public:
  // "Meta Library".
  const char* name() const override;

  static FENU_Evaluator::LowLevelLibrary* create();
  // The eight meta functions, in their fixed order.
  static void registerFunctions(FENU_Evaluator::LowLevelLibrary& library);
};

}  // namespace FENU_Libraries
