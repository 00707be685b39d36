#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/evaluator/EvaluatorOptions.h"
#include "fenucore/memory/MemoryPool.h"
#include "fenucore/util/MessageReporter.h"

namespace FENU_Evaluator {

class ProgramContextInterface;
class ServiceInterface;

// The evaluation stack of 16-byte values with the current call frame, and
// the frame stack that links frames. Registered as the pool
// "ResultStack:" + name, so memory reports list every evaluation stack.
//
// Every value below top is owned by the stack. Cell 0 is a placeholder that
// is never read, written or released. A frame of N arguments has them at
// argumentBase + 1 ... argumentBase + N; framePointer is its last argument.
// Each frame adds two entries to the frame stack: the link (the distance in
// cells from the previous frame pointer) and N. Pointers into the stack are
// invalidated by a push that grows it: callers keep indices across pushes.
class ResultStack_Atom : public ogm::MemoryPoolWithUsageCounter<0> {
 public:
  static constexpr std::size_t kInitialCells = 10000;
  static constexpr std::size_t kInitialFrameEntries = 128;

  // Frees the stack and the frame stack; values still on it are not released.
  ~ResultStack_Atom() override;
  ResultStack_Atom(const ResultStack_Atom&) = delete;
  ResultStack_Atom& operator=(const ResultStack_Atom&) = delete;

 protected:
  // The state built on it enters the registry.
  explicit ResultStack_Atom(const std::string& name);

 public:
  EvCell* begin() const noexcept { return storage_; }
  EvCell* top() const noexcept { return top_; }
  EvCell* capacityEnd() const noexcept { return capacityEnd_; }
  EvCell* framePointer() const noexcept { return framePointer_; }
  EvCell* argumentBase() const noexcept { return argumentBase_; }
  std::size_t cellsInUse() const noexcept { return static_cast<std::size_t>(top_ - storage_); }
  std::size_t capacity() const noexcept { return static_cast<std::size_t>(capacityEnd_ - storage_); }

  // Argument k of the current frame, counted from 1.
  EvCell& argument(std::size_t k) const noexcept { return argumentBase_[k]; }
  EvCell& topValue() const noexcept { return top_[-1]; }

  // Pushes a copy of value: its bytes at top, afterCopy there, and only then
  // top advances. A full stack grows to twice its cells first, the copy
  // being made in a local cell meanwhile (released when the growth fails).
  void pushCopy(EvCell& value) {
    if (top_ == capacityEnd_) [[unlikely]] {
      pushCopyGrowing(value);
      return;
    }
    EvCell::rawCopy(top_, value)->afterCopy();
    ++top_;
  }
  // Pushes the bytes of a value whose ownership passes to the stack. When
  // the growth fails the caller still owns the value.
  void pushMoved(const EvCell& value) {
    if (top_ == capacityEnd_) [[unlikely]] grow();
    EvCell::rawCopy(top_, value);
    ++top_;
  }
  // Releases the top value and drops it. An Int, the commonest value of
  // frames, owns nothing: it is dropped without the call.
  void popAndRelease() noexcept {
    --top_;
    if (top_->classIdentity() != intClass_) top_->release();
  }
  // Releases the values from top down to end, top first, and drops them.
  // Each value is released with top just below it, as popAndRelease does.
  // Inline the values are only scanned, which calls nothing; from the first
  // value that owns something on, the release is out of line.
  [[gnu::always_inline]] void releaseDownTo(EvCell* end) noexcept {
    for (EvCell* p = top_; p > end;) {
      --p;
      if (p->classIdentity() != intClass_) [[unlikely]] return releaseOwnedDownTo(p, end);
    }
    top_ = end;
  }
  // Drops the top value unreleased: it owns nothing, or its owner is now
  // elsewhere.
  void dropTop() noexcept { --top_; }
  // Moves the top value into out (the caller then owns it).
  void popMovedTo(EvCell& out) noexcept {
    --top_;
    EvCell::rawCopy(&out, *top_);
  }

  // After the caller pushed n argument values: makes them the current frame.
  // The frame operations are forced inline: they are the call path of every
  // function cell, and the inliner of the -O2 function-cell units keeps them
  // out of line otherwise.
  [[gnu::always_inline]] void pushFrame(uint32_t n) {
    if (framesEnd_ - framesTop_ < 2) [[unlikely]] growFrames();
    // Read before the record is written: a store through a uint32_t* may
    // alias any member, and would make the compiler read them again.
    EvCell* const top = top_;
    const auto link = static_cast<uint32_t>((top - 1) - framePointer_);
    uint32_t* const record = framesTop_;
    record[0] = link;
    record[1] = n;
    framesTop_ = record + 2;
    setFrame(top - 1, top - (static_cast<std::ptrdiff_t>(n) + 1));
  }

  // Leaves the current frame: its arguments and whatever lies above them are
  // released, top first. Returns 16 x the argument count of the frame that
  // becomes current.
  [[gnu::always_inline]] std::size_t popFrame() {
    if (framesTop_ - frames_ <= 2) [[unlikely]] throwNoFramePushed();
    return popOwnFrame();
  }

