/*
 * Writes to and asks about the terminal through POSIX descriptors and escape sequences. The
 * terminal tests call isatty afresh each time, while one process-wide flag keeps the decision
 * taken at start-up. Colour codes need both, so a standard error redirected to a file stays plain
 * even when standard output is a terminal.
 */
#include "hosts/cli/Console.h"

#include <unistd.h>

#include <iostream>

#include "hosts/cli/CommandLineMessages.h"

namespace FENU_Command_Line {

bool virtualTerminalEnabled = false;

bool standardOutputIsConsole() { return isatty(STDOUT_FILENO) == 1; }

bool setVirtualTerminalMode(bool on) {
  if (on) {
    virtualTerminalEnabled = standardOutputIsConsole();
    return virtualTerminalEnabled;
  }
  // The flag is tested before it is cleared below, so a second switch-off writes no reset.
  if (virtualTerminalEnabled && standardOutputIsConsole()) std::cout << "\x1b[!p" << std::flush;
  virtualTerminalEnabled = false;
  return true;
}

bool isTerminalStream(const std::ostream& stream) {
  if (&stream == &std::cout) return isatty(STDOUT_FILENO) == 1;
  if (&stream == &std::cerr || &stream == &std::clog) return isatty(STDERR_FILENO) == 1;
  return false;
}

bool colourCodesAllowed(const std::ostream& stream) { return virtualTerminalEnabled && isTerminalStream(stream); }

bool consoleOwnedByThisProcessOnly() { return false; }

void waitForKey() {
  const kvu::kvuStdString text = commandLineMessage(kPressEnter);
  const std::string& line = text.str();
  std::cerr << "*** " << line;
  // Completes the line when the message text is empty or brings no line end of its own.
  if (line.empty() || line.back() != '\n') std::cerr << '\n';
  std::cerr.flush();
  std::cin.get();
}

bool setConsoleTitle(const std::string& title) {
  if (!standardOutputIsConsole()) return false;
  std::cout << "\x1b]0;" << title << '\a' << std::flush;
  return true;
}

std::vector<std::string> shellCommandLine(const std::string& text) { return {"/bin/sh", "-c", text}; }

}  // namespace FENU_Command_Line
