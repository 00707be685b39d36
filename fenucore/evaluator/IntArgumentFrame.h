#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/ReferenceCells.h"

namespace FENU_Evaluator {

// The class identity of Cell (its first word), known to the compiler: a
// cell built in local storage whose first word is read back, never
// destroyed (cells give up nothing by destruction).
template <class Cell, class... A>
[[gnu::always_inline]] inline uintptr_t classIdentityOf(A... a) noexcept {
  alignas(Cell) unsigned char storage[sizeof(Cell)];
  return (new (storage) Cell(a...))->classIdentity();
}

// A frame of N Int arguments that a loop of a built-in keeps pushed while it
// applies one function value again and again: each step writes the new
// argument values into the frame's cells, applies, and goes on, instead of
// pushing N values, pushing a frame, popping and releasing them. Int values
// own nothing, so writing over them gives nothing up.
//
// An application may leave the frame otherwise than it found it: a tail call
// of the function replaced the arguments (with values of any kind, of any
// count), or a function with local named expressions left their lazy frame
// cells above the arguments. Then the frame is popped (which releases what it
// holds) and pushed again before the next step. When an application throws,
// the frame stays for the enclosing EvaluationStackMark to unwind, as with a
// frame pushed per step.
template <unsigned N>
class IntArgumentFrame {
  static_assert(N >= 1);

 public:
  explicit IntArgumentFrame(EvaluationState& state)
      : state_(state) {
    push();
  }
  IntArgumentFrame(const IntArgumentFrame&) = delete;
  IntArgumentFrame& operator=(const IntArgumentFrame&) = delete;

  // Argument k (from 1) of the next application.
  void set(std::size_t k, int64_t value) noexcept { new (&state_.argument(k)) EvIntegerCell(value); }

  // fn applied to the frame, its result as an Int; the frame is then ready
  // for the next step's set.
  int64_t applyAsInt(EvCell& fn) {
    const int64_t result = fn.applyAsInt();
    restore();
    return result;
  }

  // After an application that the caller made itself (one that gives a
  // cell, which the caller takes charge of first): the frame made ready for
  // the next step's set. The same top and argument count mean the same
  // frame: one replaced by a frame of another count, or with lazy cells
  // above it, differs in one of them.
  // The check is inline in the loop, what it may find out of line.
  [[gnu::always_inline]] void restore() {
    if (state_.cellsInUse() == top_ && state_.currentArgumentCount() == N) [[likely]] {
      // Only a tail call of the same arity puts other values here.
      for (std::size_t k = 1; k <= N; ++k) {
        EvCell& cell = state_.argument(k);
        // The class of Int cells is an address the compiler knows: no
        // register of the loop holds it.
        if (cell.classIdentity() != classIdentityOf<EvIntegerCell>(int64_t{0})) [[unlikely]] replaceByInt(cell);
      }
      return;
    }
    renew();
  }

  // apply() (an application of a function value to the frame, as
  // withIntApplication or withBoolApplication gives it), its Int or Bool;
  // the frame is then ready for the next step's set.
  template <class Apply>
  auto applyBy(Apply apply) {
    const auto result = apply();
    restore();
    return result;
  }

  // Leaves the frame at the loop's end.
  void pop() { state_.popFrame(); }

 private:
  [[gnu::noinline]] static void replaceByInt(EvCell& cell) {
    cell.release();
    new (&cell) EvIntegerCell(0);
  }
  [[gnu::noinline]] void renew() {
    state_.popFrame();
    push();
  }
  void push() {
    for (unsigned k = 0; k < N; ++k) state_.pushMoved(EvIntegerCell(0));
    state_.pushFrame(N);
    top_ = state_.cellsInUse();
  }

  EvaluationState& state_;
  std::size_t top_ = 0;
};

// The function cell of a reference to a function (a named function or a
// lambda as a value), else nullptr: its typed operations are what the
// reference's application would call.
inline EvCell* referencedFunction(EvCell& fn) {
  if (fn.classIdentity() != classIdentityOf<EvFunctionReferenceCell>(nullptr)) return nullptr;
  return static_cast<EvFunctionReferenceCell&>(fn).function();
}

// loop(apply) with apply() the Int application of fn to the frame its
// caller pushed, chosen once for the loop: a reference to a function
// applies by the typed operation of the function's own cell, one call less
// a step; any other function value by its applyAsInt.
template <class Loop>
void withIntApplication(EvCell& fn, Loop loop) {
  if (EvCell* function = referencedFunction(fn))
    loop([function] { return function->asInt(); });
  else
    loop([&fn] { return fn.applyAsInt(); });
}

// withIntApplication for a predicate: apply() gives fn's Bool.
template <class Loop>
void withBoolApplication(EvCell& fn, Loop loop) {
  if (EvCell* function = referencedFunction(fn))
    loop([function] { return function->asBool(); });
  else
    loop([&fn] { return fn.applyAsBool(); });
}

}  // namespace FENU_Evaluator
