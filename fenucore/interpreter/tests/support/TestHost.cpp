/*
 * Turns a file or a source text into an interpreter job and runs it to its end on the calling
 * thread. The two run helpers only set the source kind and build the job; the shared run step
 * supplies the session, the active context and the phases. Successive runs on one host share its
 * single service, and so its program loader.
 */
#include "fenucore/interpreter/tests/support/TestHost.h"

#include <filesystem>
#include <fstream>
#include <utility>

#include "fenucore/evaluator/ServiceConfiguration.h"
#include "fenucore/memory/ExtendableStack.h"

namespace fenu_test {

TestHost::TestHost(const std::string& directory, const std::string& libraryDirectory,
                   const FENU_Evaluator::EvaluatorOptions& options)
    : directory_(directory) {
  // Done for the constructing thread only; run() does not repeat it for another thread.
  ogm::ExtendableStack::initThread();
  const std::string libraries = libraryDirectory.empty() ? directory + "/lib" : libraryDirectory;
  service_ = RuntimeTestService::create(
      new FENU_Evaluator::ServiceConfiguration("TestHost", directory, directory, libraries, libraries, {},
                                               FENU_Evaluator::ProgramConfiguration(), {}),
      options);
}

TestHost::~TestHost() = default;

std::shared_ptr<FENU_Interpreter::InterpreterJob> TestHost::job(const kvu::kvuStdString& program,
                                                                const FENU_Interpreter::InterpreterJobOptions& options) {
  // The job gets a heap copy, so later changes to the caller's options do not reach it.
  return std::make_shared<FENU_Interpreter::InterpreterJob>(*service_, program,
                                                            new FENU_Interpreter::InterpreterJobOptions(options));
}

std::shared_ptr<FENU_Interpreter::InterpreterJob> TestHost::run(std::shared_ptr<FENU_Interpreter::InterpreterJob> job) {
  std::shared_ptr<FENU_Evaluator::SessionInterface> session = service_->getSession(kvu::kvuStdString());
  std::shared_ptr<FENU_Evaluator::ProgramContextInterface> context;
  service_->makeProgramContext(context, session, service_->configuration().programConfiguration);
  context->activate();
  // Deactivates the context even when the job throws. Declared after context and session, it is
  // destroyed before them, while both still exist.
  struct Deactivate {
    FENU_Evaluator::ProgramContextInterface& context;
    ~Deactivate() { context.deactivate(); }
  } deactivate{*context};
  // Must precede run(): the job's own mask, derived from its options, becomes the set of requested
  // phases.
  job->requestedPhases = job->phaseMask();
  job->run();
  return job;
}

std::shared_ptr<FENU_Interpreter::InterpreterJob> TestHost::runFile(const std::string& name,
                                                                    FENU_Interpreter::InterpreterJobOptions options) {
  options.sourceIsCode = false;
  // With directory "/d", "a.fenu" becomes "/d/a.fenu", while "/x/a.fenu" stays as it is.
  const std::string file = !name.empty() && name.front() == '/' ? name : path(name);
  return run(job(kvu::kvuStdString(std::string_view(file)), options));
}

std::shared_ptr<FENU_Interpreter::InterpreterJob> TestHost::runText(const std::string& text,
                                                                    FENU_Interpreter::InterpreterJobOptions options) {
  options.sourceIsCode = true;
  return run(job(kvu::kvuStdString(std::string_view(text)), options));
}

std::string TestHost::path(const std::string& name) const { return directory_ + "/" + name; }

std::string TestHost::write(const std::string& name, const std::string& text) const {
  const std::string file = path(name);
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the path is returned.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  return file;
}

}  // namespace fenu_test
