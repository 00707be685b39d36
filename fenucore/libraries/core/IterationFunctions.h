#pragma once

// Loops and sequencing: iterate and iterateBy fold a function over a range
// of Ints, repeatUntil applies one until a condition holds, return and
// aside evaluate an expression for its effects only. Their results are of
// any type: the typed readings are EvCell's (evaluate to a new cell, read
// it).
#include "fenucore/evaluator/EvCell.h"
#include "fenucore/evaluator/EvOperatorCell.h"

namespace FENU_Libraries {

// Arguments: the initial value, from, to, the function.
class sopIterate final : public FENU_Evaluator::EvOperatorCell<4, 0> {
 public:
  void evaluate() override;
  void evaluateTo(FENU_Evaluator::EvCell& out) override;
  FENU_Evaluator::EvCell* evaluateToNew() override;
};

// Arguments: the initial value, from, to, step, the function.
class sopIterateBy final : public FENU_Evaluator::EvOperatorCell<5, 0> {
 public:
  void evaluate() override;
  void evaluateTo(FENU_Evaluator::EvCell& out) override;
  FENU_Evaluator::EvCell* evaluateToNew() override;
};

// Arguments: the initial value, the function, the condition.
class sopRepeatUntil final : public FENU_Evaluator::EvOperatorCell<3, 0> {
 public:
  void evaluate() override;
  void evaluateTo(FENU_Evaluator::EvCell& out) override;
  FENU_Evaluator::EvCell* evaluateToNew() override;
};

// Arguments: the discarded value, the result.
class sopReturn final : public FENU_Evaluator::EvOperatorCell<2, 0> {
 public:
  void evaluate() override;
  void evaluateTo(FENU_Evaluator::EvCell& out) override;
  FENU_Evaluator::EvCell* evaluateToNew() override;
};

// Arguments: the result, the function applied to it for its effects.
class sopAside final : public FENU_Evaluator::EvOperatorCell<2, 0> {
 public:
  void evaluate() override;
  void evaluateTo(FENU_Evaluator::EvCell& out) override;
  FENU_Evaluator::EvCell* evaluateToNew() override;
};

}  // namespace FENU_Libraries
