#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/TransactionContext.h"

namespace FENU_Evaluator {

class ProgramContextInterface;
class ServiceInterface;

// The context in which one thread evaluates for a program context: its
// evaluation state, its transaction context, the objects it owns for the
// service runtime, and the program context that made it. It is active on a
// thread while it is on that thread's thread-context stack; the thread's
// current-state pointer then designates the state of the stack's top. Only
// a program context makes one (through kvu::make_shared_protected).
//
// Destroyed in this order: the owned objects, the transaction context
// (which ends open transactions and gives its database session back), the
// state, and last the program context, so that the state's reporter never
// outlives its parent, the program context's reporter.
//
// The state comes from the calling thread's kept states when it has one:
// a thread keeps the states of up to two thread contexts that ended on it
// (a web request runs two, one inside the other), when the state was made
// on that thread and its stack is left as new. Kept stacks stay registered
// pools, so memory reports list them.
class ThreadContextInterface : public std::enable_shared_from_this<ThreadContextInterface> {
 public:
  // Something the service runtime keeps as long as the thread context.
  class OwnedObject {
   public:
    virtual ~OwnedObject() = default;
  };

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
  // For a thread about to run evaluator jobs: makes its cell pools, its
  // stack of thread contexts and one kept state, whose pools enter the
  // registry under one lock. The first job's thread context then takes
  // that state instead of allocating its stack, which maps fresh memory
  // while the other workers may be faulting in a large array: the mapping
  // waits for every fault before it, and the faults after it wait for it.
  static void prepareThread();

  EvaluationState& evaluationState() noexcept { return *state_; }
  TransactionContext& transactionContext() noexcept { return transactionContext_; }
  const std::shared_ptr<ProgramContextInterface>& programContext() const noexcept { return programContext_; }
  void addOwnedObject(std::unique_ptr<OwnedObject> object) { ownedObjects_.push_back(std::move(object)); }

 protected:
  ThreadContextInterface(std::shared_ptr<ServiceInterface> service,
                         std::shared_ptr<ProgramContextInterface> programContext);

 private:
  // Keeps the state for the thread's next thread contexts, or deletes it.
  struct StateRelease {
    void operator()(EvaluationState* state) const noexcept;
  };

  std::shared_ptr<ProgramContextInterface> programContext_;
  std::unique_ptr<EvaluationState, StateRelease> state_;
  TransactionContext transactionContext_;
  std::vector<std::unique_ptr<OwnedObject>> ownedObjects_;
};

}  // namespace FENU_Evaluator
