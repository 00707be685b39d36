/*
 * Picks one locale for character handling and converts between UTF-8 and UTF-16. Both converters
 * work one code point at a time: decodeUtf8 validates and measures each sequence for utf8ToUtf16,
 * and appendUtf8 writes the bytes for utf16ToUtf8. A length of 0 from decodeUtf8 is the stop
 * signal, so utf8ToUtf16 never steps past bad input. The converters do not depend on the locale.
 */
#include "fenucore/util/Utf8Locale.h"

#include <iostream>
#include <ostream>
#include <stdexcept>

namespace kvu {

std::locale firstAvailableLocale(std::initializer_list<const char*> names, std::ostream& warnings) {
  for (const char* name : names) {
    try {
      return std::locale(name);
    } catch (const std::runtime_error&) {
      // not available here: try the next name
    }
  }
  const std::locale global;
  warnings << "No UTF-8 locale available! Using \"" << global.name() << "\" instead.\n";
  return global;
}

// Built during the first call, once even when several threads arrive together; a later change of
// the global locale does not alter it.
const std::locale& getUtf8Locale() {
  // The usual names first, then the ones every glibc system has.
  static const std::locale locale =
      firstAvailableLocale({"en_US.UTF-8", "en_US.utf-8", "en_US.utf8", "en-US.UTF-8", "en-US.utf8", ".UTF-8",
                            ".65001", "C.UTF-8", "C.utf8"},
                           std::cerr);
  return locale;
}

std::size_t decodeUtf8(std::string_view text, char32_t& codePoint) {
  if (text.empty()) return 0;
  const auto first = static_cast<unsigned char>(text[0]);
  std::size_t length;
  char32_t value, minimum;
  if (first < 0x80) {
    codePoint = first;
    return 1;
  } else if ((first & 0xE0) == 0xC0) {
    length = 2, value = first & 0x1F, minimum = 0x80;
  } else if ((first & 0xF0) == 0xE0) {
    length = 3, value = first & 0x0F, minimum = 0x800;
  } else if ((first & 0xF8) == 0xF0) {
    // The lead bytes F5 to F7 pass this mask too; the range check after the loop refuses them.
    length = 4, value = first & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC builds 0x2, then 0x82, then 0x20AC.
    value = (value << 6) | (next & 0x3F);
  }
  // minimum refuses overlong forms: C0 80 decodes to 0, which is below 0x80. On failure codePoint
  // stays as it was.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  codePoint = value;
  return length;
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void utf8ToUtf16(std::string_view in, std::u16string& out) {
  out.clear();
  // Enough for any input: a sequence never gives more units than it has bytes.
  out.reserve(in.size());
  char32_t c;
  for (std::size_t i = 0, n; i < in.size() && (n = decodeUtf8(in.substr(i), c)) != 0; i += n) {
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      // U+1F600 leaves 0xF600 here: the upper ten bits, 0x3D, give D83D and the lower ten, 0x200,
      // give DE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    }
  }
}

void utf16ToUtf8(std::u16string_view in, std::string& out) {
  out.clear();
  // A single unit needs at most three bytes, and a pair needs four for its two units.
  out.reserve(in.size() * 3);
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char16_t unit = in[i];
    if (unit < 0xD800 || unit > 0xDFFF) {
      appendUtf8(out, unit);
    } else if (unit < 0xDC00 && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(in[i + 1]) - 0xDC00));
      ++i;
    } else {
      return;  // a surrogate without its partner
    }
  }
}

}  // namespace kvu
