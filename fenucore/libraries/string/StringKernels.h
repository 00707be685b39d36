#pragma once

// The String built-ins as plain functions over texts, which the built-in
// cells and the JIT runtime both run: positions are byte offsets (-1 when
// nothing is found), the I forms work on lower-cased copies, and the NULL
// marker is ten plain bytes except where a function says otherwise.
#include <cstdint>
#include <string_view>

#include "fenucore/util/kvuStdString.h"

namespace FENU_Libraries {

// The exact searches over byte texts, which the I forms run on lowered
// copies. next: the first match starting after p (none for p < 0); last: the
// last match; previous: the last match starting before p (none for p <= 0).
int64_t firstPosition(std::string_view s, std::string_view t) noexcept;
int64_t nextPosition(std::string_view s, std::string_view t, int64_t p) noexcept;
int64_t lastPosition(std::string_view s, std::string_view t) noexcept;
int64_t previousPosition(std::string_view s, std::string_view t, int64_t p) noexcept;

namespace textOf {

enum class Case { Exact, Ignored };

int64_t position(const kvu::kvuStdString& s, const kvu::kvuStdString& t, Case c);
int64_t nextPosition(const kvu::kvuStdString& s, const kvu::kvuStdString& t, int64_t p, Case c);
int64_t lastPosition(const kvu::kvuStdString& s, const kvu::kvuStdString& t, Case c);
int64_t previousPosition(const kvu::kvuStdString& s, const kvu::kvuStdString& t, int64_t p, Case c);
// An empty substring occurs in every text.
bool hasSub(const kvu::kvuStdString& s, const kvu::kvuStdString& t, Case c);
// Prefix and suffix tests compare as C strings bounded by the length of the
// second text: a zero byte that both hold ends the comparison as a match.
bool beginsWith(const kvu::kvuStdString& s, const kvu::kvuStdString& t);
bool endsWith(const kvu::kvuStdString& s, const kvu::kvuStdString& t);
// Occurrences, overlapping or disjoint; an empty substring occurs 0 times.
int64_t countSub(const kvu::kvuStdString& s, const kvu::kvuStdString& t, Case c, bool disjoint);

// The first n bytes (a negative n keeps all but the last -n), the last n
// bytes (a negative n keeps all but the first -n).
kvu::kvuStdString left(const kvu::kvuStdString& s, int64_t n);
kvu::kvuStdString right(const kvu::kvuStdString& s, int64_t n);
// Without white space (bytes 0 to 32) at the left, the right or both ends.
kvu::kvuStdString trimLeft(const kvu::kvuStdString& s);
kvu::kvuStdString trimRight(const kvu::kvuStdString& s);
kvu::kvuStdString trim(const kvu::kvuStdString& s);

// The n-th occurrence (counted over overlapping ones) replaced: an n below
// 1, or fewer than n occurrences, give s. The I forms search lower-cased
// copies but cut the result from s itself.
kvu::kvuStdString replaceNth(const kvu::kvuStdString& s, const kvu::kvuStdString& t, const kvu::kvuStdString& w,
                             int64_t n, Case c);
// Every occurrence, left to right without overlap; an empty t puts w
// before every byte and at the end.
kvu::kvuStdString replaceAll(const kvu::kvuStdString& s, const kvu::kvuStdString& t, const kvu::kvuStdString& w,
                             Case c);

// True for the NULL marker only (not for the text NULL, not for '').
inline bool isNull(const kvu::kvuStdString& s) noexcept { return s.isNull(); }
// c when x is the NULL marker, else x.
inline kvu::kvuStdString ifNull(const kvu::kvuStdString& x, const kvu::kvuStdString& c) {
  return x.isNull() ? c : x;
}

// The byte at the wrapped index as a text of one byte; the empty text for
// the empty text.
kvu::kvuStdString byteAt(const kvu::kvuStdString& s, int64_t index);

}  // namespace textOf

}  // namespace FENU_Libraries
