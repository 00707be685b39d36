#pragma once

#include "fenucore/evaluator/LowLevelLibrary.h"

namespace FENU_Libraries {

// The DateTime library: dates and times built from numbers and text, the
// clock, fields, day numbers and day arithmetic, zone offsets and the leap
// rule.
class DateTimeFunctionLibrary final : public FENU_Evaluator::LowLevelLibrary {
 public:
  // "DateTime Library".
  const char* name() const override;

  static FENU_Evaluator::LowLevelLibrary* create();
  // The 27 functions, in their fixed order.
  static void registerFunctions(FENU_Evaluator::LowLevelLibrary& library);
};

}  // namespace FENU_Libraries
