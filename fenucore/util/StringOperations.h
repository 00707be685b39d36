#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fenucore/util/kvuStdString.h"

namespace kvu {

// Trimming: "space" is every byte of value 32 or less; bytes of 0x80 and
// above are never space.
std::string trimLeft(std::string_view text);
std::string trimRight(std::string_view text);
std::string trim(std::string_view text);

// Turns paths written with the system's '\' separators into this
// platform's: every '\' becomes '/'.
std::string toBackslashes(std::string text);

// The end of the UTF-8 sequence at p as its first byte announces it, never
// beyond end; p itself at end or at a byte that starts no sequence.
const char* utf8Next(const char* p, const char* end);
// The end of the character at p as utf8Length counts characters: a first
// byte 0xC0-0xDF takes one more byte, 0xE0-0xEF two, 0xF0-0xFF three,
// whatever they are, and every other byte stands alone; a character cut off
// by the end ends there. Always past p when p is before end, never past end.
// Inline: the character loops call it once a character.
inline const char* utf8Step(const char* p, const char* end) {
  if (p == end) return p;
  const auto b = static_cast<unsigned char>(*p);
  const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  return static_cast<std::size_t>(end - p) <= n ? end : p + n;
}

// Decimal texts ("-" before negative values).
kvuStdString intToString(int32_t value);
kvuStdString int64ToString(int64_t value);
kvuStdString shortToString(int16_t value);
kvuStdString uint32ToString(uint32_t value);
kvuStdString uintToString(uint64_t value);
// Lower-case hexadecimal without prefix or leading zeros.
kvuStdString toHexString(uint64_t value);
kvuStdString toHexString(const void* pointer);
// text followed by toHexString(pointer), made in one piece.
kvuStdString withHexAddress(std::string_view text, const void* pointer);

// The shortest text that reads back as the same double (0.1, 100, 1e+16,
// inf, nan), its first "." replaced by separator; with alwaysShowSeparator
// the separator is appended when the text has none.
kvuStdString floatToString(double value, char separator, bool alwaysShowSeparator);
// The default text of a Float: the same shortest text as it stands, nothing
// replaced or appended (1, 0.001, 1e-04, -0, 9007199254740992, -nan).
kvuStdString floatToDefaultText(double value);
// The same with precision digits after the point ("%.*f"), however long
// the text.
kvuStdString floatToStringFixed(double value, unsigned precision, char separator, bool alwaysShowSeparator);
// The same texts written into out, replacing its text in its own body:
// for writers of many numbers, which then make no body per number.
void int64ToString(int64_t value, kvuStdString& out);
void floatToString(double value, char separator, bool alwaysShowSeparator, kvuStdString& out);
void floatToDefaultText(double value, kvuStdString& out);

// Text to numbers as strtoll/strtod read them, independent of the C
// locale: leading white space skipped, reading stops at the first byte that
// does not fit, out-of-range values saturate (±HUGE_VAL for doubles). A null
// or unreadable text gives 0 (or the default).
int64_t toInt64(const char* text);
int64_t toInt64OrDefault(const char* text, int64_t defaultValue);
double toDouble(const char* text);

}  // namespace kvu
