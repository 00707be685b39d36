#pragma once

#include "fenucore/evaluator/LowLevelLibrary.h"

namespace FENU_Libraries {

// The String library: byte-string functions (positions, counting, cutting,
// trimming, case, replacement, splitting and joining), the encoders, the
// NULL tests, and the locale and UTF-8 functions.
class StringFunctionLibrary final : public FENU_Evaluator::LowLevelLibrary {
 public:
  // "String Library".
  const char* name() const override;

  // Runs registerFunctions, then registerUtf8Functions.
  static FENU_Evaluator::LowLevelLibrary* create();
  // The str* functions, the NULL tests and the encoders, in catalogue order.
  static void registerFunctions(FENU_Evaluator::LowLevelLibrary& library);
  // The locale names, then the UTF-8 functions.
  static void registerUtf8Functions(FENU_Evaluator::LowLevelLibrary& library);
};

}  // namespace FENU_Libraries
