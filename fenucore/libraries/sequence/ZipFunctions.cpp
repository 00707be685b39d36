/*
 * Combines two sequences element by element or as a full product, and groups one sequence by a key
 * function. The arguments are evaluated into locals that outlive the kernel call, their elements
 * are presented as ranges, and a kernel copies or applies them into new data. Flags choose the
 * kernel, and the kind of sequence matters only when the finished data is wrapped.
 */
#include "fenucore/libraries/sequence/ZipFunctions.h"

#include "fenucore/libraries/sequence/SequenceArguments.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvCell;
using S = SequenceAlgorithms;

namespace {

enum class Kind { Array, List };

// kernel(first's elements, second's elements) as a new sequence of the kind;
// both arguments are values.
template <class Kernel>
EvCell* combined(Kind kind, EvCell& first, EvCell& second, Kernel kernel) {
  // The nesting fixes the range form of each argument separately, so the kernel is instantiated
  // for all four pairs. The body is null when the result has no elements.
  S::Data* body = withElements(first, [&](const auto& u) {
    return withElements(second, [&](const auto& v) { return kernel(u, v); });
  });
  return kind == Kind::List ? S::listOverArrayBody(body) : S::arrayOverBody(body);
}

// For lengths 3 and 2, zip gives 2 pairs and cross gives 6, the second sequence running fastest.
EvCell* pairs(Kind kind, EvCell* a, bool cross) {
  ArgumentValue first(a[0]);
  ArgumentValue second(a[1]);
  return combined(kind, *first, *second, [cross](const auto& u, const auto& v) {
    return cross ? S::crossRanges(u, v) : S::zipRanges(u, v);
  });
}

// withIndex puts each index before its value: in a cross, positions 2 and 1 call fn(2, a_2, 1,
// b_1).
EvCell* applied(Kind kind, EvCell* a, bool cross, bool withIndex) {
  ArgumentValue first(a[0]);
  ArgumentValue second(a[1]);
  ArgumentValue fn(a[2]);
  return combined(kind, *first, *second, [&](const auto& u, const auto& v) {
    return cross ? S::crossByRanges(u, v, *fn, withIndex) : S::zipByRanges(u, v, *fn, withIndex);
  });
}

// No kind is needed, as the result is a map either way. Elements 1, 2, 3 with keys 1, 0, 1 give 1
// -> [1, 3] and 0 -> [2]. Keys are searched linearly, so many distinct keys make it slow.
EvCell* grouped(EvCell* a) {
  ArgumentValue sequence(a[0]);
  ArgumentValue fn(a[1]);
  return withElements(*sequence, [&](const auto& range) { return S::groupByRange(range, *fn); });
}

}  // namespace

EvCell* sopArrayZip::compute(EvCell* a) { return pairs(Kind::Array, a, false); }
EvCell* sopListZip::compute(EvCell* a) { return pairs(Kind::List, a, false); }
EvCell* sopArrayZipBy::compute(EvCell* a) { return applied(Kind::Array, a, false, false); }
EvCell* sopListZipBy::compute(EvCell* a) { return applied(Kind::List, a, false, false); }
EvCell* sopArrayZipByIdx::compute(EvCell* a) { return applied(Kind::Array, a, false, true); }
EvCell* sopListZipByIdx::compute(EvCell* a) { return applied(Kind::List, a, false, true); }
EvCell* sopArrayCross::compute(EvCell* a) { return pairs(Kind::Array, a, true); }
EvCell* sopListCross::compute(EvCell* a) { return pairs(Kind::List, a, true); }
EvCell* sopArrayCrossBy::compute(EvCell* a) { return applied(Kind::Array, a, true, false); }
EvCell* sopListCrossBy::compute(EvCell* a) { return applied(Kind::List, a, true, false); }
EvCell* sopArrayCrossByIdx::compute(EvCell* a) { return applied(Kind::Array, a, true, true); }
EvCell* sopListCrossByIdx::compute(EvCell* a) { return applied(Kind::List, a, true, true); }
EvCell* sopArrayGroupBy::compute(EvCell* a) { return grouped(a); }
EvCell* sopListGroupBy::compute(EvCell* a) { return grouped(a); }

}  // namespace FENU_Libraries
