#pragma once

#include <cstdint>
#include <memory>

#include "fenucore/interpreter/InterpreterJob.h"
#include "fenucore/util/kvuStdString.h"
#include "hosts/cli/CommandLineOptions.h"

namespace FENU_Command_Line {

class CommandLineProgramContext;
class CommandLineService;

// One program run of clfenu: a fresh session and program context, the
// interpreter's phases, and the program's exit code. The runner runs it on
// the service's request queue; a child run runs on its caller's thread.
class CommandLineJob : public FENU_Interpreter::InterpreterJob {
 public:
  ~CommandLineJob() override;

  // Never throws: what a step raises becomes a job message and a loader
  // message, and the phases it did not reach count as not done.
  void run() override;

  // The program context of the run, on a new session registered with the
  // service (the job takes it out of the table when the run ends).
  virtual std::shared_ptr<CommandLineProgramContext> openProgramContext();

  CommandLineOptions& commandLineOptions() const noexcept {
    return static_cast<CommandLineOptions&>(*options);
  }
  CommandLineService& commandLineService() const noexcept;
  // A phase failed, or a requested phase was not done.
  bool runFailed() const noexcept {
    return failedPhase != 0 || (donePhases & requestedPhases) != requestedPhases;
  }

  // The program's exit code, copied from the program context after the
  // phases.
  int32_t exitCode = 0;
  bool exitCodeSet = false;

 protected:
  // The job owns the options; the service outlives the job.
  CommandLineJob(CommandLineService& service, CommandLineOptions* options);

 private:
  void reportFailure(const kvu::kvuStdString& text);

  kvu::kvuStdString sessionId_;
};

// A program run inside another program's evaluation, on the same thread.
class ChildCommandLineJob : public CommandLineJob {
 protected:
  ChildCommandLineJob(CommandLineService& service, CommandLineOptions* options);
};

// Runs a child program on the calling thread; the job takes the options.
// The result is the program's result text, or its loader messages when the
// run failed (a failed phase or a requested phase not done); the status, 0
// or 1, goes to the last command status of the calling program's session.
kvu::kvuStdString runChildCommandLineJob(CommandLineService& service, CommandLineOptions* options);

}  // namespace FENU_Command_Line
