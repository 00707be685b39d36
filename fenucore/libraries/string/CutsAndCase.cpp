#include "fenucore/libraries/string/CutsAndCase.h"

#include <cstdint>

#include "fenucore/libraries/string/TextTransform.h"
#include "fenucore/util/StringOperations.h"

namespace FENU_Libraries {

namespace {

using FENU_Evaluator::EvCell;
using kvu::kvuStdString;

// The number of bytes a count n keeps of a text of len bytes: n itself, or
// for a negative n all but -n of them (at least none). No sum overflows:
// len is below 2^63.
uint64_t keptBytes(std::size_t len, int64_t n) noexcept {
  if (n >= 0) return static_cast<uint64_t>(n);
  const int64_t k = static_cast<int64_t>(len) + n;
  return k > 0 ? static_cast<uint64_t>(k) : 0;
}

}  // namespace

void sopStringLeft::compute(EvCell* a, kvuStdString& out) {
  a[0].asString(out);
  const int64_t n = a[1].asInt();
  const std::size_t len = out.size();
  if (len == 0) return;
  const uint64_t k = keptBytes(len, n);
  if (k < len) out = out.substr(0, k);
}

void sopStringRight::compute(EvCell* a, kvuStdString& out) {
  a[0].asString(out);
  const int64_t n = a[1].asInt();
  const std::size_t len = out.size();
  if (len == 0) return;
  const uint64_t k = keptBytes(len, n);
  if (k < len) out = out.substr(len - k, k);
}

void sopStringLTrim::compute(EvCell* a, kvuStdString& out) {
  a[0].asString(out);
  out.str() = kvu::trimLeft(out.view());
}

void sopStringRTrim::compute(EvCell* a, kvuStdString& out) {
  a[0].asString(out);
  out.str() = kvu::trimRight(out.view());
}

void sopStringTrim::compute(EvCell* a, kvuStdString& out) {
  a[0].asString(out);
  out.str() = kvu::trim(out.view());
}

void sopStringLowerCase::compute(EvCell* a, kvuStdString& out) { transformText<&kvuStdString::toLower>(a, out); }
void sopStringUpperCase::compute(EvCell* a, kvuStdString& out) { transformText<&kvuStdString::toUpper>(a, out); }

void sopStringReverse::compute(EvCell* a, kvuStdString& out) { transformText<&kvuStdString::reversed>(a, out); }

}  // namespace FENU_Libraries
