#pragma once

// Deriving a text from another without searching it: its first or last N
// bytes, the text without white space (bytes 0 to 32) at either end, in
// lower or upper case through the UTF-8 locale, and its bytes reversed.
// Only the case conversions read UTF-8; the NULL marker is ten plain bytes.
#include "fenucore/evaluator/EvCell.h"
#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Libraries {

// strLeft(s, n): the first n bytes; a negative n keeps all but the last -n.
class sopStringLeft final : public sopBinaryString<sopStringLeft> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};
// strRight(s, n): the last n bytes; a negative n keeps all but the first -n.
class sopStringRight final : public sopBinaryString<sopStringRight> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};

class sopStringLTrim final : public sopUnaryString<sopStringLTrim> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};
class sopStringRTrim final : public sopUnaryString<sopStringRTrim> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};
class sopStringTrim final : public sopUnaryString<sopStringTrim> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};

class sopStringLowerCase final : public sopUnaryString<sopStringLowerCase> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};
class sopStringUpperCase final : public sopUnaryString<sopStringUpperCase> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};

// The bytes in reverse order (a UTF-8 character comes out reversed too).
class sopStringReverse final : public sopUnaryString<sopStringReverse> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};

}  // namespace FENU_Libraries
