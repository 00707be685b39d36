#pragma once

// Encoding a text for HTML, SQL, a URI or a Fenu string literal, the
// database NULL value (the NULL marker string) and the names of the locales
// the runtime works with. Every encoder turns the NULL marker into the four
// letters NULL; otherwise a text is encoded byte by byte, without quotes
// around the result.
//
// strEncodeHtml leaves the apostrophe as it is: values placed in attributes
// belong between double quotes. strEncodeSql writes standard SQL (doubled
// apostrophes, other bytes as hexadecimal pieces) and is no escape for a
// server that treats '\' specially: programs pass values to a database as
// bound parameters.
#include "fenucore/evaluator/EvCell.h"
#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Libraries {

class sopStringEncodeHtml final : public sopUnaryString<sopStringEncodeHtml> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};
class sopStringEncodeSql final : public sopUnaryString<sopStringEncodeSql> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};
class sopStringEncodeUri final : public sopUnaryString<sopStringEncodeUri> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};
class sopStringEncodeFenu final : public sopUnaryString<sopStringEncodeFenu> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};

// True for the NULL marker only (not for the text NULL, not for '').
class sopStringIsNull final : public sopUnaryBool<sopStringIsNull> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a);
};

// ifNull(x, c): c when x is the NULL marker, else x; c is evaluated only
// then.
class sopStringIfNull final : public sopBinaryString<sopStringIfNull> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};

// The name of the global locale ("C": nothing in the system replaces it).
class sopStringGetLocale final : public sopUndeterministicOf<sopStringGetLocale, StringResult> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};
// The name of the locale chosen for UTF-8 processing (kvu::getUtf8Locale).
class sopStringGetLocaleUtf8 final : public sopUndeterministicOf<sopStringGetLocaleUtf8, StringResult> {
 public:
  static void compute(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out);
};

}  // namespace FENU_Libraries
