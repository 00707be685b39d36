#include "fenucore/util/StringOperations.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <new>
#include <vector>

#include <locale.h>

#include "fenucore/util/Utf8Locale.h"

namespace kvu {

constexpr std::size_t npos = kvuStdString::npos;

namespace {

bool isSpace(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view trimLeftView(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size() && isSpace(text[begin])) ++begin;
  return text.substr(begin);
}

std::string_view trimRightView(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && isSpace(text[end - 1])) --end;
  return text.substr(0, end);
}

// ---- case mapping ----

enum class Case { Lower, Upper };

const std::ctype<wchar_t>& wideCtype() {
  static const std::ctype<wchar_t>& ctype = std::use_facet<std::ctype<wchar_t>>(getUtf8Locale());
  return ctype;
}

// Maps text character by character, as its UTF-16 units would be mapped one
// by one: a character beyond U+FFFF (a surrogate pair), a mapping that would
// leave the 16-bit range, and every byte that starts no well-formed sequence
// stay as they are, so nothing of the text is lost. With origin, records for
// every byte of the result the byte of text it stands for, plus one entry
// for the end, so that positions found in the result apply to text; origin
// stays empty while every character keeps its byte length (then each byte
// stands for itself), which spares most texts a table eight times their size.
std::string mapCase(std::string_view text, Case to, std::vector<std::size_t>* origin = nullptr) {
  const std::ctype<wchar_t>& ctype = wideCtype();
  std::string out;
  out.reserve(text.size());
  if (origin) origin->clear();
  bool shifted = false;  // some character changed its byte length
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t outBegin = out.size();
    char32_t c;
    std::size_t n = decodeUtf8(text.substr(i), c);
    if (n == 0) {
      out.push_back(text[i]);
      n = 1;
    } else if (c > 0xFFFF) {
      out.append(text.substr(i, n));
    } else {
      const auto wide = static_cast<wchar_t>(c);
      const auto mapped = static_cast<char32_t>(to == Case::Lower ? ctype.tolower(wide) : ctype.toupper(wide));
      appendUtf8(out, mapped <= 0xFFFF && (mapped < 0xD800 || mapped > 0xDFFF) ? mapped : c);
    }
    if (origin && !shifted && out.size() - outBegin != n) {
      shifted = true;
      origin->reserve(text.size() + 1);
      for (std::size_t k = 0; k < outBegin; ++k) origin->push_back(k);
    }
    if (shifted)
      for (std::size_t k = 0; k < out.size() - outBegin; ++k) origin->push_back(i + std::min(k, n - 1));
    i += n;
  }
  if (shifted) origin->push_back(text.size());
  return out;
}

// ---- replacing ----

// A text to find matches in: the text itself, or its lower-cased copy
// together with the origin of every byte of the copy (none where each byte
// of the copy stands for the same byte of the text).
struct Haystack {
  Haystack(std::string_view text, bool noCase) : text(text), noCase(noCase) {
    if (noCase) lowered = mapCase(text, Case::Lower, &origin);
  }
  std::string_view searched() const { return noCase ? std::string_view(lowered) : text; }
  std::size_t inText(std::size_t k) const { return origin.empty() ? k : origin[k]; }

  std::string_view text;
  bool noCase;
  std::string lowered;
  std::vector<std::size_t> origin;
};

std::string pattern(const kvuStdString& what, bool noCase) {
  return noCase ? mapCase(what.view(), Case::Lower) : what.str();
}

kvuStdString replaceAllIn(const Haystack& h, std::string_view what, std::string_view with) {
  const std::string_view searched = h.searched();
  std::string out;
  std::size_t copied = 0;  // in the text
  // An empty what matches at every position: step one byte on.
  const std::size_t step = std::max<std::size_t>(what.size(), 1);
  for (std::size_t p = searched.find(what); p != npos; p = searched.find(what, p + step)) {
    const std::size_t begin = h.inText(p);
    out.append(h.text.substr(copied, begin - copied));
    out.append(with);
    copied = h.inText(p + what.size());
  }
  out.append(h.text.substr(copied));
  return kvuStdString(out);
}

