#pragma once

#include <atomic>
#include <memory>

#include "fenucore/evaluator/ProgramContextInterface.h"
#include "fenucore/evaluator/ServiceInterface.h"
#include "fenucore/evaluator/SessionInterface.h"
#include "fenucore/evaluator/ThreadContextInterface.h"
#include "fenucore/evaluator/tests/support/FakeDb.h"

namespace fenu_test {

// A plain session.
class TestSession : public FENU_Evaluator::SessionInterface {
 public:
  using SessionInterface::SessionInterface;
};

// A program context that makes plain thread contexts.
class TestProgramContext : public FENU_Evaluator::ProgramContextInterface {
 public:
  using ProgramContextInterface::ProgramContextInterface;

  std::shared_ptr<FENU_Evaluator::ThreadContextInterface> createThreadContext() override;
};

// A service of test sessions and program contexts. Database sessions come
// from its fake pool once one is set (none before). Its session clock runs
// with the steady clock until set, then only when advanced.
class TestService : public FENU_Evaluator::ServiceInterface {
 public:
  explicit TestService(FENU_Evaluator::ServiceConfiguration* configuration = nullptr,
                       const FENU_Evaluator::EvaluatorOptions& options = {}, int evaluatorWorkers = 0)
      : ServiceInterface(configuration, options, evaluatorWorkers) {}

  std::shared_ptr<FENU_Evaluator::SessionInterface> createSession() override;
  std::shared_ptr<FENU_Evaluator::ProgramContextInterface> createProgramContext(
      const std::shared_ptr<FENU_Evaluator::SessionInterface>& session,
      FENU_Evaluator::ProgramConfiguration configuration) override;
  FENU_Interpreter::ProgramLoader* programLoader() override { return nullptr; }
  std::shared_ptr<FENU_DB_Interface::DbSessionHandle> acquireDbSession() override;
  void releaseDbSession(std::shared_ptr<FENU_DB_Interface::DbSessionHandle> session) override;

  // Set before the service is used by other threads.
  void setDbPool(std::shared_ptr<FakeDbPool> pool) { pool_ = std::move(pool); }
  const std::shared_ptr<FakeDbPool>& dbPool() const { return pool_; }

  void setClock(Clock::time_point now) {
    manualClock_.store(now.time_since_epoch().count());
    clockSet_.store(true);
  }
  void advanceClock(Clock::duration by) { manualClock_.fetch_add(by.count()); }

 protected:
  Clock::time_point sessionClock() const override;

 private:
  std::shared_ptr<FakeDbPool> pool_;
  std::atomic<bool> clockSet_{false};
  std::atomic<Clock::rep> manualClock_{0};
};

// A test service with a program context, and a thread context made by it.
struct TestProgram {
  explicit TestProgram(const FENU_Evaluator::EvaluatorOptions& options = {});

  std::shared_ptr<TestService> service;
  std::shared_ptr<FENU_Evaluator::ProgramContextInterface> program;
};

}  // namespace fenu_test
