/*
 * Builds maps from two arrays or from a record, and reads them back by position, by key or by
 * value. Each compute gets its argument cells in a, evaluates those it needs into ArgumentValue
 * holders and works on the data behind them. The find and has forms share one lookup and differ
 * only in how they report the position.
 */
#include "fenucore/libraries/sequence/MapFunctions.h"

#include <string_view>
#include <utility>

#include "fenucore/evaluator/FilledValues.h"
#include "fenucore/evaluator/TupleCells.h"
#include "fenucore/libraries/sequence/SequenceAlgorithms.h"
#include "fenucore/libraries/sequence/SequenceRanges.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvArrayCellData_Cell;
using FENU_Evaluator::EvCell;
using FENU_Evaluator::EvMapCellData;

namespace {

// The reference points into the evaluated argument, so the ArgumentValue has to outlive every use
// of it.
EvMapCellData& mapData(const ArgumentValue& map) { return *mapCellOfValue(*map).data(); }

EvCell* copyAt(EvArrayCellData_Cell& cells, EvCell& position) {
  // Tested before position.asInt(), so an empty map raises 22 even when evaluating the position
  // would itself fail, and wrap never gets a count of 0.
  if (cells.count() == 0) throw FENU_Evaluator::EvException(22, -1);
  EvCell& element = cells.element(cells.wrap(position.asInt()));
  return FENU_Evaluator::newFilledValue([&element](EvCell& out) { EvCell::rawCopy(&out, element)->afterCopy(); });
}

// Keys are looked up through the map's index; values are scanned.
int64_t keyPositionIn(EvCell* a) {
  ArgumentValue map(a[0]);
  ArgumentValue probe(a[1]);
  return mapData(map).keyPosition(*probe);
}

int64_t valuePositionIn(EvCell* a) {
  ArgumentValue map(a[0]);
  ArgumentValue probe(a[1]);
  return mapData(map).values()->indexOf(*probe);
}

}  // namespace

EvCell* sopMapCreate::compute(EvCell* a) {
  ArgumentValue keys(a[0]);
  ArgumentValue values(a[1]);
  ArrayCellRun keyCells(*keys);
  ArrayCellRun valueCells(*values);
  // The lambda below captures only pointers into the two runs, so both runs must stay in scope
  // until the map cell is built.
  EvArrayCellData_Cell* k = &keyCells.cellData();
  EvArrayCellData_Cell* v = &valueCells.cellData();
  return FENU_Evaluator::newFilledValue([k, v](EvCell& out) { new (&out) FENU_Evaluator::EvMapCell(k, v); });
}

// The temporary ArgumentValue lives to the end of the full expression, so the map is still held
// while newArrayOver takes its key array.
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

int64_t sopMapFindKey::compute(EvCell* a) { return keyPositionIn(a); }

int64_t sopMapFindValue::compute(EvCell* a) { return valuePositionIn(a); }

// Position 0 is a hit, hence the comparison with -1 rather than a test for a positive number.
bool sopMapHasKey::compute(EvCell* a) { return keyPositionIn(a) != -1; }

bool sopMapHasValue::compute(EvCell* a) { return valuePositionIn(a) != -1; }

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
  // Counting and filling must skip the same names: indexes 0, -1 and 1 give two arrays of 2 cells
  // each.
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
      // The text is made before either array gets its next cell, so a field that raises leaves
      // both equally long.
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
  return SequenceAlgorithms::mapOverBodies(keys.done(), texts.done());
}

}  // namespace FENU_Libraries
