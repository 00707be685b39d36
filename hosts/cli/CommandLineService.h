#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string_view>
#include <vector>

#include "fenucore/evaluator/EvaluatorOptions.h"
#include "fenucore/evaluator/ServiceConfiguration.h"
#include "fenucore/interpreter/Service.h"
#include "fenucore/interpreter/ServiceContexts.h"
#include "fenucore/util/JobProcessingQueue.h"
#include "fenucore/util/LockableAsMutex.h"
#include "fenucore/util/kvuStdString.h"
#include "hosts/cli/CommandLineOptions.h"

// The command-line side of the service runtime: the one service of a clfenu
// process, the session and program context of each program run.
namespace FENU_Command_Line {

class CommandLineService;

// The session of one program run: console input and the status of the last
// shell command or child program. Lock it (std::lock_guard on the session,
// a recursive mutex) around console reads and writes of the run.
class CommandLineSession : public FENU_Service::Session, public kvu::LockableAsMutex {
 public:
  explicit CommandLineSession(CommandLineService* service);
  ~CommandLineSession() override;

  // 0 when the session is made; shell commands and child runs write it.
  int32_t* lastCommandStatus() noexcept { return &lastCommandStatus_; }

  // Under the session's lock: the prompt to standard output, then one word
  // (leading blanks skipped, ending at a blank or line end) or the rest of
  // the line from standard input. "" at the end of the input.
  kvu::kvuStdString readWord(const kvu::kvuStdString& prompt);
  kvu::kvuStdString readLine(const kvu::kvuStdString& prompt);

 private:
  int32_t lastCommandStatus_ = 0;
};

// The context of one program run: its arguments, its output stream and its
// exit code.
class CommandLineProgramContext : public FENU_Service::ProgramContext {
 public:
  // The output goes to standard output when the configuration names no
  // file, is discarded for "*null*" (exactly), else goes to that file,
  // truncated. kvu::Exception "Cannot open output file '<name>': <reason>"
  // when the file cannot be opened.
  CommandLineProgramContext(std::shared_ptr<CommandLineService> service,
                            std::shared_ptr<CommandLineSession> session,
                            FENU_Evaluator::ProgramConfiguration configuration);
  ~CommandLineProgramContext() override;

  // The output file's stream or the discarding one; null for standard
  // output.
  std::ostream* outputStream() noexcept { return outputStream_.get(); }
  // Writes the text to the output stream, else to standard output, under
  // the session's lock, and flushes.
  void print(std::string_view text);

  // Argument 0 is the program file or the inline source.
  const std::vector<kvu::kvuStdString>& arguments() const noexcept { return programConfiguration().cmdLineArgs; }
  void setExitCode(int32_t code) noexcept {
    exitCode = code;
    exitCodeSet = true;
  }

  CommandLineSession& commandLineSession() const noexcept { return *session_; }
  CommandLineService& commandLineService() const noexcept;

  // The calling thread's current program context when it is a command-line
  // one; null otherwise (then nothing is printed).
  static CommandLineProgramContext* current() noexcept;

 private:
  CommandLineSession* session_;
  std::unique_ptr<std::ostream> outputStream_;
};

// The service of a clfenu process. Every program run is a job of its
// request queue, run in place on the caller's thread.
class CommandLineService : public FENU_Service::Service {
 public:
  // The options record is not owned and outlives the service.
  CommandLineService(const CommandLineOptions& options, const FENU_Evaluator::EvaluatorOptions& evaluatorOptions);
  ~CommandLineService() override;

  std::shared_ptr<FENU_Evaluator::SessionInterface> createSession() override;
  // A CommandLineProgramContext; the session must be a CommandLineSession
  // held by a shared pointer.
  std::shared_ptr<FENU_Evaluator::ProgramContextInterface> createProgramContext(
      const std::shared_ptr<FENU_Evaluator::SessionInterface>& session,
      FENU_Evaluator::ProgramConfiguration configuration) override;
  // Ends the request queue's workers, then the evaluator queue's, each
  // after its current job.
  void stopJobs() override;

  // Runs the job on the calling thread, which counts as a worker of the
  // request queue meanwhile, and returns when it has run. kvu::Exception
  // once stopJobs has begun.
  void runJob(const std::shared_ptr<kvu::JobProcessingQueue::Job>& job);

  // The runner's record; child runs copy it.
  const CommandLineOptions& options() const noexcept { return *options_; }
  kvu::JobProcessingQueue& requestQueue() noexcept { return requestQueue_; }

  // The current program context's service when it is the command-line
  // service; null otherwise.
  static CommandLineService* current() noexcept;

 private:
  const CommandLineOptions* options_;
  kvu::JobProcessingQueue requestQueue_;
  std::atomic<bool> stopped_{false};
};

}  // namespace FENU_Command_Line
