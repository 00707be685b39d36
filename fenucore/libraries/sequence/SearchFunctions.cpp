/*
 * Answers membership, existence, counting and finding over arrays and lists. Each compute
 * evaluates its arguments, then either hands the whole value to a SequenceAlgorithms function or
 * uses a helper that opens the value as a range and runs a kernel on it. The helpers differ in
 * when the second argument is evaluated, which shows if that argument raises. Holders are locals
 * of the helper, so the elements stay alive while the kernel runs.
 */
#include "fenucore/libraries/sequence/SearchFunctions.h"

#include "fenucore/libraries/sequence/SequenceAlgorithms.h"
#include "fenucore/libraries/sequence/SequenceArguments.h"
#include "fenucore/libraries/sequence/SequenceRanges.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvCell;
using S = SequenceAlgorithms;

namespace {

// kernel(cells, other) over the array argument a[0] (as a run of cells) and
// the argument a[1], evaluated in that order.
template <class Kernel>
auto searchArray(EvCell* a, Kernel kernel) {
  // Unlike searchListUnlessEmpty, there is no early return here: an empty array still has its
  // second argument evaluated, and an exception from it reaches the caller.
  ArgumentValue array(a[0]);
  ArgumentValue other(a[1]);
  ArrayCellRun cells(*array);
  return kernel(cells.run(), *other);
}

// kernel(range, other) over the list argument a[0] and the argument a[1];
// an empty list gives empty without evaluating a[1].
template <class Kernel, class Result>
Result searchListUnlessEmpty(EvCell* a, Kernel kernel, Result empty) {
  ArgumentValue list(a[0]);
  // The given result must equal what the kernel would return for no elements: false for exists,
  // true for forall, 0 for count.
  if (isEmptyList(*list)) return empty;
  ArgumentValue other(a[1]);
  // The lambda is generic because withElements may pass different range types, depending on how
  // the list is stored.
  return withElements(*list, [&](const auto& range) { return kernel(range, *other); });
}

// The same for every list, the empty list included.
template <class Kernel>
auto searchList(EvCell* a, Kernel kernel) {
  // Used where an empty list must not hide an exception from the second argument, as in contains
  // and the findFirst forms.
  ArgumentValue list(a[0]);
  ArgumentValue other(a[1]);
  return withElements(*list, [&](const auto& range) { return kernel(range, *other); });
}

// Kernels are generic lambdas so that one object can be passed to a helper and still work with
// each range type it meets; a bare template name could not be passed this way.
const auto kContains = [](const auto& range, EvCell& value) { return S::containsRange(range, value); };
const auto kExists = [](const auto& range, EvCell& pred) { return S::existsRange(range, pred); };
const auto kForall = [](const auto& range, EvCell& pred) { return S::forallRange(range, pred); };
const auto kCount = [](const auto& range, EvCell& pred) { return S::countRange(range, pred); };
const auto kFindFirst = [](const auto& range, EvCell& pred) { return S::findFirstRange(range, pred); };
const auto kFindFirstEqual = [](const auto& range, EvCell& value) { return S::findFirstEqualRange(range, value); };

// find, findN, findEq, findEqN: limit is read last (a[2]) when Limited.
template <bool Limited>
int64_t limitOf(EvCell* a) {
  // Without a limit the kernels get 0, so findN with a limit of 0 makes the same call as find.
  // Negative limits are passed on unchanged.
  if constexpr (Limited) return a[2].asInt();
  return 0;
}

// Limited decides whether a[2] is read at all, and Equal whether a[1] is a value to compare with
// or a predicate to apply.
template <bool Limited, bool Equal>
EvCell* findInArray(EvCell* a) {
  ArgumentValue array(a[0]);
  ArgumentValue other(a[1]);
  const int64_t limit = limitOf<Limited>(a);
  return Equal ? S::arrayFindEqual(*array, *other, limit) : S::arrayFind(*array, *other, limit);
}

template <bool Limited, bool Equal>
EvCell* findInList(EvCell* a) {
  ArgumentValue list(a[0]);
  ArgumentValue other(a[1]);
  const int64_t limit = limitOf<Limited>(a);
  return Equal ? S::listFindEqual(*list, *other, limit) : S::listFind(*list, *other, limit);
}

}  // namespace

