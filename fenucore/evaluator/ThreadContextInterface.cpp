#include "fenucore/evaluator/ThreadContextInterface.h"

#include <deque>
#include <stdexcept>
#include <utility>

#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/ProgramContextInterface.h"
#include "fenucore/evaluator/ServiceInterface.h"

namespace FENU_Evaluator {

namespace {

// The calling thread's stack of active thread contexts. It may drop the last
// reference on a context whose values give cells back, so it touches the
// thread's cell pools when made and therefore ends before them.
struct ThreadContextStack {
  ThreadContextStack() { threadCellPools(); }
  ~ThreadContextStack() {
    tlsCurrentEvaluationState = nullptr;
    ended = true;
  }

  std::deque<std::shared_ptr<ThreadContextInterface>> entries;
  static constinit thread_local bool ended;
};

constinit thread_local bool ThreadContextStack::ended = false;

// Null once the thread's stack has ended (later thread_local destructors).
ThreadContextStack* threadContextStack() {
  if (ThreadContextStack::ended) return nullptr;
  static thread_local ThreadContextStack stack;
  return &stack;
}

}  // namespace

ThreadContextInterface::ThreadContextInterface(std::shared_ptr<ServiceInterface> service,
                                               std::shared_ptr<ProgramContextInterface> programContext)
    : programContext_(std::move(programContext)),
      state_(std::move(service), programContext_.get()),
      transactionContext_(state_.service(), programContext_ != nullptr ? programContext_->session() : nullptr) {}

ThreadContextInterface::~ThreadContextInterface() = default;

void ThreadContextInterface::pushOnThread() {
  std::shared_ptr<ThreadContextInterface> self = shared_from_this();
  ThreadContextStack* stack = threadContextStack();
  if (stack == nullptr) throw std::logic_error("The thread's evaluation contexts have ended!");
  stack->entries.push_back(std::move(self));
  tlsCurrentEvaluationState = &state_;
}

void ThreadContextInterface::popFromThread() {
  ThreadContextStack* stack = threadContextStack();
  if (stack == nullptr || stack->entries.empty() || stack->entries.back().get() != this) return;
  // Keeps this context alive until the pointer no longer designates it.
  std::shared_ptr<ThreadContextInterface> self = std::move(stack->entries.back());
  stack->entries.pop_back();
  tlsCurrentEvaluationState = stack->entries.empty() ? nullptr : &stack->entries.back()->state_;
}

ThreadContextInterface* ThreadContextInterface::active() {
  if (ThreadContextStack::ended) return nullptr;
  ThreadContextStack* stack = threadContextStack();
  return stack->entries.empty() ? nullptr : stack->entries.back().get();
}

}  // namespace FENU_Evaluator
