#pragma once

#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/libraries/BuiltinCells.h"

namespace FENU_Libraries {

// The List library: cons (":"), head and tail (also the prefix operators
// "*" and "%"), forced, and the Int ranges (also the operator ".."). Every
// other list function is the Sequence library's.
class ListFunctionLibrary final : public FENU_Evaluator::LowLevelLibrary {
 public:
  // "List Library".
  const char* name() const override;

  static FENU_Evaluator::LowLevelLibrary* create();
  // Each name a single implementation, in catalogue order.
  static void registerFunctions(FENU_Evaluator::LowLevelLibrary& library);
};

// head : tail, a new simple element before the tail's elements, which it
// shares; its remaining length makes every list's length constant-time.
class sopListCons final : public sopCellResult<sopListCons, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

// hd and prefix "*": a copy of the first value; the empty list raises
// EvException 20.
class sopListHead final : public sopCellResult<sopListHead, 1> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

// tl and prefix "%": the list after its first element (sharing it); the
// empty list's tail is the empty list.
class sopListTail final : public sopCellResult<sopListTail, 1> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

// forced: the list itself, every element made that is made on demand.
class sopListForced final : public sopCellResult<sopListForced, 1> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

// intRange(from, to): from toward to by one, to excluded.
class sopIntRange final : public sopCellResult<sopIntRange, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

// intRangeBy(from, to, step): by step (0: by one toward to), to excluded.
class sopIntRangeBy final : public sopCellResult<sopIntRangeBy, 3> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

// intRangeWithLast(from, to) and "..": from toward to by one, to included.
class sopIntRangeWithLast final : public sopCellResult<sopIntRangeWithLast, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

}  // namespace FENU_Libraries
