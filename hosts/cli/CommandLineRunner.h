#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "fenucore/interpreter/IniSettings.h"
#include "fenucore/util/IniFile.h"
#include "fenucore/util/Stopwatch.h"
#include "fenucore/util/kvuStdString.h"
#include "hosts/cli/CommandLineOptions.h"

namespace FENU_Command_Line {

class CommandLineJob;
class CommandLineService;

// The colours of clfenu's console output (ANSI 24-bit foreground).
namespace colour {
inline constexpr const char* grey = "\x1b[38;2;135;135;135m";
inline constexpr const char* light = "\x1b[38;2;220;220;220m";
inline constexpr const char* violet = "\x1b[38;2;150;140;230m";
inline constexpr const char* darkRed = "\x1b[38;2;120;20;20m";
inline constexpr const char* red = "\x1b[38;2;235;40;40m";
inline constexpr const char* green = "\x1b[38;2;110;200;120m";
inline constexpr const char* reset = "\x1b[0m";
}  // namespace colour

// clfenu's top-level object: it owns the option record and the
// command-line service, chooses the action the options ask for (version,
// help, a tool, or running the program, repeated and timed), and prints
// results on outStream and messages and reports on errStream.
class CommandLineFenuRunner {
 public:
  // argv: UTF-8, argument 0 the program's path. The service is made at
  // once, from the options.
  CommandLineFenuRunner(int argc, const char* const* argv,
                        const kvu::IniFile& settings = FENU_Interpreter::iniSettings());
  virtual ~CommandLineFenuRunner();
  CommandLineFenuRunner(const CommandLineFenuRunner&) = delete;
  CommandLineFenuRunner& operator=(const CommandLineFenuRunner&) = delete;

  // The action, then the wait for a key when asked; the service's queues
  // are stopped before it returns.
  void run();

  // A new job of the service; it owns the options copy.
  virtual std::shared_ptr<CommandLineJob> createJob(CommandLineService& service, CommandLineOptions* options);
  // The job did not do every phase it was asked for, or one failed.
  static bool jobFailed(const CommandLineJob& job);

  // The text on outStream, with a newline unless it is empty or ends with
  // one.
  void printText(const kvu::kvuStdString& text);
  // "*** " + text on errStream, in the colour when one is given.
  void printLine(const kvu::kvuStdString& text, const char* colour, bool markFailed);
  void printFailure(const kvu::kvuStdString& text, const char* colour) { printLine(text, colour, true); }
  // Loader and error messages on errStream, line by line in colours on a
  // terminal; the run has failed.
  void printMessages(const kvu::kvuStdString& text);
  // A usage text on outStream, coloured on a terminal, with the name the
  // program was started under in place of "clfenu".
  void printUsage(const kvu::kvuStdString& text);
  // The executable's file name without directory and extension.
  std::string executableBaseName() const;

  bool failed() const noexcept { return failed_; }

  // Declared first: the service keeps a pointer to it.
  CommandLineOptions options;
  std::shared_ptr<CommandLineService> service;
  kvu::Stopwatch stopwatch;
  std::ostream* outStream;
  std::ostream* errStream;
  int32_t exitCode = 0;
  bool exitCodeSet = false;
  // Colours as on a terminal whatever the streams are (tests).
  bool forceColours = false;

 private:
  // Colour codes may go to the stream.
  bool colours(const std::ostream& stream) const;
  // Grey when colours may go to errStream, else none.
  const char* reportColour() const;
  void mainAction();
  void runProgram();
  void runOnce();

  bool failed_ = false;
};

// The process exit code of a run: 255 for a failure (-1 kept in 8 bits);
// else the program's code when it set one in 0..255, 255 for any other
// (POSIX keeps only 8 bits, so 256 would read as success); else 0.
int processExitCode(bool failed, bool exitCodeSet, int32_t exitCode);

// clfenu's whole run after the host's start-up: the console, the runner,
// the fault handlers when asked, and the exit code. Escaping exceptions are
// written to standard output and give 255.
int clfenuMain(int argc, const char* const* argv);

}  // namespace FENU_Command_Line
