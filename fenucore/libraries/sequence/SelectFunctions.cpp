/*
 * Evaluates a call's arguments in order, hands the sequence's elements to a SequenceAlgorithms
 * kernel as a range, and wraps the data it returns as a new array or list value. A kernel returns
 * null when it keeps nothing, and the wrapping step turns that into an empty sequence. Filters go
 * through the entry points that also choose between the parallel and the calling-thread path.
 */
#include "fenucore/libraries/sequence/SelectFunctions.h"

#include "fenucore/libraries/sequence/SequenceArguments.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvCell;
using S = SequenceAlgorithms;

namespace {

// kernel(elements, other) over two sequences of one kind (selectTrue,
// selectByIdx): arrays by the pair's kernel, whatever their sizes; lists
// by it unless one of them is empty.
template <class Kernel>
EvCell* overArrayPair(EvCell* a, Kernel kernel) {
  ArgumentValue values(a[0]);
  ArgumentValue other(a[1]);
  // Each nested call fixes one operand's range type, so the kernel must be instantiated for every
  // pair of range types, as FENU_RANGE_PAIR_KERNELS does.
  return S::arrayOverBody(withElements(*values, [&](const auto& v) {
    return withElements(*other, [&](const auto& o) { return kernel(v, o); });
  }));
}

template <class Kernel>
EvCell* overListPair(EvCell* a, Kernel kernel) {
  return unlessEmptyList(a[0], [&](EvCell& list) {
    ArgumentValue other(a[1]);
    if (isEmptyList(*other)) return FENU_Evaluator::newNilCell();
    return overList(list, [&](const auto& v) {
      return withElements(listCellOfValue(*other), [&](const auto& o) { return kernel(v, o); });
    });
  });
}

// Generic lambdas let one object stand for every instantiation. The walk stops at the shorter
// sequence: values 10, 20, 30 with flags true, false give 10.
const auto kSelectTrue = [](const auto& values, const auto& flags) { return S::selectTrueRange(values, flags); };
// Indexes wrap by the source's size: with 3 elements, -1 reads position 2 and 4 reads position 1.
const auto kSelectByIndex = [](const auto& values, const auto& indexes) {
  return S::selectByIndexRange(values, indexes);
};

}  // namespace

EvCell* sopArrayFilter::compute(EvCell* a) {
  ArgumentValue array(a[0]);
  ArgumentValue pred(a[1]);
  // Choosing this path does not ensure chunks: arrayFilter still filters on the calling thread
  // below 1000 elements.
  if (S::parallelPathChosen(static_cast<int64_t>(arrayDataOfValue(*array).count()))) return S::arrayFilter(*array, *pred);
  return S::arrayFilterSeq(*array, *pred, 0);
}

EvCell* sopListFilter::compute(EvCell* a) {
  return unlessEmptyList(a[0], [a](EvCell& list) {
    ArgumentValue pred(a[1]);
    // Here too listFilter decides again: only an array segment of more than 100 elements is split,
    // and a linked list goes to listFilterSeq.
    if (S::parallelPathChosen(static_cast<int64_t>(listCellOfValue(*list.stagedValue()).length())))
      return S::listFilter(list, *pred);
    // A limit of 0 means no bound, since the match count is compared after its increment and so
    // starts at 1.
    return S::listFilterSeq(list, *pred, 0);
  });
}

EvCell* sopArrayFilterSeq::compute(EvCell* a) {
  ArgumentValue array(a[0]);
  ArgumentValue pred(a[1]);
  return S::arrayFilterSeq(*array, *pred, 0);
}

EvCell* sopListFilterSeq::compute(EvCell* a) {
  // Without the empty-list shortcut, the condition is evaluated even when the list has no
  // elements.
  ArgumentValue list(a[0]);
  ArgumentValue pred(a[1]);
  return S::listFilterSeq(*list, *pred, 0);
}

