// The folds over whole array and list values, the Int range lists and the
// walk that makes a list's elements.
#include <new>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/ListCells.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/libraries/sequence/SequenceAlgorithms.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvCell;
using S = SequenceAlgorithms;

namespace {

// The magnitude of a step, as the unsigned number it always fits.
uint64_t magnitude(int64_t step) noexcept {
  // Subtracting after the cast is modular, so INT64_MIN gives 2^63, where negating the signed
  // value would overflow; -3 gives 3.
  return step < 0 ? 0 - static_cast<uint64_t>(step) : static_cast<uint64_t>(step);
}

}  // namespace

// acc owns the initial value before the array is opened, so an exception from ArrayCellRun does
// not lose it; take() then passes it to the kernel. The other folds here keep the same order.
EvCell* SequenceAlgorithms::arrayFoldLeft(EvCell& array, EvCell* init, EvCell& fn) {
  TakenCell acc(init);
  ArrayCellRun cells(array);
  return foldRange(cells.run(), acc.take(), fn);
}

EvCell* SequenceAlgorithms::arrayFoldRight(EvCell& array, EvCell* init, EvCell& fn) {
  TakenCell acc(init);
  ArrayCellRun cells(array);
  return foldRightOverCells(cells.run(), acc.take(), fn);
}

EvCell* SequenceAlgorithms::arrayFold(EvCell& array, EvCell* init, EvCell& fn) {
  TakenCell acc(init);
  ArrayCellRun cells(array);
  // The whole array is folded, hence start 0; listFold passes the start of its segment instead.
  return arrayFold_parallel(cells.cellData(), 0, fn, acc.take());
}

EvCell* SequenceAlgorithms::listFoldLeft(EvCell& list, EvCell* init, EvCell& fn) {
  TakenCell acc(init);
  const ListRanges ranges = rangesOf(listOfValue(list));
  // isRun tells which member of ranges to read: the run of cells or the cursors over linked
  // elements.
  if (ranges.isRun) return foldRange(ranges.run, acc.take(), fn);
  return foldRange(ranges.cursors, acc.take(), fn);
}

EvCell* SequenceAlgorithms::listFoldRight(EvCell& list, EvCell* init, EvCell& fn) {
  TakenCell acc(init);
  const ListRanges ranges = rangesOf(listOfValue(list));
  if (ranges.isRun) return foldRightOverCells(ranges.run, acc.take(), fn);
  return foldRightOverLinkedList(ranges.cursors, acc.take(), fn);
}

EvCell* SequenceAlgorithms::listFold(EvCell& list, EvCell* init, EvCell& fn) {
  TakenCell acc(init);
  FENU_Evaluator::EvListCell& cell = listOfValue(list);
  // Only an array segment is cut into chunks; any other list is walked.
  if (FENU_Evaluator::EvArrayListElement* segment = arraySegmentOf(cell))
    return arrayFold_parallel(*segment->array(), segment->start(), fn, acc.take());
  return foldRange(rangesOf(cell).cursors, acc.take(), fn);
}

EvCell* SequenceAlgorithms::intRangeList(int64_t from, int64_t to, int64_t step) {
  // A zero step has to go first: the direction test and the division by stride below both need a
  // nonzero one.
  if (step == 0) step = to < from ? -1 : 1;
  // A step that leads away from to gives the empty list, as from 2 to 5 by -1. Equal ends are
  // tested separately because with a negative step the direction test alone would let them
  // through.
  if (from == to || (from < to) != (step > 0)) return FENU_Evaluator::newNilCell();
  // The distance as an unsigned magnitude, so that no count wraps.
  const uint64_t distance = from < to ? static_cast<uint64_t>(to) - static_cast<uint64_t>(from)
                                      : static_cast<uint64_t>(from) - static_cast<uint64_t>(to);
  const uint64_t stride = magnitude(step);
  // The quotient is rounded up because to is excluded but a partial last stride still yields an
  // element: from 2 to 10 by 3 the distance is 8, 8 / 3 is 2 with remainder 2, so there are 3
  // elements, 2, 5 and 8.
  return intListOf(from, step, distance / stride + (distance % stride != 0 ? 1 : 0));
}

EvCell* SequenceAlgorithms::intListOf(int64_t from, int64_t step, uint64_t n) {
  // Capped before the signed cast, so that a huge n cannot turn negative and reaches create as a
  // count it refuses. The loop below can therefore run to n itself.
  const int64_t count = n < uint64_t{FENU_Evaluator::IEvArrayCellData::kCountLimit}
                            ? static_cast<int64_t>(n)
                            : FENU_Evaluator::IEvArrayCellData::kCountLimit;
  Data* data = Data::create(count);  // refuses 2^32 elements or more
  // Kept unsigned because the addition after the last element can pass the end of the Int range,
  // as in a list ending at INT64_MAX, where signed addition would overflow.
  uint64_t value = static_cast<uint64_t>(from);
  for (uint64_t i = 0; i < n; ++i) {
    new (&data->element(i)) FENU_Evaluator::EvIntegerCell(static_cast<int64_t>(value));
    value += static_cast<uint64_t>(step);
  }
  data->setElementsPlain(true);
  return listOverArrayBody(data);
}

// Walks the list only for the effect of next(), which makes elements that are produced on demand.
// The walk ends at null or at the first array segment, whose elements already lie in its array.
void SequenceAlgorithms::forceList(EvCell& list) {
  for (FENU_Evaluator::EvListElement* e = listOfValue(list).first(); e != nullptr && !e->isArraySegment();)
    e = e->next();
}

}  // namespace FENU_Libraries
