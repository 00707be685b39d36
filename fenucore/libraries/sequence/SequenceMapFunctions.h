#pragma once

// The map family: map, mapIdx (with the index first), their "_seq" forms,
// map_seq_opt over Int arrays, and mapSelect (also named mapFilter).
#include "fenucore/libraries/BuiltinCells.h"

namespace FENU_Libraries {

// How a map class runs: by the parallel path decision on the element
// count, always on the calling thread, or always in chunks (the _par forms,
// whatever the mode).
enum class MapPath { Chosen, Sequential, Parallel };

// fn(x), or fn(i, x) with i from 0, of each array element into a new
// array. The index forms have a third argument cell, never read.
template <class D, MapPath Path, bool WithIndex>
class ArrayMapCell : public sopCellResult<D, WithIndex ? 3 : 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

// The same over a list. An empty list is itself the result and the
// function is not evaluated, except for mapIdx_seq, which evaluates both
// arguments and gives a new empty list.
template <class D, MapPath Path, bool WithIndex>
class ListMapCell : public sopCellResult<D, WithIndex ? 3 : 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

class sopArrayMap final : public ArrayMapCell<sopArrayMap, MapPath::Chosen, false> {};
class sopArrayMapIdx final : public ArrayMapCell<sopArrayMapIdx, MapPath::Chosen, true> {};
class sopArrayMapSeq final : public ArrayMapCell<sopArrayMapSeq, MapPath::Sequential, false> {};
class sopArrayMapIdxSeq final : public ArrayMapCell<sopArrayMapIdxSeq, MapPath::Sequential, true> {};
class sopListMap final : public ListMapCell<sopListMap, MapPath::Chosen, false> {};
class sopListMapIdx final : public ListMapCell<sopListMapIdx, MapPath::Chosen, true> {};
class sopListMapSeq final : public ListMapCell<sopListMapSeq, MapPath::Sequential, false> {};
class sopListMapIdxSeq final : public ListMapCell<sopListMapIdxSeq, MapPath::Sequential, true> {};
class sopArrayMapParallel final : public ArrayMapCell<sopArrayMapParallel, MapPath::Parallel, false> {};
class sopArrayMapIdxParallel final : public ArrayMapCell<sopArrayMapIdxParallel, MapPath::Parallel, true> {};
class sopListMapParallel final : public ListMapCell<sopListMapParallel, MapPath::Parallel, false> {};
class sopListMapIdxParallel final : public ListMapCell<sopListMapIdxParallel, MapPath::Parallel, true> {};

// An Int array of fn(x) (applied as Int) of each element, on the calling
// thread. The type does not tell the two kinds of Int array apart: an
// array of Int cells is read element by element.
class sopArrayMapSeqOpt final : public sopCellResult<sopArrayMapSeqOpt, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

// fn(x) of each element x for which cond(fn(x)) holds, in order: fn once
// per element, cond once per result, on the calling thread.
class sopArrayMapFilter final : public sopCellResult<sopArrayMapFilter, 3> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopListMapFilter final : public sopCellResult<sopListMapFilter, 3> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

}  // namespace FENU_Libraries
