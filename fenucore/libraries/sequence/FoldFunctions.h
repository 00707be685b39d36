#pragma once

// The fold family: fold (chunked by the parallel path decision), foldl (also
// fold_seq and leftAggregate), foldr (also rightAggregate), and fold_par
// (always chunked). Arguments: the sequence, the function, the initial
// value, evaluated in that order; the initial value is consumed by the fold
// and an empty sequence gives it back without a call.
#include "fenucore/libraries/BuiltinCells.h"

namespace FENU_Libraries {

// How a fold class runs: chunked by the parallel path decision on the
// element count, always chunked, or on the calling thread from the first
// element or from the last.
enum class FoldPath { Chosen, Parallel, Left, Right };

template <class D, FoldPath Path>
class ArrayFoldCell : public sopCellResult<D, 3> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

template <class D, FoldPath Path>
class ListFoldCell : public sopCellResult<D, 3> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

class sopArrayFold final : public ArrayFoldCell<sopArrayFold, FoldPath::Chosen> {};
class sopListFold final : public ListFoldCell<sopListFold, FoldPath::Chosen> {};
class sopArrayFoldParallel final : public ArrayFoldCell<sopArrayFoldParallel, FoldPath::Parallel> {};
class sopListFoldParallel final : public ListFoldCell<sopListFoldParallel, FoldPath::Parallel> {};
class sopArrayFoldLeft final : public ArrayFoldCell<sopArrayFoldLeft, FoldPath::Left> {};
class sopListFoldLeft final : public ListFoldCell<sopListFoldLeft, FoldPath::Left> {};
class sopArrayFoldRight final : public ArrayFoldCell<sopArrayFoldRight, FoldPath::Right> {};
class sopListFoldRight final : public ListFoldCell<sopListFoldRight, FoldPath::Right> {};

}  // namespace FENU_Libraries
