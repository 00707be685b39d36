#pragma once

// The functions that keep a part of a list or an array: select (filter),
// select_seq, selectN, selectMap, selectFrom, selectUntil, selectWhile,
// selectTrue, selectByIdx and selectDistinct. Arguments are evaluated in
// order; an array result is a new array, a list result one array segment
// from index 0 or a new empty list. The list classes other than select_seq
// and selectMap give an empty list argument back as their result without
// evaluating the other arguments.
#include "fenucore/libraries/BuiltinCells.h"

namespace FENU_Libraries {

// select and filter: in chunks by the parallel path decision and the array's size.
class sopArrayFilter final : public sopCellResult<sopArrayFilter, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopListFilter final : public sopCellResult<sopListFilter, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

// select_seq and filter_seq: on the calling thread.
class sopArrayFilterSeq final : public sopCellResult<sopArrayFilterSeq, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopListFilterSeq final : public sopCellResult<sopListFilterSeq, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

// selectN and filterN: at most N elements (N of 0 or less: no bound).
class sopArrayFilterN final : public sopCellResult<sopArrayFilterN, 3> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopListFilterN final : public sopCellResult<sopListFilterN, 3> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

// selectMap and filterMap: fn of the elements cond holds for, every cond first.
class sopArrayFilterMap final : public sopCellResult<sopArrayFilterMap, 3> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopListFilterMap final : public sopCellResult<sopListFilterMap, 3> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

// From the first element cond holds for to the end; the elements before the
// first one it holds for; the leading elements it holds for.
class sopArraySelectFrom final : public sopCellResult<sopArraySelectFrom, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopListSelectFrom final : public sopCellResult<sopListSelectFrom, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopArraySelectUntil final : public sopCellResult<sopArraySelectUntil, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopListSelectUntil final : public sopCellResult<sopListSelectUntil, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopArraySelectWhile final : public sopCellResult<sopArraySelectWhile, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopListSelectWhile final : public sopCellResult<sopListSelectWhile, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

// The elements whose flag at the same position is true; the elements at the
// given indexes (wrapped, repeats kept).
class sopArraySelectTrue final : public sopCellResult<sopArraySelectTrue, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopListSelectTrue final : public sopCellResult<sopListSelectTrue, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopArraySelectByIdx final : public sopCellResult<sopArraySelectByIdx, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopListSelectByIdx final : public sopCellResult<sopListSelectByIdx, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

// The elements that differ from their successor, and the last.
class sopArraySelectDistinct final : public sopCellResult<sopArraySelectDistinct, 1> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopListSelectDistinct final : public sopCellResult<sopListSelectDistinct, 1> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

}  // namespace FENU_Libraries
