/*
 * Cuts, trims, recases and reverses texts by handing them on: to the textOf functions for cuts and
 * trims, to kvuStdString methods for the rest. In the cuts and trims, out first receives the
 * argument's text and then serves as the input, so no second string is declared.
 */
#include "fenucore/libraries/string/CutsAndCase.h"

#include <cstdint>

#include "fenucore/libraries/string/StringKernels.h"
#include "fenucore/libraries/string/TextTransform.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvCell;
using kvu::kvuStdString;

void sopStringLeft::compute(EvCell* a, kvuStdString& out) {
  a[0].asString(out);
  // The count is asked for after the text, so the arguments are evaluated from left to right.
  const int64_t n = a[1].asInt();
  out = textOf::left(out, n);
}

void sopStringRight::compute(EvCell* a, kvuStdString& out) {
  a[0].asString(out);
  const int64_t n = a[1].asInt();
  out = textOf::right(out, n);
}

void sopStringLTrim::compute(EvCell* a, kvuStdString& out) {
  a[0].asString(out);
  out = textOf::trimLeft(out);
}

void sopStringRTrim::compute(EvCell* a, kvuStdString& out) {
  a[0].asString(out);
  out = textOf::trimRight(out);
}

void sopStringTrim::compute(EvCell* a, kvuStdString& out) {
  a[0].asString(out);
  out = textOf::trim(out);
}

void sopStringLowerCase::compute(EvCell* a, kvuStdString& out) { transformText<&kvuStdString::toLower>(a, out); }
void sopStringUpperCase::compute(EvCell* a, kvuStdString& out) { transformText<&kvuStdString::toUpper>(a, out); }
void sopStringReverse::compute(EvCell* a, kvuStdString& out) { transformText<&kvuStdString::reversed>(a, out); }

}  // namespace FENU_Libraries
