#pragma once

#include <cstddef>
#include <cstdint>

#include "fenucore/evaluator/EvClosureCell.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/memory/ExtendableStack.h"

namespace fenu_test {

// The evaluation stack's use and capacity and the frame count at one moment.
struct Snapshot {
  std::size_t used = 0, capacity = 0, frames = 0;
  bool operator==(const Snapshot&) const = default;
};

// Notes the stacks each time its Int is asked (an operand in a loop), then
// is its sub-cell.
class StackNote : public FENU_Evaluator::EvClosureCell<1, 0> {
 public:
  int64_t asInt() override {
    FENU_Evaluator::EvaluationState& s = FENU_Evaluator::currentEvaluationState();
    const Snapshot now{s.cellsInUse(), s.capacity(), s.frameCount()};
    if (++steps == 10) atStep10 = now;
    last = now;
    return subCell(0).asInt();
  }
  static inline uint64_t steps = 0;
  static inline Snapshot atStep10, last;
};

// Runs on the native stack until its frame is below the thread's low mark,
// then calls f there.
template <class F>
[[gnu::noinline]] void belowTheLowMark(F& f) {
  volatile char room[512];
  room[0] = 0;
  if (ogm::stackLowMarkPassed())
    f();
  else
    belowTheLowMark(f);
  room[0] = room[0] + 1;
}

}  // namespace fenu_test
