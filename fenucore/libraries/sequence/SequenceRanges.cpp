/*
 * Gives the sequence kernels uniform access to elements and builds the cells that carry their
 * results. Checked casts find the array, list or map behind a value; ArrayCellRun and rangesOf
 * then turn it into a run of cells or a pair of cursors, and ElementValues gathers pointers to the
 * values. In the other direction, the new...Over functions and ListChain wrap finished data.
 * Ownership is the shared concern: fresh data starts with no references, so until a cell or
 * segment holds it, a failure has to hand it back explicitly.
 */
#include "fenucore/libraries/sequence/SequenceRanges.h"

#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/FilledValues.h"
#include "fenucore/evaluator/PrimitiveCells.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvCell;
using FENU_Evaluator::IEvArrayCellData;

IEvArrayCellData* arrayDataOf(EvCell& value) noexcept {
  auto* array = dynamic_cast<FENU_Evaluator::EvRefCountValueCell<IEvArrayCellData>*>(&value);
  return array == nullptr ? nullptr : array->data();
}

FENU_Evaluator::EvListCell* listCellOf(EvCell& value) noexcept {
  return dynamic_cast<FENU_Evaluator::EvListCell*>(&value);
}

IEvArrayCellData& arrayDataOfValue(EvCell& value) {
  IEvArrayCellData* array = arrayDataOf(value);
  // The three checked casts throw with the same first number; the second tells which kind was
  // wanted: 3 for an array, 4 for a list, 5 for a map.
  if (array == nullptr) throw FENU_Evaluator::EvException(21, 3);
  return *array;
}

FENU_Evaluator::EvListCell& listCellOfValue(EvCell& value) {
  FENU_Evaluator::EvListCell* list = listCellOf(value);
  if (list == nullptr) throw FENU_Evaluator::EvException(21, 4);
  return *list;
}

FENU_Evaluator::EvMapCell& mapCellOfValue(EvCell& value) {
  auto* map = dynamic_cast<FENU_Evaluator::EvMapCell*>(&value);
  if (map == nullptr) throw FENU_Evaluator::EvException(21, 5);
  return *map;
}

FENU_Evaluator::EvArrayCellData_Cell* ArgumentValue::soleArrayCells() const noexcept {
  // The cast tests the argument's own cell and not its staged value, so a staged array gives null
  // and is never overwritten.
  auto* array = dynamic_cast<FENU_Evaluator::EvArrayCell_Cell*>(cell_.get());
  if (array == nullptr) return nullptr;
  FENU_Evaluator::EvArrayCellData_Cell* data = array->arrayData();
  // Views, data of expressions and data with a second reference are all refused, because writing
  // over them could change what another holder reads.
  return data->base() == nullptr && data->holdsValues() && data->soleReference() ? data : nullptr;
}

// ---- new result cells ----

namespace {

// A new pool cell made by fill; data that nobody holds yet goes back when
// the cell cannot be had.
template <class Fill>
EvCell* newValueOver(FENU_Evaluator::EvRefCountedDataBase* data, Fill fill) {
  try {
    return FENU_Evaluator::newFilledValue(fill);
  } catch (...) {
    // A count of zero means the data was made for this cell alone. Shared data, such as an
    // existing element passed to newListFrom, has other holders and must be left to them.
    if (data->referenceCount() == 0) data->releaseToPool();
    throw;
  }
}

}  // namespace

EvCell* newArrayOver(FENU_Evaluator::EvArrayCellData_Cell* data) {
  return newValueOver(data, [data](EvCell& out) { new (&out) FENU_Evaluator::EvArrayCell_Cell(data); });
}

EvCell* newArrayOver(FENU_Evaluator::EvArrayCellData_Optimized<long long>* data) {
  return newValueOver(data, [data](EvCell& out) { new (&out) FENU_Evaluator::EvArrayCell_Optimized<long long>(data); });
}

EvCell* newListOver(FENU_Evaluator::EvArrayCellData_Cell* data, uint32_t start, bool holdsValues) {
  FENU_Evaluator::EvArrayListElement* segment;
  try {
    segment = FENU_Evaluator::EvArrayListElement::create(data, start, holdsValues);
  } catch (...) {
    // Without a segment nothing holds fresh data yet. Once the segment exists, newListFrom takes
    // over the clean-up if the list cell fails.
    if (data->referenceCount() == 0) data->releaseToPool();
    throw;
  }
  return newListFrom(segment);
}

EvCell* newStringList(std::span<const std::string_view> texts) {
  if (texts.empty()) return FENU_Evaluator::newNilCell();
  FENU_Evaluator::EvArrayFilling filling(
      FENU_Evaluator::EvArrayCellData_Cell::create(static_cast<int64_t>(texts.size())));
  for (std::string_view text : texts) {
    new (&filling.nextCell()) FENU_Evaluator::EvStringCell(text);
    // Counted only after the string is built, so a constructor that throws leaves its cell out of
    // the filled ones.
    filling.filledOne();
  }
  return newListOver(filling.done());
}

EvCell* newListFrom(FENU_Evaluator::EvListElement* first) {
  return newValueOver(first, [first](EvCell& out) { new (&out) FENU_Evaluator::EvListCell(first); });
}

EvCell* newCopyOf(EvCell& value) {
  return FENU_Evaluator::newFilledValue([&value](EvCell& out) { EvCell::rawCopy(&out, value)->afterCopy(); });
}

// ---- arrays as runs of cells ----

