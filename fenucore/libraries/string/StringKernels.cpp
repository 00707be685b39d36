/*
 * Turns texts and signed counts or positions into results through standard string searches and the
 * kvu string methods. The exact searches work on views and know nothing of case; the textOf
 * searches choose between the texts and lowered copies, then hand views to them. Signed arguments
 * are tested before they become unsigned sizes, so a negative count or position never turns into a
 * huge one. No state is kept between calls.
 */
#include "fenucore/libraries/string/StringKernels.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "fenucore/util/StringOperations.h"

namespace FENU_Libraries {

namespace {

using kvu::kvuStdString;

constexpr std::size_t npos = std::string_view::npos;

int64_t offset(std::size_t found) noexcept { return found == npos ? -1 : static_cast<int64_t>(found); }

// The number of bytes a count n keeps of a text of len bytes: n itself, or
// for a negative n all but -n of them (at least none). No sum overflows:
// len is below 2^63.
uint64_t keptBytes(std::size_t len, int64_t n) noexcept {
  // The result may exceed len, so callers compare it with len before cutting. For len 5, n = -2
  // gives 3, n = -7 gives 0 and n = 9 stays 9.
  if (n >= 0) return static_cast<uint64_t>(n);
  const int64_t k = static_cast<int64_t>(len) + n;
  return k > 0 ? static_cast<uint64_t>(k) : 0;
}

// A search of s for t; the I forms search lower-cased copies.
template <class Search>
int64_t searchIn(const kvuStdString& s, const kvuStdString& t, textOf::Case c, Search search) {
  if (c == textOf::Case::Exact) return search(s.view(), t.view());
  const kvuStdString ls = s.toLower(), lt = t.toLower();
  // The offset found belongs to ls, not to s, and a position captured by the search is applied to
  // ls as well.
  return search(ls.view(), lt.view());
}

}  // namespace

int64_t firstPosition(std::string_view s, std::string_view t) noexcept {
  if (t.size() > s.size()) return -1;
  return offset(s.find(t));
}

int64_t nextPosition(std::string_view s, std::string_view t, int64_t p) noexcept {
  if (p < 0 || t.size() > s.size()) return -1;
  // Unsigned, so that the largest p still steps past every text.
  const uint64_t start = static_cast<uint64_t>(p) + 1;
  // The size test above keeps this subtraction from wrapping. With s = "abab" and t = "ab" the
  // last possible start is 2: p = 0 searches from 1 and finds 2, while p = 2 would start at 3 and
  // gives -1.
  if (start > s.size() - t.size()) return -1;
  // An empty t matches at the end too: in a text of 3 bytes p = 2 gives 3, and p = 3 has already
  // given -1.
  if (t.empty()) return static_cast<int64_t>(start);
  return offset(s.find(t, start));
}

int64_t lastPosition(std::string_view s, std::string_view t) noexcept {
  if (t.empty()) return static_cast<int64_t>(s.size());
  if (t.size() > s.size()) return -1;
  return offset(s.rfind(t));
}

int64_t previousPosition(std::string_view s, std::string_view t, int64_t p) noexcept {
  // Zero must leave here, since p - 1 would wrap as an unsigned limit.
  if (p <= 0) return -1;
  const uint64_t limit = static_cast<uint64_t>(p) - 1;
  if (t.empty()) return static_cast<int64_t>(std::min<uint64_t>(s.size(), limit));
  if (t.size() > s.size()) return -1;
  // rfind takes the highest start allowed, so the limit p - 1 excludes a match at p itself. For
  // "ababab", "ab" and p = 4 the limit is 3 and the result 2.
  return offset(s.rfind(t, std::min<uint64_t>(s.size() - t.size(), limit)));
}

namespace textOf {

int64_t position(const kvuStdString& s, const kvuStdString& t, Case c) {
  return searchIn(s, t, c, [](std::string_view x, std::string_view y) { return firstPosition(x, y); });
}
int64_t nextPosition(const kvuStdString& s, const kvuStdString& t, int64_t p, Case c) {
  // The namespace is spelled out because the plain name would find this textOf function, which
  // hides the search over views.
  return searchIn(s, t, c, [p](std::string_view x, std::string_view y) { return FENU_Libraries::nextPosition(x, y, p); });
}
int64_t lastPosition(const kvuStdString& s, const kvuStdString& t, Case c) {
  return searchIn(s, t, c, [](std::string_view x, std::string_view y) { return FENU_Libraries::lastPosition(x, y); });
}
int64_t previousPosition(const kvuStdString& s, const kvuStdString& t, int64_t p, Case c) {
  return searchIn(s, t, c, [p](std::string_view x, std::string_view y) { return FENU_Libraries::previousPosition(x, y, p); });
}
bool hasSub(const kvuStdString& s, const kvuStdString& t, Case c) { return position(s, t, c) != -1; }

bool beginsWith(const kvuStdString& s, const kvuStdString& t) {
  // No length test is needed: strncmp stops at the terminator of a shorter s.
  return std::strncmp(s.c_str(), t.c_str(), t.size()) == 0;
}
bool endsWith(const kvuStdString& s, const kvuStdString& t) {
  const std::size_t n = s.size(), m = t.size();
  // n >= m must be tested first, or n - m would wrap and the pointer would leave the text.
  return n >= m && std::strncmp(s.c_str() + (n - m), t.c_str(), m) == 0;
}

// Ignoring case, the disjoint count steps by the lowered substring's length,
// which is where the next match in the lowered text can begin.
int64_t countSub(const kvuStdString& s, const kvuStdString& t, Case c, bool disjoint) {
  const std::size_t n = c == Case::Ignored ? s.countOccurrencesNoCase(t, disjoint) : s.countOccurrences(t, disjoint);
  return static_cast<int64_t>(n);
}

kvuStdString left(const kvuStdString& s, int64_t n) {
  const std::size_t len = s.size();
  const uint64_t k = keptBytes(len, n);
  return len != 0 && k < len ? s.substr(0, k) : s;
}
kvuStdString right(const kvuStdString& s, int64_t n) {
  const std::size_t len = s.size();
  const uint64_t k = keptBytes(len, n);
  // For "abcde" and n = 2 the cut starts at 5 - 2 = 3 and gives "de"; n = -2 keeps 3 bytes, "cde".
  return len != 0 && k < len ? s.substr(len - k, k) : s;
}

kvuStdString trimLeft(const kvuStdString& s) { return kvuStdString(kvu::trimLeft(s.view())); }
kvuStdString trimRight(const kvuStdString& s) { return kvuStdString(kvu::trimRight(s.view())); }
kvuStdString trim(const kvuStdString& s) { return kvuStdString(kvu::trim(s.view())); }

kvuStdString replaceNth(const kvuStdString& s, const kvuStdString& t, const kvuStdString& w, int64_t n, Case c) {
  if (n < 1) return s;
  const auto k = static_cast<std::size_t>(n);
  return c == Case::Ignored ? s.replaceNthNoCase(t, w, k) : s.replaceNth(t, w, k);
}
kvuStdString replaceAll(const kvuStdString& s, const kvuStdString& t, const kvuStdString& w, Case c) {
  return c == Case::Ignored ? s.replaceAllNoCase(t, w) : s.replaceAll(t, w);
}

kvuStdString byteAt(const kvuStdString& s, int64_t index) {
  const auto length = static_cast<int64_t>(s.size());
  // This return also protects the remainder below from a zero divisor.
  if (length == 0) return s;
  if (index < 0 || index >= length) {
    // The remainder keeps the sign of index, hence the correction after it: with length 5, index
    // 12 gives 2, and -7 gives -2, then 3.
    index %= length;
    if (index < 0) index += length;
  }
  return kvuStdString::fromChar(s.str()[static_cast<std::size_t>(index)]);
}

}  // namespace textOf

}  // namespace FENU_Libraries
