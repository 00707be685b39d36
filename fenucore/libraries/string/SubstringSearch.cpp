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

int64_t sopStringPos::compute(EvCell* a) {
  const Operands x(a);
  return firstPosition(x.s.view(), x.t.view());
}

int64_t sopStringPosI::compute(EvCell* a) {
  Operands x(a);
  x.lower();
  return firstPosition(x.s.view(), x.t.view());
}

int64_t sopStringNextPos::compute(EvCell* a) {
  const Operands x(a);
  const int64_t p = a[2].asInt();
  return nextPosition(x.s.view(), x.t.view(), p);
}

int64_t sopStringNextPosI::compute(EvCell* a) {
  Operands x(a);
  const int64_t p = a[2].asInt();
  x.lower();
  return nextPosition(x.s.view(), x.t.view(), p);
}

int64_t sopStringLastPos::compute(EvCell* a) {
  const Operands x(a);
  return lastPosition(x.s.view(), x.t.view());
}

int64_t sopStringLastPosI::compute(EvCell* a) {
  Operands x(a);
  x.lower();
  return lastPosition(x.s.view(), x.t.view());
}

int64_t sopStringNextLastPos::compute(EvCell* a) {
  const Operands x(a);
  const int64_t p = a[2].asInt();
  return previousPosition(x.s.view(), x.t.view(), p);
}

int64_t sopStringNextLastPosI::compute(EvCell* a) {
  Operands x(a);
  const int64_t p = a[2].asInt();
  x.lower();
  return previousPosition(x.s.view(), x.t.view(), p);
}

bool sopStringHasSub::compute(EvCell* a) {
  const Operands x(a);
  return firstPosition(x.s.view(), x.t.view()) != -1;
}

bool sopStringHasSubI::compute(EvCell* a) {
  Operands x(a);
  x.lower();
  return firstPosition(x.s.view(), x.t.view()) != -1;
}

bool sopStringBegWith::compute(EvCell* a) {
  const Operands x(a);
  return std::strncmp(x.s.c_str(), x.t.c_str(), x.t.size()) == 0;
}

bool sopStringEndWith::compute(EvCell* a) {
  const Operands x(a);
  const std::size_t n = x.s.size(), m = x.t.size();
  return n >= m && std::strncmp(x.s.c_str() + (n - m), x.t.c_str(), m) == 0;
}

int64_t sopStringCountSub::compute(EvCell* a) {
  const Operands x(a);
  return static_cast<int64_t>(x.s.countOccurrences(x.t, false));
}

int64_t sopStringCountSubI::compute(EvCell* a) {
  const Operands x(a);
  return static_cast<int64_t>(x.s.countOccurrencesNoCase(x.t, false));
}

int64_t sopStringCountSubDis::compute(EvCell* a) {
  const Operands x(a);
  return static_cast<int64_t>(x.s.countOccurrences(x.t, true));
}

int64_t sopStringCountSubDisI::compute(EvCell* a) {
  const Operands x(a);
  return static_cast<int64_t>(x.s.countOccurrencesNoCase(x.t, true));
}

}  // namespace FENU_Libraries
