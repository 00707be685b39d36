#pragma once

// How the family classes take their list and array arguments and hand over
// their results: a kernel over the elements (a CellRun or a CursorRange)
// whose new data becomes a new array or a new list (one array segment from
// index 0, or the empty list).
#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/libraries/sequence/SequenceAlgorithms.h"
#include "fenucore/libraries/sequence/SequenceRanges.h"

namespace FENU_Libraries {

// The same for a list value (read through stagedValue).
inline bool isEmptyList(FENU_Evaluator::EvCell& list) { return isEmptyList(listCellOfValue(*list.stagedValue())); }

// kernel(range) over the elements of the array argument, as a new array.
template <class Kernel>
FENU_Evaluator::EvCell* overArray(FENU_Evaluator::EvCell& array, Kernel kernel) {
  return SequenceAlgorithms::arrayOverBody(withElements(array, kernel));
}

// kernel(range) over the elements of a list, as a new list.
template <class Kernel>
FENU_Evaluator::EvCell* overList(FENU_Evaluator::EvCell& list, Kernel kernel) {
  return SequenceAlgorithms::listOverArrayBody(withElements(listCellOfValue(*list.stagedValue()), kernel));
}

// The classes that give an empty list argument back: rest(list) computes
// the result of any other list.
template <class Rest>
FENU_Evaluator::EvCell* unlessEmptyList(FENU_Evaluator::EvCell& argument, Rest rest) {
  TakenCell list(argument.evaluateToNew());
  if (isEmptyList(*list)) return list.take();
  return rest(*list);
}

}  // namespace FENU_Libraries
