#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// clfenu's console: whether colour codes may be written, the terminal tests
// of the output streams, the wait for a key, the title and the shell.
namespace FENU_Command_Line {

// Colour codes may be written to the console: set by the entry point when it
// finds a terminal on standard output, before any job starts; false until
// then and again after the final switch-off.
extern bool virtualTerminalEnabled;

// Standard output is a terminal.
bool standardOutputIsConsole();

// On: virtualTerminalEnabled becomes whether standard output is a terminal
// (the result). Off: when it was on and standard output is a terminal, the
// soft terminal reset (ESC [ ! p) is written first; the flag is cleared and
// the result is true.
bool setVirtualTerminalMode(bool on);

// The stream is std::cout and descriptor 1 is a terminal, or std::cerr (or
// std::clog) and descriptor 2 is; false for every other stream.
bool isTerminalStream(const std::ostream& stream);
// virtualTerminalEnabled and isTerminalStream(stream).
bool colourCodesAllowed(const std::ostream& stream);

// Whether the console belongs to this process alone, so that its window
// would close with it. A terminal is never owned so on Linux: false.
bool consoleOwnedByThisProcessOnly();

// "*** " and "Press enter to continue! ***" on standard error, then reads
// one character from standard input.
void waitForKey();

// The terminal's title, by the xterm escape, when standard output is a
// terminal; false (nothing written) otherwise.
bool setConsoleTitle(const std::string& title);

// The argument vector that runs a shell command text: /bin/sh -c text.
std::vector<std::string> shellCommandLine(const std::string& text);

}  // namespace FENU_Command_Line
