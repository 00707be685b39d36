#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Child processes of the Command Line Library's shell functions: the
// command's words, the run with its output read from a pipe, and the
// single-line echo of cmdExecute.
namespace FENU_Command_Line {

struct ShellOptions {
  bool showAllOutput = false;  // echo every byte, else only the last line
  bool useShell = false;       // run the text through /bin/sh -c
};

// Receives what the run shows on the console; null shows nothing.
using ShellEcho = std::function<void(std::string_view)>;

// The width of the single-line echo of cmdExecute.
inline constexpr std::size_t kLineEchoWidth = 75;

// The words of a command text by the shell's rules, without expansions:
// blanks (space, tab, line end) separate words; single quotes keep
// everything up to the next single quote; double quotes group, and a
// backslash inside them escapes only $ ` " \ and a line end; outside quotes
// a backslash keeps the next character. An unclosed quote runs to the end.
std::vector<std::string> splitCommandWords(std::string_view text);

// The executable that a word names: the word itself when it holds a '/'
// and is an executable file, else the first executable file of that name in
// the directories of PATH (the system's default path without PATH). Empty
// when there is none.
std::string findExecutable(const std::string& word);

// Runs the command and waits for it. With useShell the text goes to
// /bin/sh -c; otherwise it is split into words and the first is looked up
// on PATH, and a command whose program is not found runs through the shell
// after all, so shell built-ins work too. The child's standard output and
// error share one pipe, its standard input is this process's. Every chunk
// read (at most 1000 bytes) is appended to output and echoed: all of it with
// showAllOutput, else its last line through lineEcho, cleared at the end.
// *status is 0 while the command runs and its exit code afterwards (128 +
// the signal number when a signal ended it). Without a status the output is
// "Console shell not available!" and the result false. A spawn, pipe, read
// or wait that fails throws kvu::Exception with the system's text, leaving
// *status 0.
bool runShellCommand(int32_t* status, const std::string& command, ShellOptions options, std::string& output,
                     const ShellEcho& echo);

// What the single-line echo shows for a chunk: its last line (trailing
// control bytes and bytes of 128 and above dropped, the text after the last
// '\n' or '\r'), after a '\r'; cut to width - 3 bytes plus "..." when it is
// longer, else followed by blanks and as many backspaces as erase the rest
// of the previous line. Updates the process-wide status-line length.
std::string lineEcho(const char* bytes, std::size_t count, std::size_t width);

// The length of the line the single-line echo showed last.
std::size_t statusLineLength() noexcept;

}  // namespace FENU_Command_Line
