#pragma once

// Text by characters: a character is the group of bytes its first byte
// announces (0xC0-0xDF two bytes, 0xE0-0xEF three, 0xF0-0xFF four, every
// other byte one), whatever follows, cut short by the end of the text.
// Positions count these groups from 0, as utfLen does, so every function
// here agrees with utfLen on any bytes. utfReverse alone keeps a byte that
// starts no sequence (0x80-0xBF, 0xF8-0xFF) as a group of one byte. The NULL
// marker is ten plain bytes.
#include <cstdint>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Libraries {

// utfLen(s): the number of characters.
class sopStringUtf8length final : public sopUnaryInt<sopStringUtf8length> {
 public:
  static int64_t compute(FENU_Evaluator::EvCell* a);
};

// utfLessThan(a, b): a sorts before b by the collation of the UTF-8 locale.
class sopUtf8LT final : public sopBinaryBool<sopUtf8LT> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a);
};

// utfSub(s, start, count): count characters from start; negative positions
// count from the end, bounds are clamped.
class sopStringUtfSubSeq final : public TypedBuiltin<sopStringUtfSubSeq, BuiltinOperatorCell<3, 0>, StringResult> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};
// utfSlice(s, start, end): the characters from start to end (exclusive).
class sopStringUtfSliceSegment final
    : public TypedBuiltin<sopStringUtfSliceSegment, BuiltinOperatorCell<3, 0>, StringResult> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};
// utfLeft(s, n): the first n characters; a negative n all but the last -n.
class sopStringUtfLeft final : public sopBinaryString<sopStringUtfLeft> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};
// utfRight(s, n): the last n characters; 0 the whole text; a negative n all
// but the first -n.
class sopStringUtfRight final : public sopBinaryString<sopStringUtfRight> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};
// utfAt(s, i): the character at i (the index's low 32 bits; negative from
// the end), up to a zero byte in it; the empty text past the end.
class sopStringUtfAt final : public sopBinaryString<sopStringUtfAt> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};

// utfChars(s): the characters as a list of texts, one array segment.
class sopStringUtfSplitChars final : public sopCellResult<sopStringUtfSplitChars, 1> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

// utfReverse(s): the characters in reverse order, each keeping its bytes'
// order.
class sopStringUtfReverse final : public sopUnaryString<sopStringUtfReverse> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};

}  // namespace FENU_Libraries
