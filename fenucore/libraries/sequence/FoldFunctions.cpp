/*
 * Evaluates the arguments of a fold call and hands their values to the SequenceAlgorithms kernel
 * that Path selects. The array and list templates have the same shape and differ in the kernels
 * they call and in how they count elements. The initial value passes to the kernel as a raw cell,
 * while the sequence and the function stay with the locals of compute until the kernel has
 * returned.
 */
#include "fenucore/libraries/sequence/FoldFunctions.h"

#include "fenucore/libraries/sequence/SequenceAlgorithms.h"
#include "fenucore/libraries/sequence/SequenceRanges.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvCell;
using S = SequenceAlgorithms;

template <class D, FoldPath Path>
EvCell* ArrayFoldCell<D, Path>::compute(EvCell* a) {
  ArgumentValue array(a[0]);
  ArgumentValue fn(a[1]);
  // Being last, it leaves no raw cell behind when evaluating the sequence or the function throws.
  EvCell* init = a[2].evaluateToNew();
  if constexpr (Path == FoldPath::Left) return S::arrayFoldLeft(*array, init, *fn);
  if constexpr (Path == FoldPath::Right) return S::arrayFoldRight(*array, init, *fn);
  // For Parallel the || stops before any count is asked. Only Chosen reaches parallelPathChosen,
  // and a refusal falls through to the left fold below.
  if (Path == FoldPath::Parallel || S::parallelPathChosen(static_cast<int64_t>(arrayDataOfValue(*array).count())))
    return S::arrayFold(*array, init, *fn);
  return S::arrayFoldLeft(*array, init, *fn);
}

template <class D, FoldPath Path>
EvCell* ListFoldCell<D, Path>::compute(EvCell* a) {
  ArgumentValue list(a[0]);
  ArgumentValue fn(a[1]);
  EvCell* init = a[2].evaluateToNew();
  if constexpr (Path == FoldPath::Left) return S::listFoldLeft(*list, init, *fn);
  if constexpr (Path == FoldPath::Right) return S::listFoldRight(*list, init, *fn);
  // The measure is the list's length (a walk for a list of query rows).
  if (Path == FoldPath::Parallel || S::parallelPathChosen(static_cast<int64_t>(listCellOfValue(*list).length())))
    return S::listFold(*list, init, *fn);
  return S::listFoldLeft(*list, init, *fn);
}

// The compute bodies are not in the header, so each fold class needs its instantiation here to
// link.
template class ArrayFoldCell<sopArrayFold, FoldPath::Chosen>;
template class ListFoldCell<sopListFold, FoldPath::Chosen>;
template class ArrayFoldCell<sopArrayFoldParallel, FoldPath::Parallel>;
template class ListFoldCell<sopListFoldParallel, FoldPath::Parallel>;
template class ArrayFoldCell<sopArrayFoldLeft, FoldPath::Left>;
template class ListFoldCell<sopListFoldLeft, FoldPath::Left>;
template class ArrayFoldCell<sopArrayFoldRight, FoldPath::Right>;
template class ListFoldCell<sopListFoldRight, FoldPath::Right>;

}  // namespace FENU_Libraries
