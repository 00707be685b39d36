/*
 * Runs a function on a stack block from the process-wide pool and carries its exception back to
 * the caller's stack. runOnNewStack obtains the block through StackBlockAllocator, where the
 * thread's limit is checked before the pool checks the global one. For the length of the call the
 * thread's low mark points into the new block; afterwards the old mark is restored and the block
 * given back, whether the function returned or threw.
 */
#include "fenucore/memory/StackCallbacks.h"

#include <exception>
#include <stdexcept>

#include "fenucore/memory/ExtendableStackParameters.h"
#include "fenucore/memory/StackSwitch.h"

namespace ogm {

ExtendableStack* threadExtendableStack() { return &ExtendableStack::initThread(); }

__attribute__((noinline)) bool isStackLimitReached() { return stackLowMarkPassed(); }

uintptr_t threadStackLimit() { return stackLowMark; }

void enterNewStackBlock() {
  throw std::runtime_error(
      "Entering a stack block by a separate call is not supported! Run the call on a new "
      "stack with runOnNewStack!");
}

void leaveStackBlock() {
  throw std::runtime_error(
      "Leaving a stack block by a separate call is not supported! Run the call on a new "
      "stack with runOnNewStack!");
}

StackBlockCounters& separateContextCounters() {
  thread_local StackBlockCounters counters;
  // Linked on the thread's first use, so that take can raise the pool's maxInUseOfThread.
  if (counters.parent == nullptr) counters.parent = &StackBlockPool::instance().counters();
  return counters;
}

ContextStack StackBlockAllocator::allocate() {
  StackBlockCounters& counters = separateContextCounters();
  if (counters.inUse.load(std::memory_order_relaxed) >=
      ExtendableStackParameters::instance().maxBlocksPerThread())
    throw std::runtime_error(kThreadStackLimitText);
  std::byte* memory = StackBlockPool::instance().acquire(requestedSize);
  // Counted only after acquire succeeded: it can throw, and the thread's count must then stay
  // unchanged.
  counters.take();
  lastSize = requestedSize;
  lastTop = reinterpret_cast<uint64_t>(memory) + requestedSize;
  return {lastSize, lastTop};
}

void StackBlockAllocator::deallocate(const ContextStack& stack) {
  separateContextCounters().giveBack();
  StackBlockPool::instance().release(stack.size, reinterpret_cast<std::byte*>(stack.top - stack.size));
}

void runOnNewStack(const std::function<void()>& fn) {
  ExtendableStack::initThread();
  ExtendableStack::noteBlockUse();
  // Read once: the low mark must lie in the reserve the stack was sized with.
  const uint64_t reserve = ExtendableStackParameters::instance().reserve();
  // The reserve is added on top of the block size: with 256 KB and a reserve of 64 KB the stack
  // has 320 KB, and the low mark lies 64 KB above its lowest address.
  StackBlockAllocator allocator{ExtendableStackParameters::instance().blockSize() + reserve};
  const ContextStack stack = allocator.allocate();
  struct ContextCall {
    const std::function<void()>& fn;
    uintptr_t lowMark;
  } call{fn, stack.top - stack.size + reserve};
  // In a nested call this is the mark of the outer block, not of the thread's first stack.
  const uintptr_t savedLowMark = stackLowMark;
  std::exception_ptr thrown;
  try {
    thrown = runOnStack(reinterpret_cast<std::byte*>(stack.top - stack.size), stack.top,
                        [](void* c) {
                          auto& run = *static_cast<ContextCall*>(c);
                          stackLowMark = run.lowMark;
                          run.fn();
                        },
                        &call);
  } catch (...) {
    // The unwinding of a thread that is cancelled or exits on the context.
    stackLowMark = savedLowMark;
    allocator.deallocate(stack);
    // A forced unwind has to go on; swallowing it here would abort the process under glibc.
    throw;
  }
  stackLowMark = savedLowMark;
  allocator.deallocate(stack);
  // Last, since throwing earlier would skip the restored mark and the returned block.
  if (thrown) std::rethrow_exception(std::move(thrown));
}

}  // namespace ogm
