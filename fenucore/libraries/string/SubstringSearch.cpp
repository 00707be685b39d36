#include "fenucore/libraries/string/SubstringSearch.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace FENU_Libraries {

namespace {

using FENU_Evaluator::EvCell;
using kvu::kvuStdString;

constexpr std::size_t npos = std::string_view::npos;

int64_t offset(std::size_t found) noexcept { return found == npos ? -1 : static_cast<int64_t>(found); }

// The text and the substring, evaluated in that order.
struct Operands {
  explicit Operands(EvCell* a) {
    a[0].asString(s);
    a[1].asString(t);
  }
  // Both texts lower-cased, for the I forms.
  void lower() {
    s = s.toLower();
    t = t.toLower();
  }
  kvuStdString s, t;
};

enum class Case { Exact, Ignored };

// A search of the text for the substring; the I forms search lower-cased
// copies.
template <int64_t (*Search)(std::string_view, std::string_view) noexcept>
int64_t search(EvCell* a, Case c) {
  Operands x(a);
  if (c == Case::Ignored) x.lower();
  return Search(x.s.view(), x.t.view());
}

// The same from the position that the third argument gives.
template <int64_t (*Search)(std::string_view, std::string_view, int64_t) noexcept>
int64_t searchFrom(EvCell* a, Case c) {
  Operands x(a);
  const int64_t p = a[2].asInt();
  if (c == Case::Ignored) x.lower();
  return Search(x.s.view(), x.t.view(), p);
}

// Overlapping or disjoint occurrences. Ignoring case, the disjoint count
// steps by the lowered substring's length, which is where the next match in
// the lowered text can begin.
int64_t count(EvCell* a, Case c, bool disjoint) {
  const Operands x(a);
  const std::size_t n =
      c == Case::Ignored ? x.s.countOccurrencesNoCase(x.t, disjoint) : x.s.countOccurrences(x.t, disjoint);
  return static_cast<int64_t>(n);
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
  if (start > s.size() - t.size()) return -1;
  if (t.empty()) return static_cast<int64_t>(start);
  return offset(s.find(t, start));
}

int64_t lastPosition(std::string_view s, std::string_view t) noexcept {
  if (t.empty()) return static_cast<int64_t>(s.size());
  if (t.size() > s.size()) return -1;
  return offset(s.rfind(t));
}

int64_t previousPosition(std::string_view s, std::string_view t, int64_t p) noexcept {
  if (p <= 0) return -1;
  const uint64_t limit = static_cast<uint64_t>(p) - 1;
  if (t.empty()) return static_cast<int64_t>(std::min<uint64_t>(s.size(), limit));
  if (t.size() > s.size()) return -1;
  return offset(s.rfind(t, std::min<uint64_t>(s.size() - t.size(), limit)));
}

int64_t sopStringPos::compute(EvCell* a) { return search<firstPosition>(a, Case::Exact); }
int64_t sopStringPosI::compute(EvCell* a) { return search<firstPosition>(a, Case::Ignored); }
int64_t sopStringNextPos::compute(EvCell* a) { return searchFrom<nextPosition>(a, Case::Exact); }
int64_t sopStringNextPosI::compute(EvCell* a) { return searchFrom<nextPosition>(a, Case::Ignored); }
int64_t sopStringLastPos::compute(EvCell* a) { return search<lastPosition>(a, Case::Exact); }
int64_t sopStringLastPosI::compute(EvCell* a) { return search<lastPosition>(a, Case::Ignored); }
int64_t sopStringNextLastPos::compute(EvCell* a) { return searchFrom<previousPosition>(a, Case::Exact); }
int64_t sopStringNextLastPosI::compute(EvCell* a) { return searchFrom<previousPosition>(a, Case::Ignored); }

bool sopStringHasSub::compute(EvCell* a) { return search<firstPosition>(a, Case::Exact) != -1; }
bool sopStringHasSubI::compute(EvCell* a) { return search<firstPosition>(a, Case::Ignored) != -1; }

bool sopStringBegWith::compute(EvCell* a) {
  const Operands x(a);
  return std::strncmp(x.s.c_str(), x.t.c_str(), x.t.size()) == 0;
}

bool sopStringEndWith::compute(EvCell* a) {
  const Operands x(a);
  const std::size_t n = x.s.size(), m = x.t.size();
  return n >= m && std::strncmp(x.s.c_str() + (n - m), x.t.c_str(), m) == 0;
}

int64_t sopStringCountSub::compute(EvCell* a) { return count(a, Case::Exact, false); }
int64_t sopStringCountSubI::compute(EvCell* a) { return count(a, Case::Ignored, false); }
int64_t sopStringCountSubDis::compute(EvCell* a) { return count(a, Case::Exact, true); }
int64_t sopStringCountSubDisI::compute(EvCell* a) { return count(a, Case::Ignored, true); }

}  // namespace FENU_Libraries
