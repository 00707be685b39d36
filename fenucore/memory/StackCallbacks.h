#pragma once

#include <cstdint>
#include <functional>

#include "fenucore/memory/ExtendableStack.h"
#include "fenucore/memory/StackBlockPool.h"

namespace ogm {

// What the host callbacks give extension libraries of the extendable stack.

// The calling thread's ExtendableStack, made on first use (initThread).
ExtendableStack* threadExtendableStack();
// True when this function's own frame lies below the thread's low mark.
bool isStackLimitReached();
// The thread's low mark.
uintptr_t threadStackLimit();

// Entering and leaving a block as two separate calls would need the
// caller's frames moved to the block and back. A call is run on a new block
// as a whole instead; these two always throw std::runtime_error.
[[noreturn]] void enterNewStackBlock();
[[noreturn]] void leaveStackBlock();

// Runs fn to its end on a separate execution context: a stack of its own of
// blockSize + reserve bytes from the stack-block pool, counted against the
// same per-thread and global limits as stack blocks, with the thread's low
// mark at its reserve while fn runs and the caller's again afterwards.
// Attaches the thread's ExtendableStack first, so that blocks entered from fn
// are measured against the native stack. A limit that refuses the stack
// throws std::runtime_error before fn runs; whatever fn throws is caught on
// the context and raised again on the caller's stack after the stack has
// gone back.
void runOnNewStack(const std::function<void()>& fn);

// A stack of a separate execution context: its memory runs from top - size
// to top.
struct ContextStack {
  uint64_t size;
  uint64_t top;
};

// The stacks of separate execution contexts: memory of the stack-block pool,
// counted in the calling thread's separate-context counters.
struct StackBlockAllocator {
  uint64_t requestedSize;
  uint64_t lastSize = 0;
  uint64_t lastTop = 0;

  // A stack of requestedSize bytes. Throws std::runtime_error with
  // kThreadStackLimitText when the thread holds maxBlocksPerThread context
  // stacks, or the pool's kPoolStackLimitText; nothing is counted then.
  ContextStack allocate();
  void deallocate(const ContextStack& stack);
};

// The calling thread's usage of context stacks, apart from its
// ExtendableStack's blocks; its parent is the pool's record.
StackBlockCounters& separateContextCounters();

}  // namespace ogm