  // popFrame for a caller that pushed the frame itself and whose callee
  // returned normally, so that the frame is the current one: the calls of
  // the function cells, which skip popFrame's check for a pushed frame.
  [[gnu::always_inline]] std::size_t popOwnFrame() {
    releaseDownTo(argumentBase_ + 1);
    uint32_t* const record = framesTop_ - 2;
    EvCell* const framePointer = framePointer_ - record[0];
    const uint32_t m = record[-1];
    framesTop_ = record;
    setFrame(framePointer, framePointer - m);
    return std::size_t{16} * m;
  }

  // Leaves the frame that the caller pushed after its body pushed one
  // result: the frame is popped as by popOwnFrame, without the result, which then moves down into
  // the place of the frame's first argument (raw bytes: it stays owned).
  [[gnu::always_inline]] void popFrameMovingResult() {
    EvCell* result = --top_;
    popOwnFrame();
    if (result != top_) EvCell::rawCopy(top_, *result);
    ++top_;
  }

  // A call in tail position: the current frame's function calls a function
  // of n arguments whose values have just been pushed. The old arguments
  // and what lies between them and the new ones are released (in increasing
  // order) and the new values moved down into their place; the frame stack
  // and the stack do not grow.
  [[gnu::always_inline]] void replaceFrame(uint32_t n) {
    if (framesTop_ - frames_ <= 2) [[unlikely]] throwNoFramePushed();
    // The commonest step replaces Ints: the scan calls nothing, and a value
    // that owns something sends the whole replacement out of line, so that
    // the inline path keeps its values in scratch registers.
    for (EvCell *p = argumentBase_ + 1, *values = top_ - n; p < values; ++p)
      if (p->classIdentity() != intClass_) [[unlikely]] return replaceFrameReleasing(n);
    moveIntoFrame(n);
  }

  // Makes room for at least c cells, keeping the values and the frame.
  void reserve(std::size_t c);

  // The frame stack: the number of frames (the base frame counts) and the
  // link and argument count of frame i (0 is the base frame).
  std::size_t frameCount() const noexcept { return static_cast<std::size_t>(framesTop_ - frames_) / 2; }
  uint32_t frameLink(std::size_t i) const noexcept { return frames_[2 * i]; }
  uint32_t frameArgumentCount(std::size_t i) const noexcept { return frames_[2 * i + 1]; }
  // The argument count of the current frame.
  uint32_t currentArgumentCount() const noexcept { return framesTop_[-1]; }

  // Only the placeholder and the base frame, in arrays of the initial sizes:
  // the stack is as a new one is.
  bool leftAsNew() const noexcept;

 private:
  friend class EvaluationStackMark;

  // The two frame pointers, each by its own 8-byte store. Left to itself
  // the compiler writes them (and reads top_ beside them) as one 16-byte
  // vector; the next push or argument read then waits for that store to
  // reach the cache instead of taking its value from the store buffer.
  [[gnu::always_inline]] void setFrame(EvCell* framePointer, EvCell* argumentBase) noexcept {
    asm("" : "+r"(framePointer), "+r"(argumentBase));
    framePointer_ = framePointer;
    argumentBase_ = argumentBase;
  }

  // releaseDownTo from p, the topmost value that is not an Int, on.
  void releaseOwnedDownTo(EvCell* p, EvCell* end) noexcept;
  // replaceFrame once its scan found a value that owns something: the
  // cells from the first argument up to the new values are released, in
  // increasing order, then moveIntoFrame.
  void replaceFrameReleasing(uint32_t n);
  // The rest of replaceFrame: the n values at the top moved down into the
  // place of the first argument, the frame record and pointer set to them.
  [[gnu::always_inline]] void moveIntoFrame(uint32_t n) noexcept {
    uint32_t* const record = framesTop_ - 2;
    const uint32_t c = record[1];
    EvCell* const first = argumentBase_ + 1;
    EvCell* const values = top_ - n;
    if (values > first) {
      for (uint32_t i = 0; i < n; ++i) EvCell::rawCopy(first + i, values[i]);
      top_ = first + n;
    }
    record[0] += n - c;
    record[1] = n;
    framePointer_ = first + (static_cast<std::ptrdiff_t>(n) - 1);
  }
  void grow();
  void pushCopyGrowing(EvCell& value);
  void growFrames();
  [[noreturn]] static void throwNoFramePushed();

  // Releases the values above topCells (top first), cuts the frame stack to
  // frameEntries and restores the frame pointers.
  void unwindTo(std::size_t topCells, std::size_t framePointerCell, std::size_t argumentBaseCell,
                std::size_t frameEntries) noexcept;

