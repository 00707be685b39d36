#pragma once

#include <memory>

#include "fenucore/evaluator/EvaluatorOptions.h"
#include "fenucore/evaluator/ServiceConfiguration.h"
#include "fenucore/interpreter/Service.h"
#include "fenucore/interpreter/ServiceContexts.h"

namespace fenu_test {

// A session and a program context of the service runtime, as a host's.
class RuntimeTestSession final : public FENU_Service::Session {
 public:
  using Session::Session;
};

class RuntimeTestProgramContext final : public FENU_Service::ProgramContext {
 public:
  using ProgramContext::ProgramContext;
};

// A service of the service runtime with its program loader, its session
// pool and the built-in libraries the test binary registered.
class RuntimeTestService : public FENU_Service::Service {
 public:
  // Takes the configuration over (null: the default one).
  static std::shared_ptr<RuntimeTestService> create(FENU_Evaluator::ServiceConfiguration* configuration = nullptr,
                                                    const FENU_Evaluator::EvaluatorOptions& options = {},
                                                    int evaluatorWorkers = 0);

  std::shared_ptr<FENU_Evaluator::SessionInterface> createSession() override;
  std::shared_ptr<FENU_Evaluator::ProgramContextInterface> createProgramContext(
      const std::shared_ptr<FENU_Evaluator::SessionInterface>& session,
      FENU_Evaluator::ProgramConfiguration configuration) override;

 protected:
  using Service::Service;
};

// A program context of a runtime test service, active on the constructing
// thread until the object ends.
class ActiveRuntimeProgram {
 public:
  explicit ActiveRuntimeProgram(std::shared_ptr<RuntimeTestService> service);
  ~ActiveRuntimeProgram();
  ActiveRuntimeProgram(const ActiveRuntimeProgram&) = delete;
  ActiveRuntimeProgram& operator=(const ActiveRuntimeProgram&) = delete;

  std::shared_ptr<RuntimeTestService> service;
  std::shared_ptr<FENU_Evaluator::SessionInterface> session;
  std::shared_ptr<FENU_Evaluator::ProgramContextInterface> program;
};

}  // namespace fenu_test
