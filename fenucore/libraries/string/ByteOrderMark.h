#pragma once

// UTF-8 as bytes: the byte-order mark EF BB BF, the structural validity
// test (every sequence's lead byte followed by the continuation bytes it
// announces; overlong forms, surrogates and leads F5-F7 pass) and the
// repair that puts one byte in place of each malformed sequence. The NULL
// marker is ten plain bytes, except that utfAddBom writes it as "Null".
#include "fenucore/evaluator/EvCell.h"
#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Libraries {

// utfBom(): the mark.
class sopStringUtf8getBom final : public sopUndeterministicOf<sopStringUtf8getBom, StringResult> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};
// utfIsBom(s): s is the mark and nothing else.
class sopStringUtf8isBom final : public sopUnaryBool<sopStringUtf8isBom> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a);
};
// utfHasBom(s): s begins with the mark.
class sopStringUtf8withBom final : public sopUnaryBool<sopStringUtf8withBom> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a);
};
// utfTrimBom(s): s without one leading mark.
class sopStringUtf8trimBom final : public sopUnaryString<sopStringUtf8trimBom> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};
// utfAddBom(s): s with a leading mark, unless it has one.
class sopStringUtf8addBom final : public sopUnaryString<sopStringUtf8addBom> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};
// utfIsValid(s): every sequence of s is well formed.
class sopStringUtf8isValid final : public sopUnaryBool<sopStringUtf8isValid> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a);
};
// utfRepInvalid(s, r): s with each malformed sequence replaced by the first
// byte of r (a zero byte for an empty r).
class sopStringUtfRepInvalid final : public sopBinaryString<sopStringUtfRepInvalid> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};

}  // namespace FENU_Libraries
