/*
 * Runs one command-line program from session to exit code. run() opens a session and a program
 * context, executes the requested phases in groups while the context is active, then deactivates
 * it and removes the session. Exceptions caught on the way become message text through
 * reportFailure. A child run is the same job marked as nested, and runChildCommandLineJob turns
 * its outcome into a text and a status for the caller's session.
 */
#include "hosts/cli/CommandLineJob.h"

#include <exception>
#include <random>
#include <utility>

#include "fenucore/interpreter/InterpreterJobPhases.h"
#include "fenucore/util/MakeSharedProtected.h"
#include "fenucore/util/RandomSource.h"
#include "fenucore/util/Stopwatch.h"
#include "fenucore/util/StringOperations.h"
#include "hosts/cli/CommandLineService.h"
#include "hosts/cli/FaultHandlers.h"

namespace FENU_Command_Line {

namespace {

// Any fixed number would do, but changing it changes what programs draw when random is off.
constexpr uint32_t kSeedWithoutRandom = 12345678;

kvu::kvuStdString programArgumentOf(const CommandLineOptions& options) {
  return options.sourceIsCode ? options.code : kvu::kvuStdString(options.programFile.c_str());
}

}  // namespace

// The options must not be null: they are dereferenced for the program argument before the base
// class receives the pointer.
CommandLineJob::CommandLineJob(CommandLineService& service, CommandLineOptions* options)
    : InterpreterJob(service, programArgumentOf(*options), options) {}

CommandLineJob::~CommandLineJob() = default;

// The unchecked cast holds because the constructor accepts only a CommandLineService.
CommandLineService& CommandLineJob::commandLineService() const noexcept {
  return static_cast<CommandLineService&>(*service);
}

std::shared_ptr<CommandLineProgramContext> CommandLineJob::openProgramContext() {
  CommandLineService& owner = commandLineService();
  std::shared_ptr<FENU_Evaluator::SessionInterface> session = owner.getSession(kvu::kvuStdString());
  // Stored before the context is created, so run() can still remove the session if that creation
  // throws.
  sessionId_ = session->sessionId();
  return std::static_pointer_cast<CommandLineProgramContext>(
      owner.createProgramContext(session, commandLineOptions().programConfiguration()));
}

// The text is recorded twice: as a message of the job and in phaseMessages, which a failed child
// run returns as its result.
void CommandLineJob::reportFailure(const kvu::kvuStdString& text) {
  addMessage(text);
  phaseMessages += text;
  phaseMessages += "\n";
}

void CommandLineJob::run() {
  kvu::Stopwatch watch(kvu::CpuClock::process);
  requestedPhases = phaseMask();
  const uint32_t mask = requestedPhases;
  if (commandLineOptions().segvcatch) ensureFaultStack();
  std::shared_ptr<CommandLineProgramContext> context;
  // True while a deactivation is still owed. It is set only after activate() has returned and
  // cleared before deactivate() is called, so a throw from either does not lead to another
  // deactivate() below.
  bool active = false;
  try {
    context = openProgramContext();
    context->activate();
    active = true;
    runPhases(mask & 0xFFFF);
    // Every run draws the same numbers under -nornd.
    kvu::reseedRandomSource(options->random ? std::random_device()() : kSeedWithoutRandom);
    // Each group starts only if the one before succeeded. A mask of 0x110033 gives 0x33 to the
    // first call, 0x10033 to this one and 0x100000 to the last.
    if (failedPhase == 0 && runPhases(mask & 0x10033)) runPhases(mask & 0xFF00000);
    totalSeconds = watch.lap();
    totalCpuMilliseconds = watch.lapCpu();
    // Read while the context is still active. An exception in a phase skips these lines, so the
    // job's exit code then stays as it was.
    exitCode = context->exitCode;
    exitCodeSet = context->exitCodeSet;
    active = false;
    context->deactivate();
    if (options->timer) addMessage(kvu::kvuStdString("Deinit. time: ") + kvu::floatToDefaultText(watch.lap()));
  } catch (const std::exception& e) {
    reportFailure(FENU_Interpreter::exceptionText(e));
  } catch (const char* text) {
    reportFailure(FENU_Interpreter::exceptionText(text));
  } catch (...) {
    reportFailure(FENU_Interpreter::unknownExceptionText());
  }
  if (active) context->deactivate();
  // Nothing looks the session up later; repeated and child runs would
  // otherwise fill the service's table.
  if (!sessionId_.empty()) commandLineService().removeSession(sessionId_);
}

ChildCommandLineJob::ChildCommandLineJob(CommandLineService& service, CommandLineOptions* options)
    : CommandLineJob(service, options) {
  nested = true;
}

kvu::kvuStdString runChildCommandLineJob(CommandLineService& service, CommandLineOptions* options) {
  std::shared_ptr<ChildCommandLineJob> job = kvu::make_shared_protected<ChildCommandLineJob>(service, options);
  job->execute();
  // A failed child gives its phase messages and status 1, a successful one its output and status
  // 0. The status is written only if the current program context belongs to a CommandLineSession;
  // the text is returned either way.
  const bool failed = job->runFailed();
  kvu::kvuStdString result = failed ? job->phaseMessages : job->output.content;
  if (FENU_Evaluator::ProgramContextInterface* caller = FENU_Evaluator::currentProgramContext())
    if (auto* session = dynamic_cast<CommandLineSession*>(caller->session().get()))
      *session->lastCommandStatus() = failed ? 1 : 0;
  return result;
}

}  // namespace FENU_Command_Line
