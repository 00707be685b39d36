/*
 * Writes a double as C++ source text, testing NaN and the infinities first because to_chars would
 * give words for them.
 */
#include "fenucore/jit/CppConstants.h"

#include <charconv>
#include <cmath>
#include <string>

namespace FENU_Jit {

kvu::kvuStdString cppFloatText(double value) {
  if (std::isnan(value)) return "std::numeric_limits<double>::quiet_NaN()";
  if (std::isinf(value))
    return value > 0 ? "std::numeric_limits<double>::infinity()" : "-std::numeric_limits<double>::infinity()";
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  std::string text(buffer, end);
  // Negative zero arrives as "-0", which as an integer would lose its sign.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return kvu::kvuStdString(text);
}

}  // namespace FENU_Jit
