#pragma once

#include "fenucore/evaluator/LowLevelLibrary.h"

namespace FENU_Libraries {

// The "Regex Library": matching, searching and replacing with regular
// expressions, each function with a twin that ignores case.
class RegexFunctionLibrary final : public FENU_Evaluator::LowLevelLibrary {
 public:
  const char* name() const override;

  // The library's creator.
  static FENU_Evaluator::LowLevelLibrary* create();
  static void registerFunctions(FENU_Evaluator::LowLevelLibrary& library);
};

}  // namespace FENU_Libraries
