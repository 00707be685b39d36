#include "fenucore/libraries/sequence/SequenceAlgorithms.h"

#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/libraries/BuiltinCells.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvCell;

namespace {

// The pool cell's value moves onto the stack; the emptied cell goes back
// to the pool unreleased. When the stack cannot grow, the cell stays with
// its owner.
void pushMovedCell(FENU_Evaluator::EvaluationState& state, TakenCell& cell) {
  state.pushMoved(*cell);
  FENU_Evaluator::freeCells<1>(cell.take());
}

}  // namespace

EvCell* SequenceAlgorithms::iterateRange(EvCell& fn, int64_t from, int64_t to, int64_t step, EvCell* init) {
  TakenCell acc(init);
  FENU_Evaluator::EvaluationState& state = FENU_Evaluator::currentEvaluationState();
  const bool down = to < from;
  if (step == 0) step = down ? -1 : 1;
  // The distance and the stride as unsigned magnitudes: the loop counts
  // what remains, so it ends even where i would leave the Int range.
  const uint64_t distance = down ? static_cast<uint64_t>(from) - static_cast<uint64_t>(to)
                                 : static_cast<uint64_t>(to) - static_cast<uint64_t>(from);
  const bool once = down ? step > 0 : step < 0;
  const uint64_t stride = step > 0 ? static_cast<uint64_t>(step) : 0 - static_cast<uint64_t>(step);
  uint64_t remaining = distance;
  int64_t i = from;
  for (;;) {
    pushMovedCell(state, acc);
    state.pushMoved(FENU_Evaluator::EvIntegerCell(i));
    state.pushFrame(2);
    acc.reset(fn.applyToNew());
    state.popFrame();
    if (once || remaining < stride) break;
    remaining -= stride;
    i = static_cast<int64_t>(static_cast<uint64_t>(i) + static_cast<uint64_t>(step));
  }
  return acc.take();
}

EvCell* SequenceAlgorithms::repeatUntil(EvCell& fn, EvCell& cond, EvCell* x) {
  TakenCell value(x);
  FENU_Evaluator::EvaluationState& state = FENU_Evaluator::currentEvaluationState();
  for (;;) {
    state.pushCopy(*value);
    state.pushFrame(1);
    const bool done = cond.applyAsBool();
    state.popFrame();
    if (done) return value.take();
    pushMovedCell(state, value);
    state.pushFrame(1);
    value.reset(fn.applyToNew());
    state.popFrame();
  }
}

}  // namespace FENU_Libraries
