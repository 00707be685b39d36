#include "fenucore/memory/StackSwitch.h"

#include <exception>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

// Calls function(argument) with the stack pointer at stackTop (16-byte
// aligned) and returns on the caller's stack (CallOnStack.S).
extern "C" void ogmCallOnStack(void* argument, void (*function)(void*), void* stackTop);

// The code that runs while a stack switch is announced to the sanitizers is
// not instrumented itself: ThreadSanitizer would book its entry and its exit
// on different fibers.
#define OGM_SWITCH_CODE __attribute__((no_sanitize("address", "thread"), noinline))

namespace ogm {

namespace {

// One call on another stack, kept in the runner's frame on the caller's stack.
struct StackCall {
  void (*call)(void*);
  void* context;
  std::byte* low;
  uintptr_t top;
  std::exception_ptr exception;  // what the call threw, raised again on the caller's stack
#if defined(__SANITIZE_ADDRESS__)
  void* callerFakeStack = nullptr;
  const void* callerStackBottom = nullptr;
  size_t callerStackSize = 0;
#endif
#if defined(__SANITIZE_THREAD__)
  void* callerFiber = nullptr;
  void* calleeFiber = nullptr;
#endif
};

// The sanitizers keep their own record of the stack a thread runs on; they
// are told each switch in two steps, just before it and just after it.
OGM_SWITCH_CODE void startSwitchToStack([[maybe_unused]] StackCall& run) {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_start_switch_fiber(&run.callerFakeStack, run.low,
                                 run.top - reinterpret_cast<uintptr_t>(run.low));
#endif
#if defined(__SANITIZE_THREAD__)
  run.callerFiber = __tsan_get_current_fiber();
  run.calleeFiber = __tsan_create_fiber(0);
  __tsan_switch_to_fiber(run.calleeFiber, 0);
#endif
}

OGM_SWITCH_CODE void finishSwitchToStack([[maybe_unused]] StackCall& run) {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_finish_switch_fiber(nullptr, &run.callerStackBottom, &run.callerStackSize);
#endif
}

OGM_SWITCH_CODE void startReturnToCaller([[maybe_unused]] StackCall& run) {
#if defined(__SANITIZE_ADDRESS__)
  // The callee stack's fake stack, if any, ends with it.
  __sanitizer_start_switch_fiber(nullptr, run.callerStackBottom, run.callerStackSize);
#endif
#if defined(__SANITIZE_THREAD__)
  __tsan_switch_to_fiber(run.callerFiber, 0);
#endif
}

OGM_SWITCH_CODE void finishReturnToCaller([[maybe_unused]] StackCall& run) {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_finish_switch_fiber(run.callerFakeStack, nullptr, nullptr);
#endif
#if defined(__SANITIZE_THREAD__)
  __tsan_destroy_fiber(run.calleeFiber);
#endif
}

// The first frame on the other stack. A C++ exception is kept and leaves
// the stack as a value. What is not one (the unwinding of a thread that is
// cancelled or exits) cannot be kept and goes on down the stack.
OGM_SWITCH_CODE void runStackCall(void* argument) {
  StackCall& run = *static_cast<StackCall*>(argument);
  finishSwitchToStack(run);
  try {
    run.call(run.context);
  } catch (...) {
    run.exception = std::current_exception();
    if (!run.exception) {
      startReturnToCaller(run);
      throw;
    }
  }
  startReturnToCaller(run);
}

}  // namespace

std::exception_ptr runOnStack(std::byte* low, uintptr_t top, void (*call)(void*), void* context) {
  StackCall run{call, context, low, top, nullptr};
  startSwitchToStack(run);
  try {
    ogmCallOnStack(&run, &runStackCall, reinterpret_cast<void*>(top & ~uintptr_t{15}));
  } catch (...) {
    finishReturnToCaller(run);
    throw;
  }
  finishReturnToCaller(run);
  return std::move(run.exception);
}

}  // namespace ogm
