#pragma once

// Finding, testing and counting substrings. Positions are byte offsets, -1
// when nothing is found; texts are compared byte by byte (the NULL marker as
// its ten bytes). The forms ending in I search lower-cased copies of both
// texts and answer offsets in the lowered copy of the first, which differ
// from offsets in the text only where lowering changes a character's byte
// length. Every argument is evaluated on every call, first to last.
#include <cstdint>
#include <string_view>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/libraries/string/StringKernels.h"

namespace FENU_Libraries {

class sopStringPos final : public sopBinaryInt<sopStringPos> {
 public:
  static int64_t compute(FENU_Evaluator::EvCell* a);
};
class sopStringPosI final : public sopBinaryInt<sopStringPosI> {
 public:
  static int64_t compute(FENU_Evaluator::EvCell* a);
};
class sopStringNextPos final : public TypedBuiltin<sopStringNextPos, BuiltinOperatorCell<3, 0>, IntResult> {
 public:
  static int64_t compute(FENU_Evaluator::EvCell* a);
};
class sopStringNextPosI final : public TypedBuiltin<sopStringNextPosI, BuiltinOperatorCell<3, 0>, IntResult> {
 public:
  static int64_t compute(FENU_Evaluator::EvCell* a);
};
class sopStringLastPos final : public sopBinaryInt<sopStringLastPos> {
 public:
  static int64_t compute(FENU_Evaluator::EvCell* a);
};
class sopStringLastPosI final : public sopBinaryInt<sopStringLastPosI> {
 public:
  static int64_t compute(FENU_Evaluator::EvCell* a);
};
class sopStringNextLastPos final
    : public TypedBuiltin<sopStringNextLastPos, BuiltinOperatorCell<3, 0>, IntResult> {
 public:
  static int64_t compute(FENU_Evaluator::EvCell* a);
};
class sopStringNextLastPosI final
    : public TypedBuiltin<sopStringNextLastPosI, BuiltinOperatorCell<3, 0>, IntResult> {
 public:
  static int64_t compute(FENU_Evaluator::EvCell* a);
};

// An empty substring occurs in every text.
class sopStringHasSub final : public sopBinaryBool<sopStringHasSub> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a);
};
class sopStringHasSubI final : public sopBinaryBool<sopStringHasSubI> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a);
};

// Prefix and suffix tests compare as C strings bounded by the length of the
// second text: a zero byte that both hold ends the comparison as a match.
class sopStringBegWith final : public sopBinaryBool<sopStringBegWith> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a);
};
class sopStringEndWith final : public sopBinaryBool<sopStringEndWith> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a);
};

// Occurrences, overlapping or (Dis) disjoint; an empty substring occurs 0
// times.
class sopStringCountSub final : public sopBinaryInt<sopStringCountSub> {
 public:
  static int64_t compute(FENU_Evaluator::EvCell* a);
};
class sopStringCountSubI final : public sopBinaryInt<sopStringCountSubI> {
 public:
  static int64_t compute(FENU_Evaluator::EvCell* a);
};
class sopStringCountSubDis final : public sopBinaryInt<sopStringCountSubDis> {
 public:
  static int64_t compute(FENU_Evaluator::EvCell* a);
};
class sopStringCountSubDisI final : public sopBinaryInt<sopStringCountSubDisI> {
 public:
  static int64_t compute(FENU_Evaluator::EvCell* a);
};

}  // namespace FENU_Libraries
