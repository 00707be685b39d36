#pragma once

// Sub-sequences and slices of lists, arrays and strings (sub, subList,
// subStr, seq[N:M], seq[:N], seq[N:]) and longerThan.
#include <cstdint>

#include "fenucore/evaluator/ListCells.h"
#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/libraries/sequence/SliceBounds.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Libraries {

// A new array value of [from, to) of the array value (any kind) after the
// bounds rule: the same data for the whole array, else a view or a copy by
// the sharing rule; a slice of an Int array is an Int array.
FENU_Evaluator::EvCell* arraySlice(FENU_Evaluator::EvCell& array, int64_t from, int64_t to);

// A new list value of [from, to) of the list value after the bounds rule.
// With bounded and both bounds non-negative the list's length is asked only
// up to to + 1, and without bounded (the rest from from, to ignored) with
// from non-negative only up to from + 1, so that a query result fetches no
// more rows than it needs.
// A slice reaching the end shares the rest of the list; otherwise a list
// over an array segment takes its array's slice by the sharing rule, a
// linked list copies the values: fewer than 20 into new linked elements,
// more into one new array.
FENU_Evaluator::EvCell* listSlice(FENU_Evaluator::EvListCell& list, int64_t from, int64_t to, bool bounded);

// ---- the built-ins ----
// Lists are evaluated first and their bounds only when they are not empty;
// the List and Array segments read M before N, the String one N before M.

class sopListSubSeq final : public sopCellResult<sopListSubSeq, 3> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopArraySubSeq final : public sopCellResult<sopArraySubSeq, 3> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopStringSubSeq final : public TypedBuiltin<sopStringSubSeq, BuiltinOperatorCell<3, 0>, StringResult> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};

class sopListSliceSegment final : public sopCellResult<sopListSliceSegment, 3> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopArraySliceSegment final : public sopCellResult<sopArraySliceSegment, 3> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopStringSliceSegment final
    : public TypedBuiltin<sopStringSliceSegment, BuiltinOperatorCell<3, 0>, StringResult> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};

class sopListSlicePrefix final : public sopCellResult<sopListSlicePrefix, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopArraySlicePrefix final : public sopCellResult<sopArraySlicePrefix, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopStringSlicePrefix final : public sopBinaryString<sopStringSlicePrefix> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};

class sopListSliceSuffix final : public sopCellResult<sopListSliceSuffix, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopArraySliceSuffix final : public sopCellResult<sopArraySliceSuffix, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopStringSliceSuffix final : public sopBinaryString<sopStringSliceSuffix> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};

// The length against n: signed for lists and arrays (a negative n gives
// true), unsigned for strings (a negative n gives false). A list's length
// is stored or computed, never walked; a query result fetches every row.
class sopListLongerThan final : public sopBinaryBool<sopListLongerThan> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a);
};
class sopArrLongerThan final : public sopBinaryBool<sopArrLongerThan> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a);
};
class sopStrLongerThan final : public sopBinaryBool<sopStrLongerThan> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a);
};

}  // namespace FENU_Libraries
