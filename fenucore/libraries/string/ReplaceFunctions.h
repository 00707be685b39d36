#pragma once

// Replacing substrings: the n-th occurrence (counted over overlapping ones)
// or every occurrence (left to right, without overlap), also ignoring case.
// The I forms search lower-cased copies but cut the result from the text
// itself, so the text outside the matches keeps its case. Arguments are
// evaluated text, substring, replacement (then n), on every call.
#include "fenucore/evaluator/EvCell.h"
#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Libraries {

// strReplace(s, t, w, n): an n below 1, or fewer than n occurrences, give s.
class sopStringReplace final : public TypedBuiltin<sopStringReplace, BuiltinOperatorCell<4, 0>, StringResult> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};
class sopStringReplaceI final : public TypedBuiltin<sopStringReplaceI, BuiltinOperatorCell<4, 0>, StringResult> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};

// strReplaceAll(s, t, w): an empty t puts w before every byte and at the end.
class sopStringReplaceAll final
    : public TypedBuiltin<sopStringReplaceAll, BuiltinOperatorCell<3, 0>, StringResult> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};
class sopStringReplaceAllI final
    : public TypedBuiltin<sopStringReplaceAllI, BuiltinOperatorCell<3, 0>, StringResult> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};

}  // namespace FENU_Libraries
