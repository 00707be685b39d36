#pragma once

// clfenu's console state.
namespace FENU_Command_Line {

// Colour codes may be written to the console: set by the entry point when it
// finds a terminal on standard output, before any job starts; false until
// then and again after the final switch-off.
extern bool virtualTerminalEnabled;

// Standard output is a terminal.
bool standardOutputIsConsole();

}  // namespace FENU_Command_Line
