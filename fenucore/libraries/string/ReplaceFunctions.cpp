/*
 * Reads the arguments into strings and passes them to the textOf functions. Two helpers, one for
 * the n-th and one for every occurrence, serve the four built-ins, which differ only in the helper
 * and the Case value they pick.
 */
#include "fenucore/libraries/string/ReplaceFunctions.h"

#include <cstdint>

#include "fenucore/libraries/string/StringKernels.h"

namespace FENU_Libraries {

namespace {

using FENU_Evaluator::EvCell;
using kvu::kvuStdString;
using textOf::Case;

void replaceNth(EvCell* a, kvuStdString& out, Case c) {
  a[0].asString(out);
  kvuStdString t, w;
  a[1].asString(t);
  a[2].asString(w);
  // The number is read last, in argument order, and passed on without a range check here.
  const int64_t n = a[3].asInt();
  out = textOf::replaceNth(out, t, w, n, c);
}

void replaceAll(EvCell* a, kvuStdString& out, Case c) {
  a[0].asString(out);
  kvuStdString t, w;
  a[1].asString(t);
  a[2].asString(w);
  out = textOf::replaceAll(out, t, w, c);
}

}  // namespace

void sopStringReplace::compute(EvCell* a, kvuStdString& out) { replaceNth(a, out, Case::Exact); }
void sopStringReplaceI::compute(EvCell* a, kvuStdString& out) { replaceNth(a, out, Case::Ignored); }
void sopStringReplaceAll::compute(EvCell* a, kvuStdString& out) { replaceAll(a, out, Case::Exact); }
void sopStringReplaceAllI::compute(EvCell* a, kvuStdString& out) { replaceAll(a, out, Case::Ignored); }

}  // namespace FENU_Libraries
