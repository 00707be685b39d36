#pragma once

// The functions that test, search and count the elements of a list or an
// array, on the calling thread: in, contains, exists, forall, count,
// findFirst, findEqFirst, find, findN, findEq, findEqN and countRep.
// Arguments are evaluated in order (the N of the limited searches last);
// array arguments are read through stagedValue.
#include <cstdint>

#include "fenucore/libraries/BuiltinCells.h"

namespace FENU_Libraries {

// in(x, seq) and contains(seq, x): whether some element equals x (x.compare(e)
// is 0); false for an empty sequence.
class sopArrayIn final : public sopBinaryBool<sopArrayIn> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a);
};
class sopListIn final : public sopBinaryBool<sopListIn> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a);
};
class sopArrayContains final : public sopBinaryBool<sopArrayContains> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a);
};
class sopListContains final : public sopBinaryBool<sopListContains> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a);
};
// exists, forall, count: the condition applied in order, exists and forall
// stopping at the first element that decides. An empty list gives false,
// true or 0 without evaluating the condition.
class sopArrayExists final : public sopBinaryBool<sopArrayExists> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a);
};
class sopListExists final : public sopBinaryBool<sopListExists> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a);
};
class sopArrayForall final : public sopBinaryBool<sopArrayForall> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a);
};
class sopListForall final : public sopBinaryBool<sopListForall> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a);
};
class sopArrayCount final : public sopBinaryInt<sopArrayCount> {
 public:
  static int64_t compute(FENU_Evaluator::EvCell* a);
};
class sopListCount final : public sopBinaryInt<sopListCount> {
 public:
  static int64_t compute(FENU_Evaluator::EvCell* a);
};
// findFirst: the first position the condition holds for; findEqFirst: the
// first position whose element equals the value (e.compare(x) is 0). -1 for
// none. Positions count from the list's first element.
class sopArrayFindFirst final : public sopBinaryInt<sopArrayFindFirst> {
 public:
  static int64_t compute(FENU_Evaluator::EvCell* a);
};
class sopListFindFirst final : public sopBinaryInt<sopListFindFirst> {
 public:
  static int64_t compute(FENU_Evaluator::EvCell* a);
};
class sopArrayFindFstValue final : public sopBinaryInt<sopArrayFindFstValue> {
 public:
  static int64_t compute(FENU_Evaluator::EvCell* a);
};
class sopListFindFstValue final : public sopBinaryInt<sopListFindFstValue> {
 public:
  static int64_t compute(FENU_Evaluator::EvCell* a);
};
// find and findN, findEq and findEqN: the positions, ascending, as Ints of
// the sequence's kind; at most N of them (N of 0 or less: no bound), the
// condition applied to nothing after the N-th.
class sopArrayFind final : public sopCellResult<sopArrayFind, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopListFind final : public sopCellResult<sopListFind, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopArrayFindN final : public sopCellResult<sopArrayFindN, 3> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopListFindN final : public sopCellResult<sopListFindN, 3> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopArrayFindValue final : public sopCellResult<sopArrayFindValue, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopListFindValue final : public sopCellResult<sopListFindValue, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopArrayFindValueN final : public sopCellResult<sopArrayFindValueN, 3> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopListFindValueN final : public sopCellResult<sopListFindValueN, 3> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
// countRep: a map of each distinct element (ascending) to its number of
// occurrences.
class sopArrayCountRep final : public sopCellResult<sopArrayCountRep, 1> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopListCountRep final : public sopCellResult<sopListCountRep, 1> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

}  // namespace FENU_Libraries
