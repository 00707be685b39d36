#pragma once

// The Meta library's functions: each receives the graph cell of its
// argument expression rather than the argument's value, and answers facts
// about that node or hands a node on as a MetaType value (a repaired copy
// of the cell, independent of the graph). An argument that is itself a
// meta call is inspected through the cell that call yields.
#include <cstdint>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/libraries/BuiltinCells.h"

namespace FENU_Libraries {

// The number of arguments of the inspected cell (references not followed).
class metaArgCount final : public TypedBuiltin<metaArgCount, EvMetaOperatorCell<1>, IntResult> {
 public:
  static int64_t compute(FENU_Evaluator::EvCell* a);
};

// The cell's description: kind, class name and payload.
class metaName final : public TypedBuiltin<metaName, EvMetaOperatorCell<1>, StringResult> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};

// "Undefined", the argument untouched.
class metaGetTypeName final : public TypedBuiltin<metaGetTypeName, EvMetaOperatorCell<1>, StringResult> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};

// A fixed text, the argument untouched.
class metaGetSource final : public TypedBuiltin<metaGetSource, EvMetaOperatorCell<1>, StringResult> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};

// The MetaType results: evaluation gives the copy; a typed reading raises
// kvu::Exception 9 with the class's sub-code (asInt, asFloat, asBool,
// asDateTime, asString: First to First + 4).
template <unsigned N, int First>
class MetaValueFunction : public EvMetaOperatorCell<N> {
 public:
  void evaluate() override;
  void evaluateTo(FENU_Evaluator::EvCell& out) override;
  FENU_Evaluator::EvCell* evaluateToNew() override;
  int64_t asInt() override;
  double asFloat() override;
  bool asBool() override;
  kvu::DateTime asDateTime() override;
  void asString(kvu::kvuStdString& io) override;

 protected:
  // The copy of the chosen cell into out (empty).
  virtual void produce(FENU_Evaluator::EvCell& out) = 0;
};

// Arguments: the cell, an index i (the low 32 bits of its Int). Sub-cell i
// of a closure-type cell (a function cell's body is at its argument count),
// else the cell itself; references followed. An index that names no
// sub-cell raises EvException 2.
class metaArg final : public MetaValueFunction<2, 22> {
 protected:
  void produce(FENU_Evaluator::EvCell& out) override;
};

// A function cell's body, else the cell; references followed.
class metaDefinition final : public MetaValueFunction<1, 31> {
 protected:
  void produce(FENU_Evaluator::EvCell& out) override;
};

// The value passed for a parameter of the enclosing function; otherwise as
// metaDefinition of the argument cell itself (a meta call not evaluated).
class metaEvalArg final : public MetaValueFunction<1, 31> {
 protected:
  void produce(FENU_Evaluator::EvCell& out) override;
};

// Arguments: interval, timeout (milliseconds), a condition without
// arguments. Tests the condition at once and then every interval until it
// holds (true) or the timeout has passed (false). The tick count wraps
// harmlessly.
class metaWaitUntil final : public TypedBuiltin<metaWaitUntil, EvMetaOperatorCell<3>, BoolResult> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a);
};

// The millisecond tick count that metaWaitUntil reads.
uint32_t millisecondTicks() noexcept;

}  // namespace FENU_Libraries
