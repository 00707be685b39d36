/*
 * Runs program jobs on the caller's thread and gives each run its access to the console. The
 * service makes a session and a program context for a run; the context settles its output target
 * once, when it is constructed. Printing and console reads share the session's lock, so output of
 * the same run cannot come between a prompt and its answer. Code that holds no pointer reaches the
 * context or service through the current() functions. Once stopJobs has begun, runJob throws.
 */
#include "hosts/cli/CommandLineService.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <utility>

#include "fenucore/evaluator/ProgramContextInterface.h"
#include "fenucore/util/Exception.h"

namespace FENU_Command_Line {

namespace {

// A stream buffer that takes every write and keeps nothing.
class DiscardingBuffer final : public std::streambuf {
 protected:
  // Reporting the full count as written keeps the stream from entering a failed state.
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
  // not_eof returns a value other than end-of-file whatever the argument, so writes of single
  // characters count as successful too.
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

// The output stream of a run whose output is discarded.
class DiscardingStream final : public std::ostream {
 public:
  // The base gets the buffer's address before the buffer is constructed; that works because
  // std::ostream only stores the pointer at this point.
  DiscardingStream() : std::ostream(&buffer_) {}

 private:
  DiscardingBuffer buffer_;
};

// Null stands for standard output, which is why print tests the pointer. Only the exact text
// "*null*" discards; any other spelling names a file.
std::unique_ptr<std::ostream> openOutputStream(const kvu::kvuStdString& name) {
  const std::string& file = name.str();
  if (file.empty()) return nullptr;
  if (file == "*null*") return std::make_unique<DiscardingStream>();
  // Cleared so that the code read after a failed open is not left over from an earlier call. If
  // the open sets none, the general reason is used.
  errno = 0;
  // Binary mode writes newlines as they are, without turning them into CR LF on Windows.
  auto stream = std::make_unique<std::ofstream>(file, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!stream->is_open()) {
    const int error = errno;
    const std::string reason = error != 0 ? std::strerror(error) : "the file cannot be opened";
    throw kvu::Exception(kvu::kvuStdString(("Cannot open output file '" + file + "': " + reason).c_str()));
  }
  return stream;
}

kvu::kvuStdString readFromInput(CommandLineSession& session, const kvu::kvuStdString& prompt, bool wholeLine) {
  // Held from the prompt to the end of the read, so print waits on other threads while the user is
  // typing.
  const std::lock_guard<CommandLineSession> lock(session);
  std::cout << prompt.str() << std::flush;
  std::string text;
  // Reading a word leaves the rest of its line in the input: after "foo bar" a word read gives
  // "foo", and a line read then gives " bar".
  if (wholeLine) {
    if (!std::getline(std::cin, text)) text.clear();
    // A line that ends in CR LF arrives as "yes\r" and is returned as "yes".
    if (!text.empty() && text.back() == '\r') text.pop_back();
  } else if (!(std::cin >> text)) {
    text.clear();
  }
  // Without this the end-of-input state would stick and later reads would fail without trying the
  // input again.
  if (std::cin.eof()) std::cin.clear();
  return kvu::kvuStdString(text.c_str());
}

}  // namespace

CommandLineSession::CommandLineSession(CommandLineService* service) : Session(service) {}

CommandLineSession::~CommandLineSession() = default;

kvu::kvuStdString CommandLineSession::readWord(const kvu::kvuStdString& prompt) {
  return readFromInput(*this, prompt, false);
}

kvu::kvuStdString CommandLineSession::readLine(const kvu::kvuStdString& prompt) {
  return readFromInput(*this, prompt, true);
}

CommandLineProgramContext::CommandLineProgramContext(std::shared_ptr<CommandLineService> service,
                                                     std::shared_ptr<CommandLineSession> session,
                                                     FENU_Evaluator::ProgramConfiguration configuration)
    : ProgramContext(std::move(service), session, std::move(configuration)),
      session_(session.get()),
      outputStream_(openOutputStream(programConfiguration().coutFileName)) {}

CommandLineProgramContext::~CommandLineProgramContext() = default;

void CommandLineProgramContext::print(std::string_view text) {
  const std::lock_guard<CommandLineSession> lock(*session_);
  std::ostream& out = outputStream_ != nullptr ? *outputStream_ : std::cout;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Flushed on each call, so output shows up at once and keeps its order with prompts.
  out.flush();
}

CommandLineService& CommandLineProgramContext::commandLineService() const noexcept {
  return static_cast<CommandLineService&>(*service());
}

// Gives null both without a current context and when it is of another kind, as dynamic_cast passes
// null through.
CommandLineProgramContext* CommandLineProgramContext::current() noexcept {
  return dynamic_cast<CommandLineProgramContext*>(FENU_Evaluator::currentProgramContext());
}

CommandLineService::CommandLineService(const CommandLineOptions& options,
                                       const FENU_Evaluator::EvaluatorOptions& evaluatorOptions)
    : Service(options.serviceConfiguration().release(), evaluatorOptions, 0, options.runsProgramInParallel()),
      options_(&options),
      requestQueue_(0, false) {
  requestQueue_.jobMode = 1;
}

CommandLineService::~CommandLineService() = default;

std::shared_ptr<FENU_Evaluator::SessionInterface> CommandLineService::createSession() {
  return std::make_shared<CommandLineSession>(this);
}

std::shared_ptr<FENU_Evaluator::ProgramContextInterface> CommandLineService::createProgramContext(
    const std::shared_ptr<FENU_Evaluator::SessionInterface>& session,
    FENU_Evaluator::ProgramConfiguration configuration) {
  // Through the session's own weak pointer: one not held by a shared
  // pointer raises std::bad_weak_ptr.
  std::shared_ptr<CommandLineSession> owned = std::dynamic_pointer_cast<CommandLineSession>(session->shared_from_this());
  // A session of another kind turns into null in the cast above.
  if (owned == nullptr) throw kvu::Exception("The command-line service needs a command-line session!");
  // shared_from_this needs a service held by a shared pointer, as the runner's is.
  auto self = std::static_pointer_cast<CommandLineService>(shared_from_this());
  return std::make_shared<CommandLineProgramContext>(std::move(self), std::move(owned), std::move(configuration));
}

void CommandLineService::stopJobs() {
  // Set before the queue shuts down, so that a runJob called from then on throws instead of adding
  // to a closed queue.
  stopped_.store(true);
  requestQueue_.shutdown(false);
  Service::stopJobs();
}

void CommandLineService::runJob(const std::shared_ptr<kvu::JobProcessingQueue::Job>& job) {
  // The queue has no worker to stop, so the service itself remembers the
  // stop.
  if (stopped_.load()) throw kvu::Exception("The command-line service is stopping; the job was not run!");
  // Mode 2: the job runs at once on this thread, as a worker of the queue
  // would run it. The caller only waited for it anyway, and a run of a
  // program starts no thread then, nor wakes one.
  requestQueue_.addJob(job, 2);
}

CommandLineService* CommandLineService::current() noexcept {
  FENU_Evaluator::ProgramContextInterface* context = FENU_Evaluator::currentProgramContext();
  // Tested first because the context is dereferenced in the next step.
  if (context == nullptr) return nullptr;
  return dynamic_cast<CommandLineService*>(context->service().get());
}

}  // namespace FENU_Command_Line
