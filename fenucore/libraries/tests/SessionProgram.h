/*
 * Builds a service with the host's libraries and a fake database pool, opens a session on it, and
 * keeps a program context active on the thread for the object's lifetime. call() finds a function
 * in that service's catalog and returns its cell filled with the arguments. transactions() goes
 * through the thread's active context, so it reaches this program because the constructor
 * activated it. The pool and session stay public so that a test can steer commits and read session
 * variables.
 */
#pragma once

// A program of a session of a service that holds the host's libraries and
// a fake database, active on the test's thread.
#include <memory>

#include "fenucore/evaluator/ServiceConfiguration.h"
#include "fenucore/evaluator/ThreadContextInterface.h"
#include "fenucore/evaluator/tests/support/FakeDb.h"
#include "fenucore/evaluator/tests/support/TestService.h"
#include "fenucore/libraries/tests/CoreGraph.h"

namespace fenu_test {

class SessionProgram {
 public:
  SessionProgram() {
    service->libraries().registerLibraries(FENU_Evaluator::libraryCreators());
    service->setDbPool(pool);
    session = service->getSession("");
    service->makeProgramContext(program, session, FENU_Evaluator::ProgramConfiguration());
    program->activate();
  }
  ~SessionProgram() { program->deactivate(); }
  SessionProgram(const SessionProgram&) = delete;
  SessionProgram& operator=(const SessionProgram&) = delete;

  EvCell* call(const char* name, const char* signatureText, std::initializer_list<EvCell*> arguments) const {
    EvCell* cell = service->libraries().catalog().newFunctionCell(name, signature(signatureText));
    if (cell == nullptr) {
      // The caller has already handed the arguments over, so with no function cell to own them
      // they must be freed here.
      for (EvCell* argument : arguments) EvCell::releaseAndFree(argument);
      return nullptr;
    }
    return CoreContext::fill(cell, arguments);
  }

  FENU_Evaluator::TransactionContext& transactions() const {
    return FENU_Evaluator::ThreadContextInterface::active()->transactionContext();
  }

  std::shared_ptr<FakeDbPool> pool = std::make_shared<FakeDbPool>();
  std::shared_ptr<TestService> service =
      std::make_shared<TestService>(new FENU_Evaluator::ServiceConfiguration("SqlSvc"));
  std::shared_ptr<FENU_Evaluator::SessionInterface> session;
  std::shared_ptr<FENU_Evaluator::ProgramContextInterface> program;
};

}  // namespace fenu_test
