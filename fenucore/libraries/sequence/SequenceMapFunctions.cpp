/*
 * Runs the map built-ins over arrays and lists. A compute evaluates the sequence first and the
 * function after it into cells its scope owns, passes the elements to a SequenceAlgorithms kernel,
 * and returns a new pool cell or the argument's own cell. Array maps write over an array that
 * nobody else holds and otherwise fill new data. The Int map works on raw numbers through
 * mappedInts, and the filter forms share one kernel for both sequences.
 */
#include "fenucore/libraries/sequence/SequenceMapFunctions.h"

#include <vector>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/FilledValues.h"
#include "fenucore/libraries/sequence/SequenceAlgorithms.h"
#include "fenucore/libraries/sequence/SequenceArguments.h"
#include "fenucore/libraries/sequence/SequenceRanges.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvCell;

namespace {

using IntData = FENU_Evaluator::EvArrayCellData_Optimized<long long>;

// fn of each raw Int into new Int data, as a new array cell.
EvCell* mappedInts(const long long* first, const long long* last, EvCell& fn) {
  IntData* data = IntData::create(last - first);
  try {
    long long* out = data->elements();
    SequenceAlgorithms::mapIntRange(first, last, out, fn);
    return FENU_Evaluator::newFilledValue(
        [data](EvCell& cell) { new (&cell) FENU_Evaluator::EvArrayCell_Optimized<long long>(data); });
  } catch (...) {
    // Reached when fn throws and also when the result cell cannot be had. No cell holds the data
    // then, so it goes back here; raw Ints own nothing, so a half-written block needs no release
    // of its elements.
    data->releaseToPool();
    throw;
  }
}

}  // namespace

template <class D, MapPath Path, bool WithIndex>
EvCell* ArrayMapCell<D, Path, WithIndex>::compute(EvCell* a) {
  ArgumentValue array(a[0]);
  ArgumentValue fn(a[1]);
  const auto parallel = [](uint64_t n) {
    // Path is fixed at compile time, so the Sequential and Parallel forms never ask
    // parallelPathChosen.
    return Path == MapPath::Parallel ||
           (Path == MapPath::Chosen && SequenceAlgorithms::parallelPathChosen(static_cast<int64_t>(n)));
  };
  // An array that only this call holds (a new one, mostly) takes the
  // results itself: a large map then needs no fresh memory.
  if (FENU_Evaluator::EvArrayCellData_Cell* own = array.soleArrayCells()) {
    if (parallel(own->count()))
      SequenceAlgorithms::arrayMapInPlace_parallel(*own, *fn, WithIndex);
    else {
      // Until the map is done the results may be of any kind, which a
      // release after a failure must see.
      own->setElementsPlain(false);
      own->setElementsPlain(
          SequenceAlgorithms::mapInPlace(own->elements(), own->elements() + own->count(), *fn, WithIndex, 0));
    }
    // The cell evaluated for this call becomes the result, with the same data now holding the
    // mapped values.
    return array.take();
  }
  // An Int array is copied into temporary cells here, so this object has to outlive the kernel
  // call that reads them.
  ArrayCellRun cells(*array);
  if (parallel(cells.run().size()))
    return SequenceAlgorithms::arrayOverBody(SequenceAlgorithms::arrayMap_parallel(cells.cellData(), 0, *fn, WithIndex));
  return SequenceAlgorithms::arrayOverBody(SequenceAlgorithms::mapIntoNewData(cells.run(), *fn, WithIndex));
}

template <class D, MapPath Path, bool WithIndex>
EvCell* ListMapCell<D, Path, WithIndex>::compute(EvCell* a) {
  TakenCell list(a[0].evaluateToNew());
  if (!(Path == MapPath::Sequential && WithIndex) && isEmptyList(*list)) return list.take();
  ArgumentValue fn(a[1]);
  // The list's length is asked for only in the Chosen forms, where the decision depends on it.
  if (Path == MapPath::Parallel ||
      (Path == MapPath::Chosen &&
       SequenceAlgorithms::parallelPathChosen(static_cast<int64_t>(listCellOfValue(*list->stagedValue()).length()))))
    return SequenceAlgorithms::listMap_parallel(*list, *fn, WithIndex);
  return SequenceAlgorithms::listMap_sequential(*list, *fn, WithIndex);
}

// The compute templates are defined in this source file, so a map class declared in the header
// links only if its exact instantiation is listed here.
template class ArrayMapCell<sopArrayMap, MapPath::Chosen, false>;
template class ArrayMapCell<sopArrayMapIdx, MapPath::Chosen, true>;
template class ArrayMapCell<sopArrayMapSeq, MapPath::Sequential, false>;
template class ArrayMapCell<sopArrayMapIdxSeq, MapPath::Sequential, true>;
template class ListMapCell<sopListMap, MapPath::Chosen, false>;
template class ListMapCell<sopListMapIdx, MapPath::Chosen, true>;
template class ListMapCell<sopListMapSeq, MapPath::Sequential, false>;
template class ListMapCell<sopListMapIdxSeq, MapPath::Sequential, true>;
template class ArrayMapCell<sopArrayMapParallel, MapPath::Parallel, false>;
template class ArrayMapCell<sopArrayMapIdxParallel, MapPath::Parallel, true>;
template class ListMapCell<sopListMapParallel, MapPath::Parallel, false>;
template class ListMapCell<sopListMapIdxParallel, MapPath::Parallel, true>;

EvCell* sopArrayMapSeqOpt::compute(EvCell* a) {
  ArgumentValue array(a[0]);
  ArgumentValue fn(a[1]);
  FENU_Evaluator::IEvArrayCellData& data = arrayDataOfValue(*array);
  if (auto* ints = dynamic_cast<IntData*>(&data))
    return mappedInts(ints->elements(), ints->elements() + ints->count(), *fn);
  ArrayCellRun cells(data);
  // Cells are wider than raw numbers, so the payloads are first gathered into the contiguous Ints
  // that mappedInts reads.
  std::vector<long long> values;
  values.reserve(cells.run().size());
  for (const EvCell* cell = cells.run().first; cell != cells.run().last; ++cell) values.push_back(cell->payloadInt());
  return mappedInts(values.data(), values.data() + values.size(), *fn);
}

EvCell* sopArrayMapFilter::compute(EvCell* a) {
  ArgumentValue array(a[0]);
  ArgumentValue fn(a[1]);
  ArgumentValue cond(a[2]);
  ArrayCellRun cells(*array);
  return SequenceAlgorithms::arrayOverBody(SequenceAlgorithms::mapFilterRange(cells.run(), *fn, *cond));
}

EvCell* sopListMapFilter::compute(EvCell* a) {
  ArgumentValue list(a[0]);
  ArgumentValue fn(a[1]);
  ArgumentValue cond(a[2]);
  // withElements passes either a run or cursors, so the lambda takes any range type. Unlike in the
  // list maps above, fn and cond have been evaluated even when the list is empty.
  return SequenceAlgorithms::listOverArrayBody(withElements(
      listCellOfValue(*list), [&](const auto& range) { return SequenceAlgorithms::mapFilterRange(range, *fn, *cond); }));
}

}  // namespace FENU_Libraries
