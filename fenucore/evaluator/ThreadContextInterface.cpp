#include "fenucore/evaluator/ThreadContextInterface.h"

#include <cstddef>
#include <deque>
#include <stdexcept>
#include <utility>

#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/ProgramContextInterface.h"
#include "fenucore/evaluator/ServiceInterface.h"
#include "fenucore/memory/MemoryPoolRegistry.h"
#include "fenucore/util/ThreadId.h"

namespace FENU_Evaluator {

namespace {

// The calling thread's stack of active thread contexts, and the states it
// keeps for its next thread contexts. It may drop the last reference on a
// context whose values give cells back, so it touches the thread's cell
// pools when made and therefore ends before them.
struct ThreadContextStack {
  static constexpr std::size_t kKeptStates = 2;

  ThreadContextStack() {
    threadCellPools();
    made = this;
  }
  ~ThreadContextStack() {
    tlsCurrentEvaluationState = nullptr;
    made = nullptr;
    ended = true;
  }

  std::deque<std::shared_ptr<ThreadContextInterface>> entries;
  // Retired states, each made on this thread with its stack left as new.
  std::unique_ptr<EvaluationState> kept[kKeptStates];
  std::size_t keptCount = 0;
  // The thread's stack while it exists: a thread that never activates a
  // context neither makes one (nor its cell pools) nor keeps states.
  static constinit thread_local ThreadContextStack* made;
  static constinit thread_local bool ended;
};

constinit thread_local ThreadContextStack* ThreadContextStack::made = nullptr;
constinit thread_local bool ThreadContextStack::ended = false;

// Null once the thread's stack has ended (later thread_local destructors).
ThreadContextStack* threadContextStack() {
  if (ThreadContextStack::ended) return nullptr;
  static thread_local ThreadContextStack stack;
  return &stack;
}

// A kept state of the calling thread renewed for a new thread context, else
// a new state.
EvaluationState* takeEvaluationState(std::shared_ptr<ServiceInterface> service,
                                     const ProgramContextInterface* programContext) {
  ThreadContextStack* stack = ThreadContextStack::made;
  if (stack == nullptr || stack->keptCount == 0) return new EvaluationState(std::move(service), programContext);
  std::unique_ptr<EvaluationState> state = std::move(stack->kept[--stack->keptCount]);
  state->renew(std::move(service), programContext);
  return state.release();
}

}  // namespace

void ThreadContextInterface::StateRelease::operator()(EvaluationState* state) const noexcept {
  ThreadContextStack* stack = ThreadContextStack::made;
  if (stack != nullptr && stack->keptCount < ThreadContextStack::kKeptStates && state->leftAsNew() &&
      state->getInfo().ownerThread == kvu::currentThreadId()) {
    state->retire();
    stack->kept[stack->keptCount++].reset(state);
    return;
  }
  delete state;
}

ThreadContextInterface::ThreadContextInterface(std::shared_ptr<ServiceInterface> service,
                                               std::shared_ptr<ProgramContextInterface> programContext)
    : programContext_(std::move(programContext)),
      state_(takeEvaluationState(std::move(service), programContext_.get())),
      transactionContext_(state_->service(), programContext_ != nullptr ? programContext_->session() : nullptr) {}

ThreadContextInterface::~ThreadContextInterface() = default;

void ThreadContextInterface::pushOnThread() {
  std::shared_ptr<ThreadContextInterface> self = shared_from_this();
  ThreadContextStack* stack = threadContextStack();
  if (stack == nullptr) throw std::logic_error("The thread's evaluation contexts have ended!");
  stack->entries.push_back(std::move(self));
  tlsCurrentEvaluationState = state_.get();
}

void ThreadContextInterface::popFromThread() {
  ThreadContextStack* stack = threadContextStack();
  if (stack == nullptr || stack->entries.empty() || stack->entries.back().get() != this) return;
  // Keeps this context alive until the pointer no longer designates it.
  std::shared_ptr<ThreadContextInterface> self = std::move(stack->entries.back());
  stack->entries.pop_back();
  tlsCurrentEvaluationState = stack->entries.empty() ? nullptr : stack->entries.back()->state_.get();
}

void ThreadContextInterface::prepareThread() {
  const ogm::MemoryPoolRegistry::Batch registration;
  ThreadContextStack* stack = threadContextStack();
  if (stack == nullptr || stack->keptCount != 0) return;
  StateRelease{}(new EvaluationState(nullptr, nullptr));
}

ThreadContextInterface* ThreadContextInterface::active() {
  if (ThreadContextStack::ended) return nullptr;
  ThreadContextStack* stack = threadContextStack();
  return stack->entries.empty() ? nullptr : stack->entries.back().get();
}

}  // namespace FENU_Evaluator