  EvCell* storage_ = nullptr;
  EvCell* capacityEnd_ = nullptr;
  EvCell* top_ = nullptr;
  EvCell* framePointer_ = nullptr;
  EvCell* argumentBase_ = nullptr;
  // The frame stack's entries, from frames_ to framesTop_, room up to
  // framesEnd_: a plain array, so that the frame operations inline to a
  // few loads and stores.
  uint32_t* frames_ = nullptr;
  uint32_t* framesTop_ = nullptr;
  uint32_t* framesEnd_ = nullptr;
  // The class identity of Int values, which popAndRelease drops unreleased.
  uintptr_t intClass_ = 0;
};

// The evaluation record of one thread context: its evaluation stack, its
// options stack, the thread's message reporter and the service that runs
// the program. While the context is active on a thread, the thread's
// current-state pointer designates it.
class EvaluationState : public ResultStack_Atom {
 public:
  // Builds the state of a new thread context (initThreadEvaluationResources):
  // the stack "ResultStack:Default" with its base frame; a reporter "Thread"
  // below the program context's reporter (none without a program context),
  // when first asked for;
  // the service; one options entry, the service's or the default. An entry
  // with stack settings configures the extendable stack and attaches the
  // calling thread's.
  EvaluationState(std::shared_ptr<ServiceInterface> service, const ProgramContextInterface* programContext);
  ~EvaluationState() override;
  EvaluationState(const EvaluationState&) = delete;
  EvaluationState& operator=(const EvaluationState&) = delete;

  // Under an entry whose mode is fixed by a marker, the new entry keeps that
  // mode and parameter, takes e's flags and the default stack fields.
  void pushOptions(const EvaluatorOptions& e);
  // Removes the top entry; an empty stack stays empty.
  void popOptions() noexcept;
  const EvaluatorOptions& topOptions() const { return options_.back(); }
  const std::deque<EvaluatorOptions>& options() const noexcept { return options_; }

  // Made on first use: the reporter is silent, and most thread contexts
  // (a web request's two among them) never report. Null when it cannot be
  // made.
  kvu::MessageReporter* reporter() const noexcept {
    if (kvu::MessageReporter* made = reporter_.load(std::memory_order_acquire)) [[likely]]
      return made;
    return makeReporter();
  }
  const std::shared_ptr<ServiceInterface>& service() const noexcept { return service_; }

  // A thread keeps the states of thread contexts that ended on it, their
  // stacks left as new, for its next thread contexts: making a stack and
  // registering its pool cost more than the rest of a web request's state.
  // retire lets go of what the ended context gave the state (reporter,
  // service, options); renew makes a retired state what the constructor
  // would have made.
  void retire() noexcept;
  void renew(std::shared_ptr<ServiceInterface> service, const ProgramContextInterface* programContext);

 private:
  void initThreadEvaluationResources(std::shared_ptr<ServiceInterface> service,
                                     const ProgramContextInterface* programContext);

  kvu::MessageReporter* makeReporter() const noexcept;

  std::deque<EvaluatorOptions> options_;
  // The parent of the reporter; the thread context keeps it alive.
  const ProgramContextInterface* programContext_ = nullptr;
  // Owned. Atomic: another thread may ask for the reporter of a context
  // while the context's own thread does.
  mutable std::atomic<kvu::MessageReporter*> reporter_{nullptr};
  std::shared_ptr<ServiceInterface> service_;
};

// The calling thread's current state: the state of the active thread
// context, null while no context is pushed on the thread.
extern constinit thread_local EvaluationState* tlsCurrentEvaluationState __attribute__((tls_model("initial-exec")));

[[noreturn]] void throwNoEvaluationState();

// The current state; throws std::logic_error when no context is active.
inline EvaluationState& currentEvaluationState() {
  if (EvaluationState* state = tlsCurrentEvaluationState) [[likely]]
    return *state;
  throwNoEvaluationState();
}

// The reporter of the current state; null when no context is active.
kvu::MessageReporter* currentMessageReporter() noexcept;

// Keeps the evaluation stack's top, frame and frame-stack depth (as cell
// indices, valid across growth). When it ends, whatever an evaluation left
// above the mark (values and frames, say after an exception) is released,
// top first, and the frame restored. Every evaluation holds one.
class EvaluationStackMark {
 public:
  explicit EvaluationStackMark(ResultStack_Atom& stack) noexcept;
  EvaluationStackMark() : EvaluationStackMark(currentEvaluationState()) {}
  ~EvaluationStackMark();
  EvaluationStackMark(const EvaluationStackMark&) = delete;
  EvaluationStackMark& operator=(const EvaluationStackMark&) = delete;

 private:
  ResultStack_Atom& stack_;
  std::size_t top_;
  std::size_t framePointer_;
  std::size_t argumentBase_;
  std::size_t frameEntries_;
};

// Pushes an options entry on a state for the life of the scope.
class ScopedEvaluatorOptions {
 public:
  ScopedEvaluatorOptions(EvaluationState& state, const EvaluatorOptions& options) : state_(state) {
    state_.pushOptions(options);
  }
  ~ScopedEvaluatorOptions() { state_.popOptions(); }
  ScopedEvaluatorOptions(const ScopedEvaluatorOptions&) = delete;
  ScopedEvaluatorOptions& operator=(const ScopedEvaluatorOptions&) = delete;

 private:
  EvaluationState& state_;
};

}  // namespace FENU_Evaluator
