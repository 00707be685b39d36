#include "fenucore/libraries/string/SubstringSearch.h"

#include "fenucore/libraries/string/StringKernels.h"

namespace FENU_Libraries {

namespace {

using FENU_Evaluator::EvCell;
using kvu::kvuStdString;
using textOf::Case;

// The text and the substring, evaluated in that order.
struct Operands {
  explicit Operands(EvCell* a) {
    a[0].asString(s);
    a[1].asString(t);
  }
  kvuStdString s, t;
};

int64_t search(EvCell* a, Case c) {
  const Operands x(a);
  return textOf::position(x.s, x.t, c);
}

// The position argument is read after the two texts.
template <int64_t (*Search)(const kvuStdString&, const kvuStdString&, int64_t, Case)>
int64_t searchFrom(EvCell* a, Case c) {
  // Building Operands first fixes the evaluation order, and a[2] is read even when the texts alone
  // already rule out a match.
  const Operands x(a);
  const int64_t p = a[2].asInt();
  return Search(x.s, x.t, p, c);
}

int64_t searchLast(EvCell* a, Case c) {
  const Operands x(a);
  return textOf::lastPosition(x.s, x.t, c);
}

int64_t count(EvCell* a, Case c, bool disjoint) {
  const Operands x(a);
  return textOf::countSub(x.s, x.t, c, disjoint);
}

}  // namespace

int64_t sopStringPos::compute(EvCell* a) { return search(a, Case::Exact); }
int64_t sopStringPosI::compute(EvCell* a) { return search(a, Case::Ignored); }
int64_t sopStringNextPos::compute(EvCell* a) { return searchFrom<textOf::nextPosition>(a, Case::Exact); }
int64_t sopStringNextPosI::compute(EvCell* a) { return searchFrom<textOf::nextPosition>(a, Case::Ignored); }
int64_t sopStringLastPos::compute(EvCell* a) { return searchLast(a, Case::Exact); }
int64_t sopStringLastPosI::compute(EvCell* a) { return searchLast(a, Case::Ignored); }
// Searches backwards: the position argument is an exclusive upper bound for where the match may
// start.
int64_t sopStringNextLastPos::compute(EvCell* a) { return searchFrom<textOf::previousPosition>(a, Case::Exact); }
int64_t sopStringNextLastPosI::compute(EvCell* a) { return searchFrom<textOf::previousPosition>(a, Case::Ignored); }
// An empty substring is found at 0, which differs from -1, so the answer is true even for an empty
// text.
bool sopStringHasSub::compute(EvCell* a) { return search(a, Case::Exact) != -1; }
bool sopStringHasSubI::compute(EvCell* a) { return search(a, Case::Ignored) != -1; }

bool sopStringBegWith::compute(EvCell* a) {
  const Operands x(a);
  return textOf::beginsWith(x.s, x.t);
}

bool sopStringEndWith::compute(EvCell* a) {
  const Operands x(a);
  return textOf::endsWith(x.s, x.t);
}

// The last argument selects disjoint counting: "aa" in "aaaa" counts 3 times with false and 2
// times with true.
int64_t sopStringCountSub::compute(EvCell* a) { return count(a, Case::Exact, false); }
int64_t sopStringCountSubI::compute(EvCell* a) { return count(a, Case::Ignored, false); }
int64_t sopStringCountSubDis::compute(EvCell* a) { return count(a, Case::Exact, true); }
int64_t sopStringCountSubDisI::compute(EvCell* a) { return count(a, Case::Ignored, true); }

}  // namespace FENU_Libraries
