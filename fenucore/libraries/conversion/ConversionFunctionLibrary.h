#pragma once

#include "fenucore/evaluator/LowLevelLibrary.h"

namespace FENU_Libraries {

// The Conversion library: conversions between Bool, Int, Float and String,
// roundings, characters, the texts of any value (display, preview, JSON)
// and lists to arrays and back.
class ConversionFunctionLibrary final : public FENU_Evaluator::LowLevelLibrary {
 public:
  // "Conversion Library".
  const char* name() const override;

  static FENU_Evaluator::LowLevelLibrary* create();
  // The 16 names with their 35 implementations, in their fixed order.
  static void registerFunctions(FENU_Evaluator::LowLevelLibrary& library);
};

}  // namespace FENU_Libraries
