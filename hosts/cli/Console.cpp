#include "hosts/cli/Console.h"

#include <unistd.h>

namespace FENU_Command_Line {

bool virtualTerminalEnabled = false;

bool standardOutputIsConsole() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace FENU_Command_Line
