/*
 * Sorts a sequence by handing its elements, as a range, to a SequenceAlgorithms kernel that builds
 * new data for the result. The built-in orders go through two shared helpers, one for arrays and
 * one for lists, which differ only in how they reach the range. The sorts with a program function
 * build their kernel in place, since it must capture that function's value.
 */
#include "fenucore/libraries/sequence/SortFunctions.h"

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/libraries/sequence/SequenceArguments.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvCell;
using S = SequenceAlgorithms;

namespace {

// Lambdas, since a function template cannot be passed as an argument itself; being generic, each
// serves both range forms.
const auto kSortInts = [](const auto& range) { return S::sortIntsRange(range); };
const auto kSortFloats = [](const auto& range) { return S::sortFloatsRange(range); };
const auto kSortBytes = [](const auto& range) { return S::sortTextsRange(range, false); };
// With true the 8-byte key of an entry goes unused and each comparison collates whole texts.
const auto kSortCollated = [](const auto& range) { return S::sortTextsRange(range, true); };

template <class Kernel>
EvCell* sortedArray(EvCell* a, Kernel kernel) {
  // Held in a local until the kernel returns, because the kernel reads the elements through it.
  ArgumentValue array(a[0]);
  return overArray(*array, kernel);
}

template <class Kernel>
EvCell* sortedList(EvCell* a, Kernel kernel) {
  return unlessEmptyList(a[0], [&](EvCell& list) { return overList(list, kernel); });
}

}  // namespace

EvCell* sopArraySortInt::compute(EvCell* a) {
  ArgumentValue array(a[0]);
  // Int data is sorted from its numbers, without cells in between.
  if (auto* ints = dynamic_cast<FENU_Evaluator::EvArrayCellData_Optimized<long long>*>(&arrayDataOfValue(*array)))
    return S::arrayOverBody(S::sortInts(ints->elements(), ints->elements() + ints->count()));
  return overArray(*array, kSortInts);
}

EvCell* sopListSortInt::compute(EvCell* a) { return sortedList(a, kSortInts); }

EvCell* sopArraySortFloat::compute(EvCell* a) { return sortedArray(a, kSortFloats); }

EvCell* sopListSortFloat::compute(EvCell* a) { return sortedList(a, kSortFloats); }

EvCell* sopArraySortStringAscii::compute(EvCell* a) { return sortedArray(a, kSortBytes); }

EvCell* sopListSortStringAscii::compute(EvCell* a) { return sortedList(a, kSortBytes); }

EvCell* sopArraySortStringUtf8::compute(EvCell* a) { return sortedArray(a, kSortCollated); }

EvCell* sopListSortStringUtf8::compute(EvCell* a) { return sortedList(a, kSortCollated); }

EvCell* sopArraySortBy::compute(EvCell* a) {
  ArgumentValue array(a[0]);
  // Evaluated even when the array is empty, unlike in the list form.
  ArgumentValue less(a[1]);
  return overArray(*array, [&](const auto& range) { return S::sortByRange(range, *less); });
}

EvCell* sopListSortBy::compute(EvCell* a) {
  return unlessEmptyList(a[0], [a](EvCell& list) {
    // Inside the lambda, so that the function is evaluated after the list and only when there is
    // something to sort.
    ArgumentValue less(a[1]);
    return overList(list, [&](const auto& range) { return S::sortByRange(range, *less); });
  });
}

}  // namespace FENU_Libraries
