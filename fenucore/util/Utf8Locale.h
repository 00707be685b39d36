#pragma once

#include <cstddef>
#include <initializer_list>
#include <iosfwd>
#include <locale>
#include <string>
#include <string_view>

namespace kvu {

// The process-wide locale for handling text as characters (case mapping,
// character classes): the first UTF-8 locale this system can make, chosen
// once on first use. When there is none, a warning goes to the standard
// error stream and the global locale is used.
const std::locale& getUtf8Locale();

// The first of names that can be made into a locale (all categories). When
// none can, writes "No UTF-8 locale available! Using "<global>" instead." and
// a newline to warnings and returns the global locale.
std::locale firstAvailableLocale(std::initializer_list<const char*> names, std::ostream& warnings);

// UTF-8 to UTF-16 and back; out is replaced. Both stop without an error at
// the first invalid or cut-off sequence: out then holds what came before it.
void utf8ToUtf16(std::string_view in, std::u16string& out);
void utf16ToUtf8(std::u16string_view in, std::string& out);

// The one well-formed UTF-8 sequence at the start of text (no overlong form,
// no surrogate, at most U+10FFFF): its length in bytes, with its code point
// in codePoint; 0 when text does not start with one.
std::size_t decodeUtf8(std::string_view text, char32_t& codePoint);
// Appends the UTF-8 form of a code point of at most U+10FFFF.
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace kvu
