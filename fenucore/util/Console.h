#pragma once

#include <atomic>

// Reading from the console.
namespace kvu {

// False at start; the command-line host sets it before it builds its
// runner. Servers never set it, so they never wait for console input.
extern std::atomic<bool> consolePromptAllowed;

// Writes the prompt and reads one line without showing it: each character
// typed appears as '*', backspace erases the last one. The line ends at
// Enter or end of input; the terminal's settings are restored before
// returning. "" at once when consolePromptAllowed is false. The text stays
// valid until the next call; one caller at a time (the console is one).
const char* readHiddenInput(const char* prompt);

}  // namespace kvu
