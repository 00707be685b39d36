#pragma once

#include <memory>
#include <vector>

#include "fenucore/evaluator/ProgramContextInterface.h"
#include "fenucore/evaluator/ServiceConfiguration.h"
#include "fenucore/evaluator/SessionInterface.h"
#include "fenucore/evaluator/ThreadContextInterface.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Service {

class Service;

// The base of the hosts' sessions (the web session, the command-line
// session). Held by shared pointers; the service outlives it.
class Session : public FENU_Evaluator::SessionInterface {
 public:
  explicit Session(Service* service);
  ~Session() override;
};

// The thread context of the service runtime: the evaluator's thread
// context (its transaction context borrows database sessions from the
// service's pool) and the File library's error list and flag of this
// thread context. Only a program context makes one.
class ThreadContext : public FENU_Evaluator::ThreadContextInterface {
 public:
  ~ThreadContext();

  std::vector<kvu::kvuStdString>& fileErrors() noexcept { return fileErrors_; }
  bool fileErrorFlag = false;

 protected:
  ThreadContext(std::shared_ptr<FENU_Evaluator::ServiceInterface> service,
                std::shared_ptr<FENU_Evaluator::ProgramContextInterface> programContext);

 private:
  std::vector<kvu::kvuStdString> fileErrors_;
};

// The base of the hosts' program contexts: it makes the thread contexts,
// and when it ends it writes "ProgramInterface::D. : #" + its address (the
// identity of its creation line) to its reporter.
class ProgramContext : public FENU_Evaluator::ProgramContextInterface {
 public:
  using ProgramContextInterface::ProgramContextInterface;
  ~ProgramContext() override;

  // A new thread context for the calling thread. std::bad_weak_ptr when
  // this context is no longer owned by a shared pointer.
  std::shared_ptr<FENU_Evaluator::ThreadContextInterface> createThreadContext() override;
};

}  // namespace FENU_Service