EvCell* sopArrayFilterN::compute(EvCell* a) {
  ArgumentValue array(a[0]);
  ArgumentValue pred(a[1]);
  // N is evaluated last. With N = 2 the condition is not applied to anything after the second
  // match.
  return S::arrayFilterSeq(*array, *pred, a[2].asInt());
}

EvCell* sopListFilterN::compute(EvCell* a) {
  return unlessEmptyList(a[0], [a](EvCell& list) {
    ArgumentValue pred(a[1]);
    return S::listFilterSeq(list, *pred, a[2].asInt());
  });
}

EvCell* sopArrayFilterMap::compute(EvCell* a) {
  ArgumentValue array(a[0]);
  ArgumentValue pred(a[1]);
  ArgumentValue fn(a[2]);
  // The kernel gathers addresses of matching cells before applying fn, so the source's cells must
  // stay in place until the last application.
  return overArray(*array, [&](const auto& range) { return S::filterMapRange(range, *pred, *fn); });
}

EvCell* sopListFilterMap::compute(EvCell* a) {
  ArgumentValue list(a[0]);
  ArgumentValue pred(a[1]);
  ArgumentValue fn(a[2]);
  return overList(*list, [&](const auto& range) { return S::filterMapRange(range, *pred, *fn); });
}

EvCell* sopArraySelectFrom::compute(EvCell* a) {
  ArgumentValue array(a[0]);
  ArgumentValue pred(a[1]);
  // When no element matches, the start found is the range's end and the result is empty.
  return overArray(*array, [&](const auto& range) { return S::selectFromRange(range, *pred); });
}

EvCell* sopListSelectFrom::compute(EvCell* a) {
  return unlessEmptyList(a[0], [a](EvCell& list) {
    ArgumentValue pred(a[1]);
    return overList(list, [&](const auto& range) { return S::selectFromRange(range, *pred); });
  });
}

EvCell* sopArraySelectUntil::compute(EvCell* a) {
  ArgumentValue array(a[0]);
  ArgumentValue pred(a[1]);
  // When no element matches, the whole array is copied.
  return overArray(*array, [&](const auto& range) { return S::selectUntilRange(range, *pred); });
}

EvCell* sopListSelectUntil::compute(EvCell* a) {
  return unlessEmptyList(a[0], [a](EvCell& list) {
    ArgumentValue pred(a[1]);
    return overList(list, [&](const auto& range) { return S::selectUntilRange(range, *pred); });
  });
}

EvCell* sopArraySelectWhile::compute(EvCell* a) {
  ArgumentValue array(a[0]);
  ArgumentValue pred(a[1]);
  // Stops at the first false answer: 1, 2, 5, 1 under x < 3 gives 1, 2.
  return overArray(*array, [&](const auto& range) { return S::selectWhileRange(range, *pred); });
}

EvCell* sopListSelectWhile::compute(EvCell* a) {
  return unlessEmptyList(a[0], [a](EvCell& list) {
    ArgumentValue pred(a[1]);
    return overList(list, [&](const auto& range) { return S::selectWhileRange(range, *pred); });
  });
}

EvCell* sopArraySelectTrue::compute(EvCell* a) { return overArrayPair(a, kSelectTrue); }

EvCell* sopListSelectTrue::compute(EvCell* a) { return overListPair(a, kSelectTrue); }

EvCell* sopArraySelectByIdx::compute(EvCell* a) { return overArrayPair(a, kSelectByIndex); }

EvCell* sopListSelectByIdx::compute(EvCell* a) { return overListPair(a, kSelectByIndex); }

EvCell* sopArraySelectDistinct::compute(EvCell* a) {
  ArgumentValue array(a[0]);
  // Only neighbours are compared, so 1, 1, 2, 1 gives 1, 2, 1.
  return overArray(*array, [](const auto& range) { return S::selectDistinctRange(range); });
}

EvCell* sopListSelectDistinct::compute(EvCell* a) {
  return unlessEmptyList(
      a[0], [](EvCell& list) { return overList(list, [](const auto& range) { return S::selectDistinctRange(range); }); });
}

}  // namespace FENU_Libraries
