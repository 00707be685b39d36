#pragma once

#include <cstdint>

#include "fenucore/evaluator/EvCell.h"

namespace FENU_Evaluator {

// The stack policy of cells that never look at the native stack.
struct StackPolicy_StackSaverOff {};

// The stack policy of cells whose evaluation slots begin with the
// stack-saver check (ogm::stackLowMarkPassed): when it fires, the slot calls
// the wrapper of the same slot, which runs that slot of the same cell on a
// new block of the thread's extendable stack (where the check passes) and
// hands back exactly what the slot delivers: its result, the value it
// pushed, the cell it wrote to out, the text it put into io. A limit that
// refuses the block throws std::runtime_error before the slot runs; what
// the slot throws reaches the caller unchanged, after the block is left.
struct StackPolicy_StackSaverOn {
  static void evaluate(EvCell& cell);
  static void evaluateTo(EvCell& cell, EvCell& out);
  static EvCell* evaluateToNew(EvCell& cell);
  static int64_t asInt(EvCell& cell);
  static double asFloat(EvCell& cell);
  static bool asBool(EvCell& cell);
  static kvu::DateTime asDateTime(EvCell& cell);
  static void asString(EvCell& cell, kvu::kvuStdString& io);
  static void apply(EvCell& cell);
  static void applyTo(EvCell& cell, EvCell& out);
  static EvCell* applyToNew(EvCell& cell);
};

}  // namespace FENU_Evaluator
