// Each fault runs in a child process (a death test); the child writes its
// standard output to standard error, where the test reads it.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "hosts/cli/FaultHandlers.h"

namespace {

using namespace FENU_Command_Line;

volatile int* volatile nullTarget = nullptr;
volatile int divisor = 0;
volatile bool keepRecursing = true;

__attribute__((no_sanitize("address", "undefined"))) void writeThroughNull() { *nullTarget = 1; }

__attribute__((no_sanitize("undefined"))) void divideByZero() {
  volatile int quotient = 7 / divisor;
  (void)quotient;
}

// Each frame hands its buffer to the next, so no frame can be reused.
int recurse(volatile char* parent) {
  volatile char frame[512];
  frame[0] = static_cast<char>(parent != nullptr ? parent[0] + 1 : 0);
  if (keepRecursing) return recurse(frame) + frame[1];
  return frame[0];
}

// A bounded main-thread stack, whatever the shell's limit.
void limitStack() {
  rlimit limit{};
  getrlimit(RLIMIT_STACK, &limit);
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > (8u << 20)) limit.rlim_cur = 8u << 20;
  setrlimit(RLIMIT_STACK, &limit);
}

// Overflows the stack of a new thread that has its own fault stack.
void overflowOnAThread() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 1 << 20);
  pthread_t thread;
  pthread_create(
      &thread, &attributes,
      [](void*) -> void* {
        ensureFaultStack();
        return reinterpret_cast<void*>(static_cast<intptr_t>(recurse(nullptr)));
      },
      nullptr);
  pthread_join(thread, nullptr);
}

void stdoutToStderr() { dup2(STDERR_FILENO, STDOUT_FILENO); }

TEST(FaultHandlersDeathTest, FaultsEndTheProcessWithTheirText) {
  EXPECT_EXIT(
      {
        stdoutToStderr();
        installFaultHandlers();
        writeThroughNull();
      },
      ::testing::ExitedWithCode(255), "^\\[FENU::segvcatch\\] Segmentation fault!\n$");
  EXPECT_EXIT(
      {
        stdoutToStderr();
        installFaultHandlers();
        divideByZero();
      },
      ::testing::ExitedWithCode(255), "^\\[FENU::segvcatch\\] Float point error!\n$");
  EXPECT_EXIT(
      {
        stdoutToStderr();
        limitStack();
        installFaultHandlers();
        recurse(nullptr);
      },
      ::testing::ExitedWithCode(255), "^\\[FENU::segvcatch\\] Segmentation fault!\n$");
  EXPECT_EXIT(
      {
        stdoutToStderr();
        installFaultHandlers();
        overflowOnAThread();
      },
      ::testing::ExitedWithCode(255), "^\\[FENU::segvcatch\\] Segmentation fault!\n$");
}

TEST(FaultHandlersDeathTest, UncaughtFaultsGetTheDefaultAction) {
  // Not installed.
  EXPECT_EXIT(writeThroughNull(), ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_EXIT(divideByZero(), ::testing::KilledBySignal(SIGFPE), "");
  // Caught but no handler stored: the signal ends the process instead of
  // running the faulting instruction again for ever.
  EXPECT_EXIT(
      {
        setAccessViolationHandler(nullptr);
        writeThroughNull();
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_EXIT(
      {
        setDivideByZeroHandler(nullptr);
        divideByZero();
      },
      ::testing::KilledBySignal(SIGFPE), "");
  // A SIGFPE that is no integer division by zero keeps its default action.
  EXPECT_EXIT(
      {
        installFaultHandlers();
        raise(SIGFPE);
      },
      ::testing::KilledBySignal(SIGFPE), "");
}

TEST(FaultHandlers, SettersReturnTheHandlerStoredBefore) {
  struct sigaction savedSegv {}, savedBus{}, savedFpe{};
  sigaction(SIGSEGV, nullptr, &savedSegv);
  sigaction(SIGBUS, nullptr, &savedBus);
  sigaction(SIGFPE, nullptr, &savedFpe);
  EXPECT_EQ(setAccessViolationHandler(&exitOnAccessViolation), nullptr);
  EXPECT_EQ(setAccessViolationHandler(nullptr), &exitOnAccessViolation);
  EXPECT_EQ(setDivideByZeroHandler(&exitOnDivideByZero), nullptr);
  EXPECT_EQ(setDivideByZeroHandler(nullptr), &exitOnDivideByZero);
  sigaction(SIGSEGV, &savedSegv, nullptr);
  sigaction(SIGBUS, &savedBus, nullptr);
  sigaction(SIGFPE, &savedFpe, nullptr);
}

}  // namespace
