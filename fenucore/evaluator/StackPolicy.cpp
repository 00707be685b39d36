/*
 * Moves a cell's evaluation onto a fresh stack block, so that deep recursion can go on when the
 * current stack runs low. Each wrapper only forwards to the slot of its own name, and the same
 * cell does the work there.
 */
#include "fenucore/evaluator/StackPolicy.h"

#include "fenucore/memory/ExtendableStack.h"

namespace FENU_Evaluator {

using ogm::ExtendableStack;

// Nothing is relocated when a block is entered: out, io and the results land
// where the caller keeps them.

void StackPolicy_StackSaverOn::evaluate(EvCell& cell) {
  // The lambda may capture by reference because the call returns only after the slot has ended,
  // while the caller's frame is still alive.
  ExtendableStack::runOnNewBlock([&cell] { cell.evaluate(); });
}

void StackPolicy_StackSaverOn::evaluateTo(EvCell& cell, EvCell& out) {
  ExtendableStack::runOnNewBlock([&cell, &out] { cell.evaluateTo(out); });
}

EvCell* StackPolicy_StackSaverOn::evaluateToNew(EvCell& cell) {
  return ExtendableStack::runOnNewBlock([&cell] { return cell.evaluateToNew(); });
}

int64_t StackPolicy_StackSaverOn::asInt(EvCell& cell) {
  return ExtendableStack::runOnNewBlock([&cell] { return cell.asInt(); });
}

double StackPolicy_StackSaverOn::asFloat(EvCell& cell) {
  return ExtendableStack::runOnNewBlock([&cell] { return cell.asFloat(); });
}

bool StackPolicy_StackSaverOn::asBool(EvCell& cell) {
  return ExtendableStack::runOnNewBlock([&cell] { return cell.asBool(); });
}

kvu::DateTime StackPolicy_StackSaverOn::asDateTime(EvCell& cell) {
  // The result comes back by value, so nothing of it depends on the block just left.
  return ExtendableStack::runOnNewBlock([&cell] { return cell.asDateTime(); });
}

void StackPolicy_StackSaverOn::asString(EvCell& cell, kvu::kvuStdString& io) {
  ExtendableStack::runOnNewBlock([&cell, &io] { cell.asString(io); });
}

void StackPolicy_StackSaverOn::apply(EvCell& cell) {
  ExtendableStack::runOnNewBlock([&cell] { cell.apply(); });
}

void StackPolicy_StackSaverOn::applyTo(EvCell& cell, EvCell& out) {
  ExtendableStack::runOnNewBlock([&cell, &out] { cell.applyTo(out); });
}

EvCell* StackPolicy_StackSaverOn::applyToNew(EvCell& cell) {
  // Only the pointer crosses between the stacks; the cell it names is the one applyToNew
  // delivered.
  return ExtendableStack::runOnNewBlock([&cell] { return cell.applyToNew(); });
}

}  // namespace FENU_Evaluator
