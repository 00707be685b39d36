#pragma once

#include <span>

#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/libraries/CatalogueRows.h"

namespace FENU_Libraries {

// The Array library: arrays of n copies of one value, and arrays whose
// element i is a function of i. Every other array function is the Sequence
// library's.
class ArrayFunctionLibrary final : public FENU_Evaluator::LowLevelLibrary {
 public:
  // "Array Library".
  const char* name() const override;

  static FENU_Evaluator::LowLevelLibrary* create();
  // newArray, newArrayFn, newArrayFn_seq, newArrayFn_seq_opt, each a single
  // implementation.
  static void registerFunctions(FENU_Evaluator::LowLevelLibrary& library);
  static std::span<const CatalogueRow> rows() noexcept;
};

// Counts are checked before anything is made or called: below 0 or from
// 2^32 on they raise EvException 2 ("Wrong array index!").

// newArray(n, x): n copies of x sharing its payload.
class sopArrayNewEl final : public sopCellResult<sopArrayNewEl, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

// newArrayFn(n, f): f(0) ... f(n - 1), in chunks by the parallel path
// decision on n, else in index order on the calling thread.
class sopArrayNewFn final : public sopCellResult<sopArrayNewFn, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

// newArrayFn_seq(n, f): always on the calling thread.
class sopArrayNewFnSeq final : public sopCellResult<sopArrayNewFnSeq, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

// newArrayFn_seq_opt(n, f): an Int array when f(0) is an Int, else (the
// signature allows any result) an array of cells, f(0) in cell 0; the
// empty array of cells for n = 0, f not called.
class sopArrayNewFnSeqOpt final : public sopCellResult<sopArrayNewFnSeqOpt, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

}  // namespace FENU_Libraries
