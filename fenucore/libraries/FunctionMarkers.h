#pragma once

// The form of a marker built-in applied to a function value (echoOff,
// parallel ...): every application of the function runs inside the
// marker's scope.
#include "fenucore/evaluator/FunctionCellDefinitions.h"
#include "fenucore/libraries/BuiltinCells.h"

namespace FENU_Libraries {

// marker(f): evaluating it gives a new marker holding the value of f (so a
// closure is taken where the marker is evaluated); applying that applies
// f's value to the caller's frame with a Scope (default-constructed, an
// RAII type) alive for the call, also when f throws. A function value has
// no Int, Float, Bool, DateTime or String reading: kvu::Exception 9.
template <class Scope>
class FunctionMarkerCell : public BuiltinOperatorCell<1, 0> {
  using EvCell = FENU_Evaluator::EvCell;

 public:
  void evaluate() override { FENU_Evaluator::pushPoolValue(evaluateToNew()); }

  void evaluateTo(EvCell& out) override {
    TakenCell value(this->newInstance());
    EvCell& held = static_cast<FunctionMarkerCell&>(*value).subCell(0);
    EvCell& argument = this->subCell(0);
    ogm::withStackSpace([&] { argument.evaluateTo(held); });
    EvCell::moveTo(value.take(), out);
  }

  EvCell* evaluateToNew() override {
    return FENU_Evaluator::newFilledValue([this](EvCell& out) { evaluateTo(out); });
  }

  EvCell* applyToNew() override {
    // The held cell may be an expression whose value is the function.
    EvCell& held = this->subCell(0);
    TakenCell fn(ogm::withStackSpace([&] { return held.evaluateToNew(); }));
    const Scope scope;
    return fn->applyToNew();
  }

  void applyTo(EvCell& out) override { EvCell::moveTo(applyToNew(), out); }
  void apply() override { FENU_Evaluator::pushPoolValue(applyToNew()); }

  int64_t asInt() override { FENU_Evaluator::detail::refuseTypedFunctionValue(21); }
  double asFloat() override { FENU_Evaluator::detail::refuseTypedFunctionValue(22); }
  bool asBool() override { FENU_Evaluator::detail::refuseTypedFunctionValue(23); }
  kvu::DateTime asDateTime() override { FENU_Evaluator::detail::refuseTypedFunctionValue(24); }
  void asString(kvu::kvuStdString&) override { FENU_Evaluator::detail::refuseTypedFunctionValue(25); }
};

}  // namespace FENU_Libraries
