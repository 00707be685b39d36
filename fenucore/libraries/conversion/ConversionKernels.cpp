/*
 * Reads truth values and numbers from text and writes numbers as text, leaving number parsing and
 * formatting to kvu.
 */
#include "fenucore/libraries/conversion/ConversionKernels.h"

#include <cstring>

#include "fenucore/util/StringOperations.h"

namespace FENU_Libraries {

bool textToBool(std::string_view text) noexcept {
  if (text.size() == 10 && std::memcmp(text.data(), "NULL\0NULL\0", 10) == 0) return false;
  // Without a zero byte find gives npos, and substr then keeps the whole text; "true\0x" is cut to
  // "true" and counts as true.
  const std::string_view word = text.substr(0, text.find('\0'));
  return word == "true" || word == "T";
}

namespace convert {

int64_t textToInt(const kvu::kvuStdString& text) { return kvu::toInt64(text.c_str()); }
double textToFloat(const kvu::kvuStdString& text) { return kvu::toDouble(text.c_str()); }

kvu::kvuStdString intToText(int64_t x) {
  kvu::kvuStdString out;
  kvu::int64ToString(x, out);
  return out;
}

kvu::kvuStdString floatToText(double x) {
  kvu::kvuStdString out;
  kvu::floatToString(x, '.', true, out);
  return out;
}

}  // namespace convert

}  // namespace FENU_Libraries
