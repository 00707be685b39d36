/*
 * Decodes percent-escaped text and splits query strings into variables of a VariableSet.
 * parseUrlQuery cuts at '=' and '&' before urlDecode sees the pieces, so an escaped %26 or %3D
 * stays part of its name or value.
 */
#include "fenucore/util/UrlDecoding.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "fenucore/interpreter/VariableSet.h"

namespace kvu {

namespace {

int escapeDigit(char c) {
  // Bytes of 0x80 and above count as below 'A', as signed characters are.
  const int value = static_cast<signed char>(c);
  // The low three bits of a letter count from 1 in either case: 'A' (0x41) and 'a' (0x61) both
  // give 1 + 9 = 10.
  return value < 'A' ? value - '0' : (value & 7) + 9;
}

}  // namespace

// Each decodes into the text it returns: a copy would make the bytes twice.
kvuStdString urlDecode(const char* begin, const char* end) {
  kvuStdString decoded;
  std::string& out = decoded.str();
  out.reserve(static_cast<std::size_t>(end - begin));
  for (const char* p = begin; p < end; ++p) {
    // Both digits must lie before end; a '%' with fewer than two bytes after it is copied as it
    // stands.
    if (*p == '%' && end - p > 2) {
      out.push_back(static_cast<char>(static_cast<unsigned>(escapeDigit(p[1]) * 16 + escapeDigit(p[2])) & 0xFF));
      p += 2;
    } else if (*p == '+') {
      out.push_back(' ');
    } else {
      out.push_back(*p);
    }
  }
  return decoded;
}

kvuStdString urlDecodePath(const kvuStdString& text) {
  kvuStdString path = urlDecode(text.data(), text.data() + text.length());
  // Runs after decoding, so that %5C becomes '/' too.
  std::replace(path.str().begin(), path.str().end(), '\\', '/');
  return path;
}

void parseUrlQuery(VariableSet& set, const kvuStdString& query) {
  const char* p = query.c_str();
  const char* const end = p + std::strlen(p);
  while (p < end) {
    const char* nameEnd = std::find_if(p, end, [](char c) { return c == '=' || c == '&'; });
    const kvuStdString name = urlDecode(p, nameEnd);
    p = nameEnd;
    kvuStdString value;
    if (p < end && *p == '=') {
      // Searching only for '&' keeps further '=' in the value: a=b=c sets a to "b=c".
      const char* valueEnd = std::find(p + 1, end, '&');
      value = urlDecode(p + 1, valueEnd);
      p = valueEnd;
    }
    set.set(name, value);
    set.setModified(true);
    if (p < end) ++p;  // the '&'
  }
}

}  // namespace kvu
