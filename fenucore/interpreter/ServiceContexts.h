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

// The File library's error state of one thread context: every message
// recorded since the last reset, oldest first, and whether the last
// recording function that did file work failed.
struct FileErrorList {
  std::vector<kvu::kvuStdString> messages;
  bool lastOperationFailed = false;

  // Appends a copy of the message and sets the flag.
  void add(const kvu::kvuStdString& message) {
    messages.push_back(message);
    lastOperationFailed = true;
  }
  // Empty, with the flag false.
  void reset() noexcept {
    messages.clear();
    lastOperationFailed = false;
  }
};

// The thread context of the service runtime: the evaluator's thread
// context (its transaction context borrows database sessions from the
// service's pool) and the File library's error list of this thread
// context. Only a program context makes one; an evaluator job has its own.
class ThreadContext : public FENU_Evaluator::ThreadContextInterface {
 public:
  ~ThreadContext();

  FileErrorList fileErrorList;

 protected:
  ThreadContext(std::shared_ptr<FENU_Evaluator::ServiceInterface> service,
                std::shared_ptr<FENU_Evaluator::ProgramContextInterface> programContext);
};

// The base of the hosts' program contexts: it makes the thread contexts,
// and when it ends it writes "ProgramInterface::D. : #" + its address (the
// identity of its creation line) to its reporter.
class ProgramContext : public FENU_Evaluator::ProgramContextInterface {
 public:
  using ProgramContextInterface::ProgramContextInterface;
  ~ProgramContext() override;

  // A new thread context for the calling thread. std::bad_weak_ptr when
  // this context is no longer owned by a shared pointer. Final: every
  // thread context of such a program context is a ThreadContext.
  std::shared_ptr<FENU_Evaluator::ThreadContextInterface> createThreadContext() final;

  // The service runtime's own class of a thread context (made by a
  // ProgramContext); null for null or any other.
  static ThreadContext* runtimeThreadContext(FENU_Evaluator::ThreadContextInterface* context);
};

}  // namespace FENU_Service
