#pragma once

#include <memory>

#include "fenucore/evaluator/EvaluationState.h"

namespace FENU_Evaluator {

class ProgramContextInterface;
class ServiceInterface;

// The context in which one thread evaluates for a program context: its
// evaluation state, and the program context that made it. It is active on
// a thread while it is on that thread's thread-context stack; the thread's
// current-state pointer then designates the state of the stack's top.
//
// The program context is held longer than the state, so that the state's
// reporter never outlives its parent, the program context's reporter.
class ThreadContextInterface : public std::enable_shared_from_this<ThreadContextInterface> {
 public:
  ~ThreadContextInterface();
  ThreadContextInterface(const ThreadContextInterface&) = delete;
  ThreadContextInterface& operator=(const ThreadContextInterface&) = delete;

  // Makes this context's state current on the calling thread and pushes the
  // context on the thread's stack. An owner that has gone (an expired weak
  // self pointer) throws std::bad_weak_ptr before anything changes.
  void pushOnThread();
  // When this context is the top of the calling thread's stack: pops it and
  // makes the new top's state current (none when the stack is empty).
  // Otherwise nothing.
  void popFromThread();

  // The top of the calling thread's stack; null when it is empty.
  static ThreadContextInterface* active();

  EvaluationState& evaluationState() noexcept { return state_; }
  const std::shared_ptr<ProgramContextInterface>& programContext() const noexcept { return programContext_; }

 protected:
  ThreadContextInterface(std::shared_ptr<ServiceInterface> service,
                         std::shared_ptr<ProgramContextInterface> programContext);

 private:
  std::shared_ptr<ProgramContextInterface> programContext_;
  EvaluationState state_;
};

}  // namespace FENU_Evaluator