// The element is the first operand and is evaluated first, although arrayContains takes the array
// first. Swapping the two holders would change which exception wins when both operands raise.
bool sopArrayIn::compute(EvCell* a) {
  ArgumentValue element(a[0]);
  ArgumentValue array(a[1]);
  return S::arrayContains(*array, *element);
}

bool sopListIn::compute(EvCell* a) {
  ArgumentValue element(a[0]);
  ArgumentValue list(a[1]);
  return S::listContains(*list, *element);
}

// Passes the array value whole instead of opening it as an ArrayCellRun, so arrayContains sees the
// array's own representation.
bool sopArrayContains::compute(EvCell* a) {
  ArgumentValue array(a[0]);
  ArgumentValue value(a[1]);
  return S::arrayContains(*array, *value);
}
bool sopListContains::compute(EvCell* a) { return searchList(a, kContains); }
bool sopArrayExists::compute(EvCell* a) { return searchArray(a, kExists); }
bool sopListExists::compute(EvCell* a) { return searchListUnlessEmpty(a, kExists, false); }
bool sopArrayForall::compute(EvCell* a) { return searchArray(a, kForall); }
bool sopListForall::compute(EvCell* a) { return searchListUnlessEmpty(a, kForall, true); }
int64_t sopArrayCount::compute(EvCell* a) { return searchArray(a, kCount); }
int64_t sopListCount::compute(EvCell* a) { return searchListUnlessEmpty(a, kCount, int64_t{0}); }
int64_t sopArrayFindFirst::compute(EvCell* a) { return searchArray(a, kFindFirst); }
// Goes through searchList, so the predicate is evaluated even for an empty list, unlike in exists,
// forall and count.
int64_t sopListFindFirst::compute(EvCell* a) { return searchList(a, kFindFirst); }
int64_t sopArrayFindFstValue::compute(EvCell* a) {
  ArgumentValue array(a[0]);
  ArgumentValue value(a[1]);
  return S::arrayFindFirstEqual(*array, *value);
}
int64_t sopListFindFstValue::compute(EvCell* a) { return searchList(a, kFindFirstEqual); }

// The flags are Limited, then Equal: <true, false> reads a limit and applies a predicate, <false,
// true> compares for equality without a limit.
EvCell* sopArrayFind::compute(EvCell* a) { return findInArray<false, false>(a); }
EvCell* sopListFind::compute(EvCell* a) { return findInList<false, false>(a); }
EvCell* sopArrayFindN::compute(EvCell* a) { return findInArray<true, false>(a); }
EvCell* sopListFindN::compute(EvCell* a) { return findInList<true, false>(a); }
EvCell* sopArrayFindValue::compute(EvCell* a) { return findInArray<false, true>(a); }
EvCell* sopListFindValue::compute(EvCell* a) { return findInList<false, true>(a); }
EvCell* sopArrayFindValueN::compute(EvCell* a) { return findInArray<true, true>(a); }
EvCell* sopListFindValueN::compute(EvCell* a) { return findInList<true, true>(a); }

EvCell* sopArrayCountRep::compute(EvCell* a) {
  ArgumentValue array(a[0]);
  // The run must be a named local, since the range given to countRepRange refers to cells it keeps
  // reachable.
  ArrayCellRun cells(*array);
  return S::countRepRange(cells.run());
}

EvCell* sopListCountRep::compute(EvCell* a) {
  ArgumentValue list(a[0]);
  return withElements(*list, [](const auto& range) { return S::countRepRange(range); });
}

}  // namespace FENU_Libraries
