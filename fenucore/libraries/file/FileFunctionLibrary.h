#pragma once

#include "fenucore/evaluator/LowLevelLibrary.h"

namespace FENU_Libraries {

// The File library: whole and partial reads, writes and appends,
// truncation, deletion, size and existence tests, directories, listings,
// temporary files and the thread context's error list.
class FileFunctionLibrary final : public FENU_Evaluator::LowLevelLibrary {
 public:
  // "File Library".
  const char* name() const override;

  static FENU_Evaluator::LowLevelLibrary* create();
  // The 22 functions, in their fixed order.
  static void registerFunctions(FENU_Evaluator::LowLevelLibrary& library);
};

}  // namespace FENU_Libraries