kvuStdString replaceNthIn(const Haystack& h, std::string_view what, std::string_view with, std::size_t n) {
  if (n == 0 || n == npos) return kvuStdString(h.text);
  const std::string_view searched = h.searched();
  std::size_t p = searched.find(what);
  for (std::size_t k = 1; k < n && p != npos; ++k) p = searched.find(what, p + 1);
  if (p == npos) return kvuStdString(h.text);
  // The rest is copied by its length: text after a NUL byte stays.
  std::string out(h.text.substr(0, h.inText(p)));
  out.append(with);
  out.append(h.text.substr(h.inText(p + what.size())));
  return kvuStdString(out);
}

std::size_t countIn(std::string_view text, std::string_view what, bool disjunct) {
  if (what.empty()) return 0;
  std::size_t count = 0;
  for (std::size_t p = text.find(what); p != npos; p = text.find(what, p + (disjunct ? what.size() : 1))) ++count;
  return count;
}

// ---- UTF-8 by first bytes ----

// The length of the sequence a first byte announces; 0 when it starts none.
std::size_t announcedLength(char first) {
  const auto b = static_cast<unsigned char>(first);
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 0;
}

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// True when a whole sequence as its first byte announces it starts at i.
bool validSequenceAt(std::string_view text, std::size_t i, std::size_t& length) {
  length = announcedLength(text[i]);
  if (length == 0 || length > text.size() - i) return false;
  for (std::size_t k = 1; k < length; ++k)
    if (!isContinuation(text[i + k])) return false;
  return true;
}

// ---- numbers ----

template <class Integer>
kvuStdString integerText(Integer value, int base = 10) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, base);
  return kvuStdString(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

void placeSeparator(std::string& text, char separator, bool alwaysShowSeparator) {
  const std::size_t point = text.find('.');
  if (point != npos)
    text[point] = separator;
  else if (alwaysShowSeparator)
    text.push_back(separator);
}

kvuStdString withSeparator(std::string text, char separator, bool alwaysShowSeparator) {
  placeSeparator(text, separator, alwaysShowSeparator);
  return kvuStdString(text);
}

// The "C" locale for reading numbers, whatever locale the process has set.
locale_t numberLocale() {
  static const locale_t locale = [] {
    const locale_t made = newlocale(LC_ALL_MASK, "C", locale_t{});
    if (made == locale_t{}) throw std::bad_alloc();
    return made;
  }();
  return locale;
}

}  // namespace

std::string trimLeft(std::string_view text) { return std::string(trimLeftView(text)); }
std::string trimRight(std::string_view text) { return std::string(trimRightView(text)); }
std::string trim(std::string_view text) { return std::string(trimRightView(trimLeftView(text))); }

kvuStdString kvuStdString::trimmed() const { return kvuStdString(trimRightView(trimLeftView(view()))); }

std::string toBackslashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// ---- searching and counting ----

std::size_t kvuStdString::findFirstOf(const kvuStdString& chars, std::size_t position) const {
  const std::size_t start = position + 1;
  if (start >= length()) return npos;
  const char* found = std::strpbrk(c_str() + start, chars.c_str());
  return found ? static_cast<std::size_t>(found - c_str()) : npos;
}

std::size_t kvuStdString::findNextNoCase(const kvuStdString& what, std::size_t position) const {
  const std::size_t start = position + 1;
  const std::string w = pattern(what, true);
  if (w.empty()) return start;
  const std::string text = mapCase(view(), Case::Lower);
  if (start > text.size() || text.size() - start < w.size()) return npos;
  return text.find(w, start);
}

std::size_t kvuStdString::findPrevNoCase(const kvuStdString& what, std::size_t position) const {
  const std::size_t limit = position - 1;  // unsigned: position 0 searches the whole text
  const std::string text = mapCase(view(), Case::Lower);
  const std::string w = pattern(what, true);
  if (w.empty()) return std::min(text.size(), limit);
  if (w.size() > text.size()) return npos;
  return text.rfind(w, limit);
}

std::size_t kvuStdString::countOccurrences(const kvuStdString& what, bool disjunct) const {
  return countIn(view(), what.view(), disjunct);
}

std::size_t kvuStdString::countOccurrencesNoCase(const kvuStdString& what, bool disjunct) const {
  return countIn(mapCase(view(), Case::Lower), pattern(what, true), disjunct);
}

// ---- replacing ----

