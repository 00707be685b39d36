/*
 * Defines the out-of-line parts of three kinds of closure cell for hand-built programs: Int
 * operators, a conditional and a recorder. Each operator entry point goes through compute and
 * differs only in where the result lands: the evaluation stack, the caller's cell, a new cell or a
 * plain value. The conditional picks a branch and forwards the same request to it, while the
 * recorder notes its id and then forwards. Frame addresses are kept per thread, but the recorder's
 * order and counts are shared by the whole process without a lock.
 */
#include "fenucore/evaluator/tests/support/StandInCells.h"

#include <cstring>
#include <new>

#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/PrimitiveCells.h"

namespace fenu_test {

using FENU_Evaluator::currentEvaluationState;
using FENU_Evaluator::EvBoolCell;
using FENU_Evaluator::EvCell;
using FENU_Evaluator::EvIntegerCell;

// IntOperatorCell

template <IntOperator Op>
int64_t IntOperatorCell<Op>::compute() {
  const int64_t a = subCell(0).asInt();
  const int64_t b = subCell(1).asInt();
  // Unsigned arithmetic makes overflow wrap, where signed overflow would be undefined: the largest
  // int64_t plus 1 gives the smallest.
  if constexpr (Op == IntOperator::add) return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
  if constexpr (Op == IntOperator::sub) return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
  if constexpr (Op == IntOperator::lessThan) return a < b ? 1 : 0;
}

template <IntOperator Op>
void IntOperatorCell<Op>::construct(void* at) {
  // Both operands are read before anything is written at the target.
  const int64_t value = compute();
  if constexpr (Op == IntOperator::lessThan)
    new (at) EvBoolCell(value != 0);
  else
    new (at) EvIntegerCell(value);
}

template <IntOperator Op>
void IntOperatorCell<Op>::evaluate() {
  // Raw storage, because the kind of cell depends on Op. The primitive cell must fit into the size
  // of one EvCell, and no destructor runs on it here.
  alignas(EvCell) unsigned char value[sizeof(EvCell)];
  construct(value);
  currentEvaluationState().pushMoved(*std::launder(reinterpret_cast<EvCell*>(value)));
}

template <IntOperator Op>
void IntOperatorCell<Op>::evaluateTo(EvCell& out) {
  construct(&out);
}

template <IntOperator Op>
EvCell* IntOperatorCell<Op>::evaluateToNew() {
  // Computed before the allocation, so an operand that throws leaves no unfilled cell behind.
  const int64_t value = compute();
  void* cell = FENU_Evaluator::allocateCells<1>();
  if constexpr (Op == IntOperator::lessThan)
    return new (cell) EvBoolCell(value != 0);
  else
    return new (cell) EvIntegerCell(value);
}

template <IntOperator Op>
int64_t IntOperatorCell<Op>::asInt() {
  return compute();
}

template <IntOperator Op>
bool IntOperatorCell<Op>::asBool() {
  return compute() != 0;
}

template class IntOperatorCell<IntOperator::add>;
template class IntOperatorCell<IntOperator::sub>;
template class IntOperatorCell<IntOperator::lessThan>;

// ConditionalCell

namespace {

constinit thread_local FrameSpread frameSpread;

[[gnu::always_inline]] inline void noteFrame(const void* frame) {
  const auto at = reinterpret_cast<uintptr_t>(frame);
  // Both tests must run: after a reset the range is inverted, so the first address has to set both
  // ends.
  if (at < frameSpread.lowest) frameSpread.lowest = at;
  if (at > frameSpread.highest) frameSpread.highest = at;
}

}  // namespace

FrameSpread& threadFrameSpread() { return frameSpread; }

EvCell& ConditionalCell::branch() {
  // When the branch is entered as a tail call, a loop notes nearly the same address at each step
  // and the spread stays small. Native frames that pile up widen it.
  noteFrame(__builtin_frame_address(0));
  return subCell(subCell(0).asBool() ? 1 : 2);
}

void ConditionalCell::evaluate() { return branch().evaluate(); }

void ConditionalCell::evaluateTo(EvCell& out) { return branch().evaluateTo(out); }

EvCell* ConditionalCell::evaluateToNew() { return branch().evaluateToNew(); }

int64_t ConditionalCell::asInt() { return branch().asInt(); }

double ConditionalCell::asFloat() { return branch().asFloat(); }

bool ConditionalCell::asBool() { return branch().asBool(); }

kvu::DateTime ConditionalCell::asDateTime() { return branch().asDateTime(); }

void ConditionalCell::asString(kvu::kvuStdString& io) { return branch().asString(io); }

// RecordingCell

namespace {

std::vector<uint64_t> recordedOrder;
std::array<uint32_t, 64> evaluationCounts{};

}  // namespace

RecordingCell::RecordingCell(uint64_t id) {
  // Keeps the id inside the 64 counters: 70 is stored as 6, and evaluationsOf(70) reads that same
  // counter.
  const uint64_t kept = id % 64;
  std::memcpy(extraData(), &kept, sizeof kept);
}

uint64_t RecordingCell::id() const {
  uint64_t value;
  std::memcpy(&value, extraData(), sizeof value);
  return value;
}

void RecordingCell::note() {
  recordedOrder.push_back(id());
  ++evaluationCounts[id()];
}

void RecordingCell::evaluate() {
  // Noted before the sub-cell runs, so an outer recorder comes before the ones nested in it.
  note();
  return subCell(0).evaluate();
}

void RecordingCell::evaluateTo(EvCell& out) {
  note();
  return subCell(0).evaluateTo(out);
}

EvCell* RecordingCell::evaluateToNew() {
  note();
  return subCell(0).evaluateToNew();
}

int64_t RecordingCell::asInt() {
  note();
  return subCell(0).asInt();
}

bool RecordingCell::asBool() {
  note();
  return subCell(0).asBool();
}

void RecordingCell::reset() {
  recordedOrder.clear();
  evaluationCounts.fill(0);
}

std::vector<uint64_t>& RecordingCell::order() { return recordedOrder; }

uint32_t RecordingCell::evaluationsOf(uint64_t id) { return evaluationCounts[id % 64]; }

}  // namespace fenu_test
