/*
 * Turns hardware fault signals into a short text and exit code 255. Two atomic slots hold the
 * handlers; one signal handler picks a slot by signal and falls back to the default action when
 * the slot is null or its handler returns. Slots and signal actions belong to the whole process,
 * but the alternate stack belongs to a thread, so each further thread needs its own call of
 * ensureFaultStack.
 */
#include "hosts/cli/FaultHandlers.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace FENU_Command_Line {

namespace {

std::atomic<FaultHandler> accessViolationHandler{nullptr};
std::atomic<FaultHandler> divideByZeroHandler{nullptr};

[[noreturn]] void reportAndExit(const char* text) {
  const std::size_t length = std::strlen(text);
  // write may take only part of the text, so the loop goes on from what was written and gives up
  // on an error. Only write and _exit are used after strlen: a fault may have struck inside stdio
  // or the allocator, and _exit runs no exit handlers or static destructors.
  for (std::size_t written = 0; written < length;) {
    const ssize_t n = ::write(STDOUT_FILENO, text + written, length - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::_exit(255);
}

void faultSignalHandler(int signal, siginfo_t* info, void*) {
  FaultHandler handler = nullptr;
  if (signal == SIGSEGV || signal == SIGBUS)
    handler = accessViolationHandler.load();
  else if (signal == SIGFPE && info != nullptr && info->si_code == FPE_INTDIV)
    handler = divideByZeroHandler.load();
  if (handler != nullptr) handler();
  // Returning would run the faulting instruction again, for ever: give the
  // signal its default action. It stays blocked until the handler returns,
  // and then ends the process.
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  ::sigaction(signal, &defaultAction, nullptr);
  ::raise(signal);
}

void catchSignal(int signal) {
  struct sigaction action {};
  action.sa_sigaction = &faultSignalHandler;
  // SA_SIGINFO supplies the si_code that tells integer division apart from other SIGFPE causes.
  // SA_ONSTACK moves the handler to the alternate stack, without which an overflowed stack would
  // leave it no room to run.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

// The alternate signal stack of one thread, given up when the thread ends.
class FaultStack {
 public:
  FaultStack() : size_(std::max<std::size_t>(SIGSTKSZ, 64 * 1024)) {
    memory_ = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory_ == MAP_FAILED) {
      memory_ = nullptr;
      return;
    }
    stack_t stack{};
    stack.ss_sp = memory_;
    stack.ss_size = size_;
    // On failure the memory goes back at once, and the null pointer makes the destructor do
    // nothing.
    if (::sigaltstack(&stack, nullptr) != 0) release();
  }
  ~FaultStack() {
    if (memory_ == nullptr) return;
    stack_t current{};
    // Disabled only if this memory is still the thread's current signal stack; one installed later
    // by other code is left alone. Unmapping comes after, so the kernel never keeps a pointer to
    // freed pages.
    if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory_) {
      stack_t disable{};
      disable.ss_flags = SS_DISABLE;
      ::sigaltstack(&disable, nullptr);
    }
    release();
  }
  FaultStack(const FaultStack&) = delete;
  FaultStack& operator=(const FaultStack&) = delete;

 private:
  void release() {
    ::munmap(memory_, size_);
    memory_ = nullptr;
  }

  std::size_t size_;
  void* memory_ = nullptr;
};

}  // namespace

void ensureFaultStack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
  // Constructed when a thread first gets here and destroyed at its end.
  thread_local FaultStack stack;
}

FaultHandler setAccessViolationHandler(FaultHandler handler) {
  // The slot is filled before the signals are caught, so a fault arriving in between cannot find
  // the old handler under the new action.
  const FaultHandler previous = accessViolationHandler.exchange(handler);
  catchSignal(SIGSEGV);
  catchSignal(SIGBUS);
  return previous;
}

FaultHandler setDivideByZeroHandler(FaultHandler handler) {
  const FaultHandler previous = divideByZeroHandler.exchange(handler);
  catchSignal(SIGFPE);
  return previous;
}

void installFaultHandlers() {
  ensureFaultStack();
  setAccessViolationHandler(&exitOnAccessViolation);
  setDivideByZeroHandler(&exitOnDivideByZero);
}

void exitOnAccessViolation() { reportAndExit("[FENU::segvcatch] Segmentation fault!\n"); }

void exitOnDivideByZero() { reportAndExit("[FENU::segvcatch] Float point error!\n"); }

}  // namespace FENU_Command_Line