kvuStdString kvuStdString::replaceAll(const kvuStdString& what, const kvuStdString& with) const {
  return replaceAllIn(Haystack(view(), false), what.view(), with.view());
}

kvuStdString kvuStdString::replaceAllNoCase(const kvuStdString& what, const kvuStdString& with) const {
  return replaceAllIn(Haystack(view(), true), pattern(what, true), with.view());
}

kvuStdString kvuStdString::replaceNth(const kvuStdString& what, const kvuStdString& with, std::size_t n) const {
  return replaceNthIn(Haystack(view(), false), what.view(), with.view(), n);
}

kvuStdString kvuStdString::replaceNthNoCase(const kvuStdString& what, const kvuStdString& with,
                                            std::size_t n) const {
  return replaceNthIn(Haystack(view(), true), pattern(what, true), with.view(), n);
}

// ---- case and order ----

kvuStdString kvuStdString::toLower() const { return kvuStdString(mapCase(view(), Case::Lower)); }
kvuStdString kvuStdString::toUpper() const { return kvuStdString(mapCase(view(), Case::Upper)); }

kvuStdString kvuStdString::reversed() const { return kvuStdString(std::string(str().rbegin(), str().rend())); }

// ---- UTF-8 ----

const char* utf8Next(const char* p, const char* end) {
  if (p == end) return p;
  const std::size_t n = announcedLength(*p);
  if (n == 0) return p;
  return static_cast<std::size_t>(end - p) <= n ? end : p + n;
}

std::size_t kvuStdString::utf8Length() const {
  // Every first byte counts once and skips the bytes it announces, whatever
  // they are; a sequence cut off by the end still counts as one character.
  const char* p = data();
  const char* const end = p + length();
  std::size_t count = 0;
  for (; p != end; ++count) p = utf8Step(p, end);
  return count;
}

std::size_t kvuStdString::utf8InvalidPos() const {
  const std::string_view text = view();
  std::size_t n;
  for (std::size_t i = 0; i < text.size(); i += n)
    if (!validSequenceAt(text, i, n)) return i;
  return npos;
}

uint32_t kvuStdString::utf8CharAt(int32_t index) const {
  int64_t i = index;
  if (i < 0) i = std::max<int64_t>(0, i + static_cast<int64_t>(utf8Length()));
  if (static_cast<uint64_t>(i) > length()) return 0;
  const char* p = data();
  const char* const end = p + length();
  for (; i > 0; --i) {
    const char* next = utf8Next(p, end);
    if (next == p || next == end) return 0;
    p = next;
  }
  const std::size_t n = p == end ? 0 : announcedLength(*p);
  if (n == 0 || n > static_cast<std::size_t>(end - p)) return 0;  // none, or cut off by the end
  uint32_t packed = 0;
  for (std::size_t k = 0; k < n; ++k) packed |= static_cast<uint32_t>(static_cast<unsigned char>(p[k])) << (8 * k);
  return packed;
}

kvuStdString kvuStdString::utf8Substr(std::size_t start, std::size_t count) const {
  if (start >= length()) return kvuStdString();
  const char* const end = data() + length();
  auto walk = [end](const char* p, std::size_t characters) {
    for (; characters > 0; --characters) {
      const char* next = utf8Next(p, end);
      if (next == p) break;
      p = next;
    }
    return p;
  };
  const char* first = walk(data(), start);
  const char* last = static_cast<std::size_t>(end - first) <= count ? end : walk(first, count);
  return kvuStdString(first, static_cast<std::size_t>(last - first));
}

kvuStdString kvuStdString::utf8Sanitize(char replacement) const {
  const std::string_view text = view();
  auto high = [&text](std::size_t i) { return i < text.size() && static_cast<unsigned char>(text[i]) >= 0x80; };
  std::string out;
  out.reserve(text.size());
  std::size_t n;
  for (std::size_t i = 0; i < text.size(); i += n) {
    if (validSequenceAt(text, i, n)) {
      out.append(text.substr(i, n));
      continue;
    }
    // The invalid piece: the first byte and the high bytes it may have taken.
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t mostTaken = b >= 0xC0 && b <= 0xDF   ? 1
                                  : b >= 0xE0 && b <= 0xEF ? 2
                                  : b >= 0xF0 && b <= 0xF7 ? 3
                                                           : 0;
    n = 1;
    while (n <= mostTaken && high(i + n)) ++n;
    out.push_back(replacement);
  }
  return kvuStdString(out);
}

