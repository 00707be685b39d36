#include "fenucore/memory/StackCallbacks.h"

#include <stdexcept>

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

}  // namespace ogm