namespace {

FENU_Evaluator::EvArrayCellData_Cell* cellsInPlace(IEvArrayCellData& data) noexcept {
  auto* cells = dynamic_cast<FENU_Evaluator::EvArrayCellData_Cell*>(&data);
  return cells != nullptr && cells->holdsValues() ? cells : nullptr;
}

// A new root of the data's values, with one reference for the run.
FENU_Evaluator::EvArrayCellData_Cell* copiedCells(IEvArrayCellData& data) {
  FENU_Evaluator::EvArrayCellData_Cell* root =
      FENU_Evaluator::EvArrayCellData_Cell::create(static_cast<int64_t>(data.count()));
  try {
    data.copyCellsTo(root->elements());
  } catch (...) {
    root->abandon(0);  // copyCellsTo released what it wrote
    throw;
  }
  // Numbers become Int cells, which need no release.
  root->setElementsPlain(dynamic_cast<FENU_Evaluator::EvArrayCellData_Optimized<long long>*>(&data) != nullptr);
  // This is the reference that the run's destructor gives back, which ends the temporary root
  // unless another holder has taken its own.
  root->addReference();
  return root;
}

}  // namespace

ArrayCellRun::ArrayCellRun(IEvArrayCellData& data)
    : cells_(cellsInPlace(data)), temporary_(cells_ == nullptr) {
  // If the copy throws, the destructor does not run, so it never sees a null cells_.
  if (temporary_) cells_ = copiedCells(data);
  run_ = {cells_->elements(), cells_->elements() + cells_->count()};
}

ArrayCellRun::ArrayCellRun(EvCell& array) : ArrayCellRun(arrayDataOfValue(*array.stagedValue())) {}

ArrayCellRun::~ArrayCellRun() {
  // Cells read in place were never given a reference by the run, so the caller must keep the array
  // alive while using it.
  if (temporary_) cells_->releaseReference();
}

// ---- lists ----

FENU_Evaluator::EvArrayListElement* arraySegmentOf(FENU_Evaluator::EvListCell& list) noexcept {
  FENU_Evaluator::EvListElement* first = list.first();
  // A segment of expressions also gives null, which sends rangesOf to cursors; a run may contain
  // only values.
  if (first == nullptr || !first->isArraySegment() || !first->holdsValues()) return nullptr;
  return static_cast<FENU_Evaluator::EvArrayListElement*>(first);
}

ListRanges rangesOf(FENU_Evaluator::EvListCell& list) {
  if (FENU_Evaluator::EvArrayListElement* segment = arraySegmentOf(list)) {
    EvCell* cells = segment->array()->elements();
    // The run goes on to the end of the array, not of some shorter segment: start 2 in an array of
    // 5 cells gives 3 values.
    return {true, {cells + segment->start(), cells + segment->array()->count()}, {}};
  }
  return {false, {}, {FENU_Evaluator::EvListCursor::begin(list.first()), FENU_Evaluator::EvListCursor::end()}};
}

// ---- the element values of a sequence ----

ElementValues::ElementValues(EvCell& sequence) {
  try {
    EvCell& value = *sequence.stagedValue();
    if (IEvArrayCellData* array = arrayDataOf(value)) {
      // Kept as a member because values_ points into these cells, which may be a temporary copy.
      cells_.emplace(*array);
      collect(cells_->run());
      return;
    }
    const ListRanges ranges = rangesOf(listCellOfValue(value));
    if (ranges.isRun)
      collect(ranges.run);
    else
      collect(ranges.cursors);
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the temporaries made so far
    // are released here.
    for (EvCell* cell : temporaries_) EvCell::releaseAndFree(cell);
    throw;
  }
}

ElementValues::~ElementValues() {
  for (EvCell* cell : temporaries_) EvCell::releaseAndFree(cell);
}

// A run holds values only; a list element may hold expressions.
template <SequenceRange R>
void ElementValues::collect(const R& range) {
  values_.reserve(values_.size() + range.size());
  for (auto p = range.begin(); p != range.end(); R::next(p)) {
    EvCell* value = &R::valueAt(p);
    if constexpr (std::same_as<R, CursorRange>) {
      if (!p.element->holdsValues()) {
        // Room is made before evaluating, so the push_back below cannot throw and lose the new
        // cell.
        temporaries_.reserve(temporaries_.size() + 1);
        value = value->evaluateToNew();
        temporaries_.push_back(value);
      }
    }
    values_.push_back(value->stagedValue());
  }
}

// The chain holds no reference on its head (the list cell takes the first
// one), so an unfinished chain has no holder and is ended here.
ListChain::~ListChain() {
  if (head_ != nullptr) head_->releaseToPool();
}

void ListChain::append(EvCell* value) {
  FENU_Evaluator::EvSimpleListElement* element;
  try {
    element = new FENU_Evaluator::EvSimpleListElement(true, *value, nullptr, 0);
  } catch (...) {
    EvCell::releaseAndFree(value);
    throw;
  }
  FENU_Evaluator::freeCells<1>(value);
  if (last_ == nullptr) {
    head_ = element;
  } else {
    last_->linkNext(element);
  }
  last_ = element;
  ++count_;
}

EvCell* ListChain::takeList() {
  // Elements are appended with a length of 0, as the total is unknown until the chain is complete.
  FENU_Evaluator::EvListElement::setRemainingLengths(head_, count_);
  if (head_ == nullptr) return FENU_Evaluator::newNilCell();
  EvCell* list = FENU_Evaluator::newFilledValue([this](EvCell& out) { new (&out) FENU_Evaluator::EvListCell(head_); });
  // Cleared only after the list cell exists; if getting it throws, the destructor still finds the
  // chain and ends it.
  head_ = nullptr;  // the list holds it now
  last_ = nullptr;
  count_ = 0;
  return list;
}

}  // namespace FENU_Libraries
