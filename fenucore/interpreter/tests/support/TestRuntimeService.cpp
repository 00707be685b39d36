/*
 * Creates the service runtime's objects for tests and ties a program context's active time to a
 * C++ scope. The scope object gets a session first, then a context made for it, and activates that
 * context last.
 */
#include "fenucore/interpreter/tests/support/TestRuntimeService.h"

#include <utility>

#include "fenucore/util/MakeSharedProtected.h"

namespace fenu_test {

std::shared_ptr<RuntimeTestService> RuntimeTestService::create(FENU_Evaluator::ServiceConfiguration* configuration,
                                                               const FENU_Evaluator::EvaluatorOptions& options,
                                                               int evaluatorWorkers) {
  // The inherited constructor is protected, so plain std::make_shared could not call it.
  return kvu::make_shared_protected<RuntimeTestService>(configuration, options, evaluatorWorkers);
}

std::shared_ptr<FENU_Evaluator::SessionInterface> RuntimeTestService::createSession() {
  return std::make_shared<RuntimeTestSession>(this);
}

std::shared_ptr<FENU_Evaluator::ProgramContextInterface> RuntimeTestService::createProgramContext(
    const std::shared_ptr<FENU_Evaluator::SessionInterface>& session,
    FENU_Evaluator::ProgramConfiguration configuration) {
  // shared_from_this() needs a service already owned by a shared_ptr, which create() ensures.
  return std::make_shared<RuntimeTestProgramContext>(shared_from_this(), session, std::move(configuration));
}

// The session initializer reads the member service, which is declared first and so already set;
// the parameter has been moved from.
ActiveRuntimeProgram::ActiveRuntimeProgram(std::shared_ptr<RuntimeTestService> runtimeService)
    : service(std::move(runtimeService)), session(service->getSession(kvu::kvuStdString())) {
  service->makeProgramContext(program, session, service->configuration().programConfiguration);
  program->activate();
}

// Runs before the members are released, so the context is deactivated while its service and
// session are still held.
ActiveRuntimeProgram::~ActiveRuntimeProgram() { program->deactivate(); }

}  // namespace fenu_test
