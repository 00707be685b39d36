#include "fenucore/memory/ExtendableStack.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <stdexcept>

#include "fenucore/memory/ExtendableStackParameters.h"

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

constinit thread_local uintptr_t stackLowMark __attribute__((tls_model("initial-exec"))) = 0;

namespace {

thread_local ExtendableStack* activeStack = nullptr;
std::atomic<bool> anyBlockUsed{false};

// Native stack that evaluation leaves alone besides the reserve: the thread's
// own start-up frames, its TLS and what runs below the last check.
constexpr uint64_t kNativeStackMargin = 0x8000;
// glibc's stack for new threads when RLIMIT_STACK is unlimited.
constexpr uint64_t kUnlimitedMainStackSize = uint64_t{32} << 20;

// One call on a block, kept in the runner's frame below the block.
struct BlockCall {
  void (*call)(void*);
  void* context;
  std::exception_ptr exception;  // what the call threw, raised again below the block
#if defined(__SANITIZE_ADDRESS__)
  void* callerFakeStack = nullptr;
  const void* callerStackBottom = nullptr;
  size_t callerStackSize = 0;
#endif
#if defined(__SANITIZE_THREAD__)
  void* callerFiber = nullptr;
  void* blockFiber = nullptr;
#endif
};

// The sanitizers keep their own record of the stack a thread runs on; they
// are told each switch in two steps, just before it and just after it.
OGM_SWITCH_CODE void startSwitchToBlock([[maybe_unused]] BlockCall& run,
                                        [[maybe_unused]] const StackBlock& block) {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_start_switch_fiber(&run.callerFakeStack, block.memory,
                                 block.top - reinterpret_cast<uintptr_t>(block.memory));
#endif
#if defined(__SANITIZE_THREAD__)
  run.callerFiber = __tsan_get_current_fiber();
  run.blockFiber = __tsan_create_fiber(0);
  __tsan_switch_to_fiber(run.blockFiber, 0);
#endif
}

OGM_SWITCH_CODE void finishSwitchToBlock([[maybe_unused]] BlockCall& run) {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_finish_switch_fiber(nullptr, &run.callerStackBottom, &run.callerStackSize);
#endif
}

OGM_SWITCH_CODE void startReturnFromBlock([[maybe_unused]] BlockCall& run) {
#if defined(__SANITIZE_ADDRESS__)
  // The block's fake stack, if any, ends with it.
  __sanitizer_start_switch_fiber(nullptr, run.callerStackBottom, run.callerStackSize);
#endif
#if defined(__SANITIZE_THREAD__)
  __tsan_switch_to_fiber(run.callerFiber, 0);
#endif
}

OGM_SWITCH_CODE void finishReturnFromBlock([[maybe_unused]] BlockCall& run) {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_finish_switch_fiber(run.callerFakeStack, nullptr, nullptr);
#endif
#if defined(__SANITIZE_THREAD__)
  __tsan_destroy_fiber(run.blockFiber);
#endif
}

// The first frame on the block. A C++ exception is kept and leaves the block
// as a value. What is not one (the unwinding of a thread that is cancelled
// or exits) cannot be kept and goes on down the stack.
OGM_SWITCH_CODE void runBlockCall(void* argument) {
  BlockCall& run = *static_cast<BlockCall*>(argument);
  finishSwitchToBlock(run);
  try {
    run.call(run.context);
  } catch (...) {
    run.exception = std::current_exception();
    if (!run.exception) {
      startReturnFromBlock(run);
      throw;
    }
  }
  startReturnFromBlock(run);
}

}  // namespace

ExtendableStack::ExtendableStack() {
  counters_.parent = &StackBlockPool::instance().counters();
  stackLowMark = 0;
  computeLimits();
  activeStack = this;
}

ExtendableStack::~ExtendableStack() {
  // Blocks are still held only when the thread left them without returning.
  while (current_ != nullptr) {
    StackBlock* block = current_;
    current_ = block->previous;
    releaseBlock(block);
  }
  stackLowMark = 0;
  activeStack = nullptr;
}

ExtendableStack& ExtendableStack::initThread() {
  if (activeStack != nullptr) return *activeStack;
  static thread_local ExtendableStack stack;
  return stack;
}

ExtendableStack* ExtendableStack::active() { return activeStack; }

