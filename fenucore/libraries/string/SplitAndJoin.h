#pragma once

// Splitting a text into a list of texts (at a separator, at line feeds, into
// bytes) and joining a list or an array of texts back into one, with a
// separator (strJoin) or without (the String forms of appendAll). Offsets and
// white space (bytes 0 to 32) are bytes; the NULL marker is ten plain bytes
// wherever it stands.
#include <cstdint>
#include <string_view>

#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Libraries {

// The options of splitStringToList.
enum SplitOption : uint8_t {
  kSplitDropCarriageReturn = 1,  // a carriage return ending a piece is dropped
  kSplitTrimEnd = 2,             // white space ending a piece is dropped
  kSplitTrimStart = 4,           // white space starting a piece is dropped
  kSplitTrim = 7,
};

// The pieces of text between the occurrences of separator (left to right,
// not overlapping), as a new list of one array segment over new strings:
// consecutive separators give empty pieces, an empty separator one piece per
// byte, an empty text the empty list.
FENU_Evaluator::EvCell* splitStringToList(std::string_view text, std::string_view separator, uint8_t options);
// The bytes of the text as a list of one-byte strings (the empty list for
// an empty text).
FENU_Evaluator::EvCell* stringBytesToList(std::string_view text);

// The texts of the elements of a list or array value (read through
// stagedValue) with the separator between consecutive ones, written into
// out. The result is sized once; elements still to be evaluated are brought
// to their values first.
void joinStrings(FENU_Evaluator::EvCell& sequence, std::string_view separator, kvu::kvuStdString& out);

class sopStringSplit final : public sopCellResult<sopStringSplit, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopStringSplitTrim final : public sopCellResult<sopStringSplitTrim, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
// At line feeds; strSplitLines drops the carriage return before each.
class sopStringSplitLines final : public sopCellResult<sopStringSplitLines, 1> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopStringSplitLinesTrim final : public sopCellResult<sopStringSplitLinesTrim, 1> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopStringSplitChars final : public sopCellResult<sopStringSplitChars, 1> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

// strJoin: the sequence, then the separator; the separator of an empty list
// is not evaluated, that of an empty array is.
class sopListStringJoin final : public sopBinaryString<sopListStringJoin> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};
class sopArrayStringJoin final : public sopBinaryString<sopArrayStringJoin> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};

// appendAll of texts: strJoin with an empty separator.
class sopListStringAppendAll final : public sopUnaryString<sopListStringAppendAll> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};
class sopArrayStringAppendAll final : public sopUnaryString<sopArrayStringAppendAll> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};

}  // namespace FENU_Libraries
