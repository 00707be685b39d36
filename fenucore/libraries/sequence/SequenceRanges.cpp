#include "fenucore/libraries/sequence/SequenceRanges.h"

#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/FilledValues.h"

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
  root->addReference();
  return root;
}

}  // namespace

ArrayCellRun::ArrayCellRun(IEvArrayCellData& data)
    : cells_(cellsInPlace(data)), temporary_(cells_ == nullptr) {
  if (temporary_) cells_ = copiedCells(data);
  run_ = {cells_->elements(), cells_->elements() + cells_->count()};
}

ArrayCellRun::ArrayCellRun(EvCell& array) : ArrayCellRun(arrayDataOfValue(*array.stagedValue())) {}

ArrayCellRun::~ArrayCellRun() {
  if (temporary_) cells_->releaseReference();
}

// ---- lists ----

ListRanges rangesOf(FENU_Evaluator::EvListCell& list) {
  FENU_Evaluator::EvListElement* first = list.first();
  if (first != nullptr && first->isArraySegment() && first->holdsValues()) {
    auto* segment = static_cast<FENU_Evaluator::EvArrayListElement*>(first);
    EvCell* cells = segment->array()->elements();
    return {true, {cells + segment->start(), cells + segment->array()->count()}, {}};
  }
  return {false, {}, {FENU_Evaluator::EvListCursor::begin(first), FENU_Evaluator::EvListCursor::end()}};
}

ListChain::~ListChain() {
  if (head_ != nullptr) head_->releaseReference();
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
    element->addReference();
    head_ = element;
  } else {
    last_->linkNext(element);
  }
  last_ = element;
  ++count_;
}

EvCell* ListChain::takeList() {
  FENU_Evaluator::EvListElement::setRemainingLengths(head_, count_);
  if (head_ == nullptr) return FENU_Evaluator::newNilCell();
  EvCell* list = FENU_Evaluator::newFilledValue([this](EvCell& out) { new (&out) FENU_Evaluator::EvListCell(head_); });
  head_->releaseReference();  // the list holds it now
  head_ = nullptr;
  last_ = nullptr;
  count_ = 0;
  return list;
}

}  // namespace FENU_Libraries