bool ExtendableStack::configure(uint64_t nativeLimit, uint64_t blockSize,
                                uint64_t maxBlocksPerThread, uint64_t maxBlocksTotal,
                                uint64_t reserve, uint64_t minFrame) {
  if (blocksUsed()) return false;
  ExtendableStackParameters::instance().set(nativeLimit, blockSize, maxBlocksPerThread,
                                            maxBlocksTotal, reserve, minFrame);
  return true;
}

bool ExtendableStack::blocksUsed() { return anyBlockUsed.load(std::memory_order_relaxed); }

StackBounds ExtendableStack::queryNativeStackBounds() {
  pthread_attr_t attributes;
  void* low = nullptr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) {
    // Unknown bounds: a stack that starts here and has no room, so that the
    // first check below this frame enters a block.
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return {here, here};
  }
  pthread_attr_getstack(&attributes, &low, &size);
  pthread_attr_destroy(&attributes);
  StackBounds bounds{reinterpret_cast<uintptr_t>(low) + size, reinterpret_cast<uintptr_t>(low)};
  // For the main thread with an unlimited stack glibc reports the whole gap
  // down to the next mapping, which other mappings may take later.
  rlimit limit{};
  if (gettid() == getpid() && getrlimit(RLIMIT_STACK, &limit) == 0 &&
      limit.rlim_cur == RLIM_INFINITY && size > kUnlimitedMainStackSize)
    bounds.limit = bounds.base - kUnlimitedMainStackSize;
  return bounds;
}

void ExtendableStack::computeLimits() {
  const ExtendableStackParameters& parameters = ExtendableStackParameters::instance();
  native_ = queryNativeStackBounds();
  const uint64_t size = native_.base - native_.limit;
  const uint64_t keptFree = parameters.reserve() + kNativeStackMargin;
  // A stack too small for the margin gets 0: the first check enters a block.
  uint64_t usable = size > keptFree ? size - keptFree : 0;
  if (parameters.nativeLimit() != 0 && usable > parameters.nativeLimit())
    usable = parameters.nativeLimit();
  usableNativeStack_ = usable;
  stackLowMark = native_.base - usable;
}

StackBounds ExtendableStack::stackBounds() const {
  if (current_ == nullptr) return native_;
  return {current_->top, reinterpret_cast<uintptr_t>(current_->memory)};
}

StackBlock& ExtendableStack::enterNewBlock() {
  anyBlockUsed.store(true, std::memory_order_relaxed);
  const ExtendableStackParameters& parameters = ExtendableStackParameters::instance();
  if (counters_.inUse.load(std::memory_order_relaxed) >= parameters.maxBlocksPerThread())
    throw std::runtime_error(kThreadStackLimitText);
  StackBlockPool& pool = StackBlockPool::instance();
  if (pool.counters().inUse.load(std::memory_order_relaxed) >= parameters.maxBlocksTotal())
    throw std::runtime_error(kGlobalStackLimitText);
  const uint64_t reserve = parameters.reserve();
  const uint64_t size = parameters.blockSize() + reserve;
  std::byte* memory = pool.acquire(size);
  StackBlock* block;
  try {
    block = new StackBlock{current_, stackLowMark, memory,
                           reinterpret_cast<uintptr_t>(memory) + size,
                           reinterpret_cast<uintptr_t>(memory) + reserve, size};
  } catch (...) {
    pool.release(size, memory);
    throw;
  }
  counters_.take();
  current_ = block;
  stackLowMark = block->limit;
  return *block;
}

void ExtendableStack::leaveBlock() {
  StackBlock* block = current_;
  stackLowMark = block->savedLowMark;
  current_ = block->previous;
  // The block below stays in use: only the block left goes back.
  block->previous = nullptr;
  releaseBlock(block);
}

void ExtendableStack::releaseBlock(StackBlock* block) {
  counters_.giveBack();
  StackBlockPool::instance().release(block->size, block->memory);
  delete block;
}

void ExtendableStack::runOnNewBlock(void (*call)(void*), void* context) {
  ExtendableStack& stack = initThread();
  StackBlock& block = stack.enterNewBlock();
  BlockCall run{call, context, nullptr};
  startSwitchToBlock(run, block);
  try {
    ogmCallOnStack(&run, &runBlockCall, reinterpret_cast<void*>(block.top & ~uintptr_t{15}));
  } catch (...) {
    // Only the unwinding of a thread that is cancelled or exits on the block
    // comes back to this stack as an exception.
    finishReturnFromBlock(run);
    stack.leaveBlock();
    throw;
  }
  finishReturnFromBlock(run);
  stack.leaveBlock();
  if (run.exception) std::rethrow_exception(std::move(run.exception));
}

}  // namespace ogm
