#pragma once

// What a program can ask about the machine and the runtime: an estimate of
// the largest block that can still be allocated, the last error reported on
// the evaluating thread, the listing of every built-in of the running
// program, and a record of environment constants. Computed anew at every
// evaluation.
#include <cstddef>
#include <cstdint>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/libraries/BuiltinCells.h"

namespace FENU_Libraries {

// One probe of the largest-block estimate: true when a block of the size
// could be allocated (and was freed again).
using MemoryProbe = bool (*)(std::size_t bytes);
// The probe in use (the default allocates with new[] and frees at once);
// tests replace it. Returns the previous one. Set before evaluating.
MemoryProbe setMemoryProbe(MemoryProbe probe) noexcept;

// The binary search of the estimate: from 0 to 0x7FFF0000, a success moves
// the low end 10 % past the probe, a failure the high end to 95 % of it;
// the result is the low end minus one.
int64_t largestFreeMemoryBlock();

class sopSysLargestFreeMemoryBlock final : public sopUndeterministic {
 public:
  void evaluate() override;
  void evaluateTo(FENU_Evaluator::EvCell& out) override;
  FENU_Evaluator::EvCell* evaluateToNew() override;
};

// The last error text of the thread's reporter; "" when none was reported.
class sopSysLastError final : public sopUndeterministicOf<sopSysLastError, StringResult> {
 public:
  static void compute(FENU_Evaluator::EvCell*, kvu::kvuStdString& out);
};

// The documentation of the running program's catalog: no filter, without
// internal names and colours.
class sopSysLibContent final : public sopUndeterministicOf<sopSysLibContent, StringResult> {
 public:
  static void compute(FENU_Evaluator::EvCell*, kvu::kvuStdString& out);
};

// Record {dirSep, nlSep, maxInt, minInt, module}, the platform's separators
// and the path of the module that holds the runtime.
class sopSysEnvDetails final : public sopUndeterministic {
 public:
  void evaluate() override;
  void evaluateTo(FENU_Evaluator::EvCell& out) override;
  FENU_Evaluator::EvCell* evaluateToNew() override;
};

}  // namespace FENU_Libraries
