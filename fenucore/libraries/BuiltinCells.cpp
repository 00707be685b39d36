/*
 * Turns day numbers and Floats into dates, and gives argument-less built-ins their cell
 * operations: with no argument block to own, release and afterCopy have nothing to do.
 */
#include "fenucore/libraries/BuiltinCells.h"

#include "fenucore/evaluator/AegVisitor.h"

namespace FENU_Libraries {

kvu::DateTime dateTimeOfDay(int64_t day, uint32_t milliseconds) {
  kvu::DateTime result;
  result.setDays(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(day))));
  result.setTimeMs(milliseconds);
  return result;
}

kvu::DateTime dateTimeOfFloat(double x) {
  // floor keeps the fraction non-negative also below zero: -1.25 gives day -2 and 0.75 * 86400000
  // = 64800000 ms, which is 18:00.
  const double whole = std::floor(x);
  // NaN and the infinities have no fraction: their time of day is 0.
  const int64_t ms = doubleToInt((x - whole) * 86400000.0);
  return dateTimeOfDay(doubleToInt(whole), ms > 0 && ms < 86400000 ? static_cast<uint32_t>(ms) : 0);
}

FENU_Evaluator::EvCell* sopUndeterministic::newInstance() {
  auto* instance = static_cast<sopUndeterministic*>(rawCopy(FENU_Evaluator::allocateCells<1>(), *this));
  instance->setPayload(0);
  return instance;
}

void sopUndeterministic::release() {}

void sopUndeterministic::afterCopy() {}

int32_t sopUndeterministic::argumentCount() { return 0; }

void sopUndeterministic::accept(FENU_Evaluator::AegVisitor& visitor) { visitor.VisitUndeterministic(*this); }

}  // namespace FENU_Libraries
