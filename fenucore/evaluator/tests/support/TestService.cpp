/*
 * Supplies the factories, database access and clock of a service used in tests. The service makes
 * sessions and program contexts, and a program context makes thread contexts tied to both.
 * TestProgram bundles a service with one ready program context.
 */
#include "fenucore/evaluator/tests/support/TestService.h"

#include <utility>

#include "fenucore/util/MakeSharedProtected.h"

namespace fenu_test {

using FENU_Evaluator::ProgramConfiguration;
using FENU_Evaluator::ProgramContextInterface;
using FENU_Evaluator::SessionInterface;
using FENU_Evaluator::ThreadContextInterface;

std::shared_ptr<ThreadContextInterface> TestProgramContext::createThreadContext() {
  return kvu::make_shared_protected<ThreadContextInterface>(std::shared_ptr<FENU_Evaluator::ServiceInterface>(service()),
                                                            shared_from_this());
}

std::shared_ptr<SessionInterface> TestService::createSession() { return std::make_shared<TestSession>(this); }

std::shared_ptr<ProgramContextInterface> TestService::createProgramContext(
    const std::shared_ptr<SessionInterface>& session, ProgramConfiguration configuration) {
  // shared_from_this needs the service to be owned by a shared_ptr already, as TestProgram
  // arranges with make_shared.
  return std::make_shared<TestProgramContext>(shared_from_this(), session, std::move(configuration));
}

std::shared_ptr<FENU_DB_Interface::DbSessionHandle> TestService::acquireDbSession() {
  return pool_ != nullptr ? pool_->acquire() : nullptr;
}

void TestService::releaseDbSession(std::shared_ptr<FENU_DB_Interface::DbSessionHandle> session) {
  if (pool_ != nullptr && session != nullptr) pool_->giveBack(session);
}

TestService::Clock::time_point TestService::sessionClock() const {
  // setClock stores the time before the flag, so a reader that sees the flag also sees the time.
  // Set to 100 ticks and advanced by 5, the clock reads 105.
  if (!clockSet_.load()) return ServiceInterface::sessionClock();
  return Clock::time_point(Clock::duration(manualClock_.load()));
}

TestProgram::TestProgram(const FENU_Evaluator::EvaluatorOptions& options)
    : service(std::make_shared<TestService>(nullptr, options)) {
  service->makeProgramContext(program, nullptr, service->configuration().programConfiguration);
}

}  // namespace fenu_test
