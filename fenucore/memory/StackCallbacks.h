#pragma once

#include <cstdint>

#include "fenucore/memory/ExtendableStack.h"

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

}  // namespace ogm
