/*
 * Turns demangled C++ type names into readable cell class names. The text is trimmed and handed to
 * formatName, which copies characters up to a '<', splits that argument list and passes each
 * argument to formatArgument. A class argument goes back to formatName, so nested templates are
 * worked off by recursion. No state is kept between calls, and the views passed along point into
 * the caller's text.
 */
#include "fenucore/evaluator/CellClassName.h"

#include <cxxabi.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

namespace FENU_Evaluator {

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "-12", "8u", "8ul", "8ll": the digits with their sign; empty when the
// text is no integer literal.
std::string integerValue(std::string_view text) {
  std::size_t i = text.starts_with('-') ? 1 : 0;
  const std::size_t digitsStart = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  // A lone "-" or a text without a leading digit ends here; an empty result tells the caller to
  // try the other kinds of argument.
  if (i == digitsStart) return {};
  const std::size_t digitsEnd = i;
  while (i < text.size() && (text[i] == 'u' || text[i] == 'l' || text[i] == 'U' || text[i] == 'L')) ++i;
  // Anything left after the suffix letters, as in "8x", means that the text is no integer.
  if (i != text.size()) return {};
  return std::string(text.substr(0, digitsEnd));
}

// A type named only by keywords: "int", "unsigned short", "long long",
// "char const*".
bool isBuiltinType(std::string_view text) {
  static constexpr std::array<std::string_view, 18> kWords = {
      "bool",  "char",  "wchar_t", "char8_t", "char16_t", "char32_t", "short",    "int",      "long",
      "float", "double", "void",   "signed",  "unsigned", "const",    "volatile", "__int128", "decltype(nullptr)"};
  std::size_t i = 0;
  bool anyWord = false;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '*' || text[i] == '&') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && text[end] != ' ' && text[end] != '*' && text[end] != '&') ++end;
    bool known = false;
    // The match is on whole words, so "integer" is not taken for "int".
    for (std::string_view word : kWords) known = known || text.substr(i, end - i) == word;
    if (!known) return false;
    anyWord = true;
    i = end;
  }
  // Text of blanks, '*' and '&' alone names no type, and neither does an empty one.
  return anyWord;
}

// Declared ahead because formatArgument and formatName call each other.
std::string formatName(std::string_view text);

std::string formatArgument(std::string_view argument) {
  argument = trimmed(argument);
  if (std::string value = integerValue(argument); !value.empty()) return value;
  // A cast integer: "(unsigned short)8".
  if (argument.starts_with('(')) {
    const std::size_t close = argument.find(')');
    // Without an integer after the first ')', as in "(anonymous namespace)::X", the text falls
    // through and is treated as a type.
    if (close != std::string_view::npos)
      if (std::string value = integerValue(argument.substr(close + 1)); !value.empty()) return value;
  }
  if (argument == "true" || argument == "false" || isBuiltinType(argument)) return std::string(argument);
  return "class " + formatName(argument);
}

// The name with every template argument list formatted.
std::string formatName(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '<') {
      out += text[i++];
      continue;
    }
    // The arguments up to the matching '>', split at commas of this level.
    std::vector<std::string_view> arguments;
    int depth = 0;
    std::size_t start = i + 1;
    std::size_t j = start;
    for (; j < text.size(); ++j) {
      const char c = text[j];
      // Parentheses count as nesting too, so the comma in "void (int, long)" does not split the
      // argument.
      if (c == '<' || c == '(') {
        ++depth;
      } else if ((c == '>' || c == ')') && depth > 0) {
        --depth;
      } else if (c == '>' && depth == 0) {
        break;
      } else if (c == ',' && depth == 0) {
        arguments.push_back(text.substr(start, j - start));
        start = j + 1;
      }
    }
    // The last argument has no comma after it and is added here.
    arguments.push_back(text.substr(start, j - start));
    out += '<';
    for (std::size_t k = 0; k < arguments.size(); ++k) {
      if (k > 0) out += ',';
      out += formatArgument(arguments[k]);
    }
    out += '>';
    i = j + 1;
  }
  return out;
}

}  // namespace

// For example, "A::B<8u, C<int> >" splits into "8u" and " C<int> " and becomes "class A::B<8,class
// C<int>>".
std::string formatCellClassName(std::string_view demangled) { return "class " + formatName(trimmed(demangled)); }

std::string demangledTypeName(const char* mangled) {
  int status = 0;
  // __cxa_demangle returns a buffer from malloc, so it has to go back through std::free.
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                   &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

}  // namespace FENU_Evaluator
