#pragma once

#include <cstdint>

#include "fenucore/evaluator/EvCell.h"

namespace FENU_Libraries {

// The kernels that apply a function value of the program again and again on
// the calling thread's evaluation stack. A call pushes its arguments, makes
// them a frame, applies the function and leaves the frame (which releases
// the arguments). An accumulator is moved into the frame (no copy repair);
// a value the kernel keeps is copied. Exceptions of the function pass
// through; the frame left on the stack then is the caller's evaluation
// mark's to remove, and the cell the kernel held is released.
class SequenceAlgorithms {
 public:
  // fn(...fn(fn(init, from), from + step)..., last): the values from from
  // toward to by step, to included when a step lands on it, never passing
  // it. A step of 0 goes one toward to; a step pointing away from to visits
  // from alone. init (a pool cell) is consumed; the final accumulator (a
  // pool cell) belongs to the caller.
  static FENU_Evaluator::EvCell* iterateRange(FENU_Evaluator::EvCell& fn, int64_t from, int64_t to, int64_t step,
                                              FENU_Evaluator::EvCell* init);

  // x, fn(x), fn(fn(x)) ... until cond holds for it (tested before the
  // first application). x (a pool cell) is consumed; the result (a pool
  // cell) belongs to the caller.
  static FENU_Evaluator::EvCell* repeatUntil(FENU_Evaluator::EvCell& fn, FENU_Evaluator::EvCell& cond,
                                             FENU_Evaluator::EvCell* x);
};

}  // namespace FENU_Libraries
