#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include "fenucore/memory/StackBlockPool.h"

namespace ogm {

// The calling thread's low mark: 0 until the thread has an ExtendableStack
// (no check ever fires), then base - usableNativeStack on the native stack,
// and the block's limit on a block. Initial-exec TLS keeps the check to one
// load and one compare.
extern constinit thread_local uintptr_t stackLowMark __attribute__((tls_model("initial-exec")));

// The stack-saver check, inlined into the function that asks: true when
// that function's stack lies below the thread's low mark, so that its
// further calls belong on a new block. It reads the stack pointer, not the
// frame address: asking for the frame address makes every function that
// checks (every call and built-in cell) set up a frame pointer.
[[gnu::always_inline]] inline bool stackLowMarkPassed() {
  uintptr_t stackPointer;
  asm("mov %%rsp, %0" : "=r"(stackPointer));
  return stackPointer < stackLowMark;
}

// A stack spans [limit, base): it grows down from base.
struct StackBounds {
  uintptr_t base = 0;
  uintptr_t limit = 0;
  bool operator==(const StackBounds&) const = default;
};

// One entered block of a thread's chain.
struct StackBlock {
  StackBlock* previous;    // the block below, null for the first
  uintptr_t savedLowMark;  // the thread's low mark before this block
  std::byte* memory;       // lowest address of the block memory
  uintptr_t top;           // memory + size: where the block's stack starts
  uintptr_t limit;         // memory + reserve: the low mark on this block
  uint64_t size;           // blockSize + reserve when the block was taken
};

// A thread's extendable stack: its native stack bounds and low mark, and the
// chain of blocks it runs on. Deep recursion that checks the low mark
// continues with runOnNewBlock, which runs one call on a fresh block and
// comes back to the stack it was called on.
class ExtendableStack {
 public:
  ExtendableStack(const ExtendableStack&) = delete;
  ExtendableStack& operator=(const ExtendableStack&) = delete;
  ~ExtendableStack();

  // The calling thread's ExtendableStack, made on its first call (its limits
  // computed and its low mark set) and destroyed at thread exit.
  static ExtendableStack& initThread();
  // The calling thread's ExtendableStack, or null before initThread.
  static ExtendableStack* active();

  // Changes the parameters (ExtendableStackParameters::set) and returns true,
  // until any thread has entered a block; afterwards returns false and
  // changes nothing.
  static bool configure(uint64_t nativeLimit, uint64_t blockSize, uint64_t maxBlocksPerThread,
                        uint64_t maxBlocksTotal, uint64_t reserve, uint64_t minFrame);
  // Whether any thread has tried to enter a block.
  static bool blocksUsed();
  // Counts as an attempt to enter a block: the stacks of separate execution
  // contexts are blocks too.
  static void noteBlockUse();

  // Runs call() on a new block of the calling thread and returns its result.
  // Nothing is copied: the call sees the caller's objects where they are.
  // A limit that refuses the block throws std::runtime_error before the call
  // runs; whatever the call throws is caught on the block and raised again
  // on the caller's stack, after the block is given back.
  template <class Call>
  static std::invoke_result_t<Call&> runOnNewBlock(Call&& call);
  // The same for a plain function and its argument.
  static void runOnNewBlock(void (*call)(void*), void* context);

  // Bytes of native stack that evaluation may use before blocks are entered.
  uint64_t usableNativeStack() const { return usableNativeStack_; }
  const StackBlockCounters& counters() const { return counters_; }
  // The block the thread runs on; null on the native stack.
  const StackBlock* currentBlock() const { return current_; }
  // The stack the thread runs on: the current block's memory, or the native stack.
  StackBounds stackBounds() const;
  // The native stack as the system gave it when the thread attached.
  const StackBounds& nativeStackBounds() const { return native_; }

  // What the system tells of the calling thread's stack. The main thread
  // with an unlimited RLIMIT_STACK counts as having 32 MiB, what new
  // threads get then.
  static StackBounds queryNativeStackBounds();

 private:
  ExtendableStack();

  void computeLimits();
  // The two halves of running a call on a block: take a block and make it
  // the thread's stack (limits, counters, low mark), and give it back. A
  // refused entry changes nothing.
  StackBlock& enterNewBlock();
  void leaveBlock();
  void releaseBlock(StackBlock* block);

  StackBlock* current_ = nullptr;
  uint64_t usableNativeStack_ = 0;
  StackBlockCounters counters_;
  StackBounds native_;
};

template <class Call>
std::invoke_result_t<Call&> ExtendableStack::runOnNewBlock(Call&& call) {
  using Result = std::invoke_result_t<Call&>;
  using Callable = std::remove_reference_t<Call>;
  if constexpr (std::is_void_v<Result>) {
    runOnNewBlock([](void* c) { (*static_cast<Callable*>(c))(); }, &call);
  } else {
    static_assert(!std::is_reference_v<Result>, "the call returns a value");
    struct Delivery {
      Callable& call;
      std::optional<Result> result;
    } delivery{call, std::nullopt};
    runOnNewBlock([](void* d) {
      auto& to = *static_cast<Delivery*>(d);
      to.result.emplace(to.call());
    }, &delivery);
    return std::move(*delivery.result);
  }
}

}  // namespace ogm
