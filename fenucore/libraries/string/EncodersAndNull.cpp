/*
 * Encodes texts through kvuStdString methods passed to transformText as template arguments, tests
 * for and replaces the NULL marker, and reports locale names without reading an argument.
 */
#include "fenucore/libraries/string/EncodersAndNull.h"

#include <locale>

#include "fenucore/libraries/string/TextTransform.h"
#include "fenucore/util/Utf8Locale.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvCell;
using kvu::kvuStdString;

void sopStringEncodeHtml::compute(EvCell* a, kvuStdString& out) { transformText<&kvuStdString::encodeHtml>(a, out); }
void sopStringEncodeSql::compute(EvCell* a, kvuStdString& out) { transformText<&kvuStdString::encodeSql>(a, out); }
void sopStringEncodeUri::compute(EvCell* a, kvuStdString& out) { transformText<&kvuStdString::encodeUri>(a, out); }
void sopStringEncodeFenu::compute(EvCell* a, kvuStdString& out) { transformText<&kvuStdString::encodeLiteral>(a, out); }

bool sopStringIsNull::compute(EvCell* a) {
  kvuStdString x;
  a[0].asString(x);
  return x.isNull();
}

void sopStringIfNull::compute(EvCell* a, kvuStdString& out) {
  a[0].asString(out);
  // At this point out already holds x, so only the NULL case has work to do: c's text overwrites
  // the marker and is not tested in turn, so a NULL c gives NULL.
  if (out.isNull()) a[1].asString(out);
}

void sopStringGetLocale::compute(EvCell*, kvuStdString& out) { out = kvuStdString(std::locale().name()); }

void sopStringGetLocaleUtf8::compute(EvCell*, kvuStdString& out) { out = kvuStdString(kvu::getUtf8Locale().name()); }

}  // namespace FENU_Libraries
