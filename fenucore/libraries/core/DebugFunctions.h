#pragma once

// Debug mode: a flag of the service that runs the program, shared by all
// its threads, sessions and programs. debugOn and debugOff change it after
// their argument is evaluated and pass the argument's value through;
// debugIsOn and debugState report it.
#include "fenucore/evaluator/EvCell.h"
#include "fenucore/evaluator/EvOperatorCell.h"
#include "fenucore/libraries/BuiltinCells.h"

namespace FENU_Libraries {

// Whether the current thread's service is in debug mode (off without one).
bool debugModeOn() noexcept;

// Argument: any value, returned unchanged. When its evaluation raises, the
// mode stays as it was.
template <bool On>
class sopDebugSwitch : public FENU_Evaluator::EvOperatorCell<1, 0> {
 public:
  void evaluate() override;
  void evaluateTo(FENU_Evaluator::EvCell& out) override;
  FENU_Evaluator::EvCell* evaluateToNew() override;
};

class sopDebugOn final : public sopDebugSwitch<true> {};
class sopDebugOff final : public sopDebugSwitch<false> {};

class sopDebugIsOn final : public sopUndeterministicOf<sopDebugIsOn, BoolResult> {
 public:
  static bool compute(FENU_Evaluator::EvCell*) { return debugModeOn(); }
};

// "...debug..." in debug mode, else the NULL string.
class sopDebugState final : public sopUndeterministic {
 public:
  void evaluate() override;
  void evaluateTo(FENU_Evaluator::EvCell& out) override;
  FENU_Evaluator::EvCell* evaluateToNew() override;
};

}  // namespace FENU_Libraries
