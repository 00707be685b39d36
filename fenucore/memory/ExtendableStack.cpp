#include "fenucore/memory/ExtendableStack.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <stdexcept>

#include "fenucore/memory/ExtendableStackParameters.h"
#include "fenucore/memory/StackSwitch.h"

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

void ExtendableStack::noteBlockUse() { anyBlockUsed.store(true, std::memory_order_relaxed); }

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
  noteBlockUse();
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
  std::exception_ptr thrown;
  try {
    thrown = runOnStack(block.memory, block.top, call, context);
  } catch (...) {
    // Only the unwinding of a thread that is cancelled or exits on the block
    // comes back to this stack as an exception.
    stack.leaveBlock();
    throw;
  }
  stack.leaveBlock();
  if (thrown) std::rethrow_exception(std::move(thrown));
}

}  // namespace ogm
