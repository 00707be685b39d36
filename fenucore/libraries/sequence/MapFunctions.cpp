#include "fenucore/libraries/sequence/MapFunctions.h"

#include <string_view>
#include <utility>

#include "fenucore/evaluator/FilledValues.h"
#include "fenucore/evaluator/TupleCells.h"
#include "fenucore/libraries/sequence/SequenceRanges.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvArrayCellData_Cell;
using FENU_Evaluator::EvCell;
using FENU_Evaluator::EvMapCellData;

namespace {

EvMapCellData& mapData(const ArgumentValue& map) { return *mapCellOfValue(*map).data(); }

EvCell* newArrayOver(EvArrayCellData_Cell* data) {
  return FENU_Evaluator::newFilledValue([data](EvCell& out) { new (&out) FENU_Evaluator::EvArrayCell_Cell(data); });
}

EvCell* copyAt(EvArrayCellData_Cell& cells, EvCell& position) {
  if (cells.count() == 0) throw FENU_Evaluator::EvException(22, -1);
  EvCell& element = cells.element(cells.wrap(position.asInt()));
  return FENU_Evaluator::newFilledValue([&element](EvCell& out) { EvCell::rawCopy(&out, element)->afterCopy(); });
}

int64_t positionIn(EvArrayCellData_Cell* (EvMapCellData::*array)() const noexcept, EvCell* a) {
  ArgumentValue map(a[0]);
  ArgumentValue probe(a[1]);
  return (mapData(map).*array)()->indexOf(*probe);
}

// A map over new key and value data, which it then holds alone; the data
// goes back when the map cannot be made.
EvCell* newMapOwning(EvArrayCellData_Cell* keys, EvArrayCellData_Cell* values) {
  try {
    return FENU_Evaluator::newFilledValue([=](EvCell& out) { new (&out) FENU_Evaluator::EvMapCell(keys, values); });
  } catch (...) {
    keys->releaseToPool();
    values->releaseToPool();
    throw;
  }
}

}  // namespace

EvCell* sopMapCreate::compute(EvCell* a) {
  ArgumentValue keys(a[0]);
  ArgumentValue values(a[1]);
  ArrayCellRun keyCells(*keys);
  ArrayCellRun valueCells(*values);
  EvArrayCellData_Cell* k = &keyCells.cellData();
  EvArrayCellData_Cell* v = &valueCells.cellData();
  return FENU_Evaluator::newFilledValue([k, v](EvCell& out) { new (&out) FENU_Evaluator::EvMapCell(k, v); });
}

EvCell* sopMapKeys::compute(EvCell* a) { return newArrayOver(mapData(ArgumentValue(a[0])).keys()); }

EvCell* sopMapValues::compute(EvCell* a) { return newArrayOver(mapData(ArgumentValue(a[0])).values()); }

EvCell* sopMapKey::compute(EvCell* a) {
  ArgumentValue map(a[0]);
  return copyAt(*mapData(map).keys(), a[1]);
}

EvCell* sopMapValue::compute(EvCell* a) {
  ArgumentValue map(a[0]);
  return copyAt(*mapData(map).values(), a[1]);
}

int64_t sopMapFindKey::compute(EvCell* a) { return positionIn(&EvMapCellData::keys, a); }

int64_t sopMapFindValue::compute(EvCell* a) { return positionIn(&EvMapCellData::values, a); }

bool sopMapHasKey::compute(EvCell* a) { return positionIn(&EvMapCellData::keys, a) != -1; }

bool sopMapHasValue::compute(EvCell* a) { return positionIn(&EvMapCellData::values, a) != -1; }

EvCell* sopAsStringMap::compute(EvCell* a) {
  ArgumentValue record(a[0]);
  EvCell& value = *record;
  const FENU_Evaluator::RecordNames* names = nullptr;
  EvCell* fields = nullptr;
  bool expressions = false;  // a record literal's fields are evaluated first
  if (auto* dynamic = dynamic_cast<FENU_Evaluator::EvDynamicRecordCell_v2*>(&value)) {
    names = &dynamic->recordNames();
    fields = dynamic->elements();
  } else if (auto* literal = dynamic_cast<FENU_Evaluator::EvStaticRecordCell_v2*>(&value)) {
    names = &literal->recordNames();
    fields = literal->elements();
    expressions = true;
  } else {
    throw FENU_Evaluator::EvException(17, 4);
  }
  uint64_t count = 0;
  for (const auto& entry : **names)
    if (entry.second >= 0) ++count;
  FENU_Evaluator::EvArrayFilling keys(EvArrayCellData_Cell::create(static_cast<int64_t>(count)));
  FENU_Evaluator::EvArrayFilling texts(EvArrayCellData_Cell::create(static_cast<int64_t>(count)));
  kvu::kvuStdString text;
  for (const auto& [name, index] : **names) {
    if (index < 0) continue;
    EvCell& field = fields[index];
    if (expressions) {
      TakenCell fieldValue(field.evaluateToNew());
      fieldValue->toShortText(text, false);
    } else {
      field.toShortText(text, false);
    }
    new (&keys.nextCell()) FENU_Evaluator::EvStringCell(std::string_view(name.str()));
    keys.filledOne();
    new (&texts.nextCell()) FENU_Evaluator::EvStringCell(std::move(text));
    texts.filledOne();
  }
  return newMapOwning(keys.done(), texts.done());
}

}  // namespace FENU_Libraries
