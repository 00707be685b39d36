#include "fenucore/libraries/string/ReplaceFunctions.h"

#include <cstdint>

namespace FENU_Libraries {

namespace {

using FENU_Evaluator::EvCell;
using kvu::kvuStdString;

// The n-th occurrence replaced by the exact or the case-ignoring form.
template <kvuStdString (kvuStdString::*Replace)(const kvuStdString&, const kvuStdString&, std::size_t) const>
void replaceNth(EvCell* a, kvuStdString& out) {
  a[0].asString(out);
  kvuStdString t, w;
  a[1].asString(t);
  a[2].asString(w);
  const int64_t n = a[3].asInt();
  if (n >= 1) out = (out.*Replace)(t, w, static_cast<std::size_t>(n));
}

template <kvuStdString (kvuStdString::*Replace)(const kvuStdString&, const kvuStdString&) const>
void replaceAll(EvCell* a, kvuStdString& out) {
  a[0].asString(out);
  kvuStdString t, w;
  a[1].asString(t);
  a[2].asString(w);
  out = (out.*Replace)(t, w);
}

}  // namespace

void sopStringReplace::compute(EvCell* a, kvuStdString& out) { replaceNth<&kvuStdString::replaceNth>(a, out); }

void sopStringReplaceI::compute(EvCell* a, kvuStdString& out) {
  replaceNth<&kvuStdString::replaceNthNoCase>(a, out);
}

void sopStringReplaceAll::compute(EvCell* a, kvuStdString& out) { replaceAll<&kvuStdString::replaceAll>(a, out); }

void sopStringReplaceAllI::compute(EvCell* a, kvuStdString& out) {
  replaceAll<&kvuStdString::replaceAllNoCase>(a, out);
}

}  // namespace FENU_Libraries