// ---- numbers to text ----

kvuStdString intToString(int32_t value) { return integerText(value); }
kvuStdString int64ToString(int64_t value) { return integerText(value); }
kvuStdString shortToString(int16_t value) { return integerText(value); }
kvuStdString uint32ToString(uint32_t value) { return integerText(value); }
kvuStdString uintToString(uint64_t value) { return integerText(value); }
kvuStdString toHexString(uint64_t value) { return integerText(value, 16); }
kvuStdString toHexString(const void* pointer) { return integerText(reinterpret_cast<uintptr_t>(pointer), 16); }

kvuStdString withHexAddress(std::string_view text, const void* pointer) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, reinterpret_cast<uintptr_t>(pointer), 16);
  kvuStdString line;
  std::string& bytes = line.str();
  bytes.reserve(text.size() + static_cast<std::size_t>(result.ptr - buffer));
  bytes.append(text).append(buffer, result.ptr);
  return line;
}

namespace {

// The shortest text that reads back as value, the shorter of its fixed and
// scientific forms (fixed on a tie). At most 24 bytes: -1.7976931348623157e+308.
std::string_view shortestText(double value, char (&buffer)[32]) {
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return {buffer, result.ptr};
}

}  // namespace

kvuStdString floatToString(double value, char separator, bool alwaysShowSeparator) {
  kvuStdString text;
  floatToString(value, separator, alwaysShowSeparator, text);
  return text;
}

kvuStdString floatToDefaultText(double value) {
  char buffer[32];
  return kvuStdString(shortestText(value, buffer));
}

void int64ToString(int64_t value, kvuStdString& out) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.str().assign(buffer, result.ptr);
}

void floatToString(double value, char separator, bool alwaysShowSeparator, kvuStdString& out) {
  char buffer[32];
  out.str().assign(shortestText(value, buffer));
  placeSeparator(out.str(), separator, alwaysShowSeparator);
}

void floatToDefaultText(double value, kvuStdString& out) {
  char buffer[32];
  out.str().assign(shortestText(value, buffer));
}

kvuStdString floatToStringFixed(double value, unsigned precision, char separator, bool alwaysShowSeparator) {
  const int digits = static_cast<int>(std::min<unsigned>(precision, INT_MAX - 400));
  // A sign, up to 309 digits before the point, the point and the digits after it.
  std::string text(static_cast<std::size_t>(digits) + 320, '\0');
  const auto result =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, digits);
  text.resize(static_cast<std::size_t>(result.ptr - text.data()));
  return withSeparator(std::move(text), separator, alwaysShowSeparator);
}

// ---- text to numbers ----

namespace {

// A whole text of a number as from_chars reads it in decimal, which it
// does much faster than strtod and strtoll and to the same value (both
// round correctly): a digit first, or '-' and a digit, and nothing left
// over. Any other text, and a value out of range, is read by strtod_l or
// strtoll_l as before: white space, '+', ".5", hexadecimal, inf and nan,
// a number followed by other bytes, saturation.
template <typename Number>
bool readWholeDecimal(const char* text, Number& value) {
  const char* digits = text[0] == '-' ? text + 1 : text;
  if (*digits < '0' || *digits > '9') return false;
  const char* end = text + std::strlen(text);
  const std::from_chars_result read = std::from_chars(text, end, value);
  return read.ec == std::errc() && read.ptr == end;
}

}  // namespace

int64_t toInt64(const char* text) { return toInt64OrDefault(text, 0); }

int64_t toInt64OrDefault(const char* text, int64_t defaultValue) {
  if (text == nullptr) return defaultValue;
  if (int64_t value; readWholeDecimal(text, value)) return value;
  char* end;
  const long long value = strtoll_l(text, &end, 10, numberLocale());
  return end == text ? defaultValue : value;
}

double toDouble(const char* text) {
  if (text == nullptr) return 0.0;
  if (double value; readWholeDecimal(text, value)) return value;
  char* end;
  const double value = strtod_l(text, &end, numberLocale());
  return end == text ? 0.0 : value;
}

}  // namespace kvu
