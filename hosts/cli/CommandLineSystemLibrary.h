#pragma once

#include "fenucore/evaluator/LowLevelLibrary.h"

namespace FENU_Command_Line {

// The library that only clfenu offers: console output with echo control,
// console input, the program's arguments, the exit code, shell commands and
// child runs of other programs.
class CommandLineSystemLibrary final : public FENU_Evaluator::LowLevelLibrary {
 public:
  // "Command Line Library".
  const char* name() const override;

  // The library creator of clfenu's start-up.
  static FENU_Evaluator::LowLevelLibrary* create();
  // Its 25 functions, each name once with one implementation and its help
  // text, in their fixed order.
  static void registerFunctions(FENU_Evaluator::LowLevelLibrary& library);
};

}  // namespace FENU_Command_Line
