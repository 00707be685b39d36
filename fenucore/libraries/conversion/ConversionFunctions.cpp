/*
 * Computes the text and sequence conversions that the header only declares. The text ones write
 * into out; those for any value first evaluate the argument to a cell and then ask that cell for
 * its text. The two sequence ones return a cell made from the evaluated argument's data.
 */
#include "fenucore/libraries/conversion/ConversionFunctions.h"

#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/FilledValues.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/libraries/sequence/SequenceRanges.h"
#include "fenucore/util/StringOperations.h"

namespace FENU_Libraries {

namespace {

// Only the low 8 bits count: 321 gives the byte 65, and -1 gives 255. The length is set to 1
// explicitly, so code 0 still yields one byte.
void oneByte(kvu::kvuStdString& out, int64_t code) {
  out.str().assign(1, static_cast<char>(static_cast<unsigned char>(static_cast<uint64_t>(code))));
}

}  // namespace

void sopStringFromInt::compute(EvCell* a, kvu::kvuStdString& out) { kvu::int64ToString(a[0].asInt(), out); }

void sopStringFromFloat::compute(EvCell* a, kvu::kvuStdString& out) {
  kvu::floatToString(a[0].asFloat(), '.', true, out);
}

void sopStringFromFloat2::compute(EvCell* a, kvu::kvuStdString& out) {
  const double x = a[0].asFloat();
  // 4294967298, which is 2 to the 32nd plus 2, becomes precision 2; -1 stays negative and selects
  // 6 below.
  const auto p = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(a[1].asInt())));
  out = kvu::floatToStringFixed(x, p < 0 ? 6u : static_cast<unsigned>(p), '.', true);
}

void sopStringFromAny::compute(EvCell* a, kvu::kvuStdString& out) {
  TakenCell value(a[0].evaluateToNew());
  value->toText(out, true);
}

void sopPreviewStringFromAny::compute(EvCell* a, kvu::kvuStdString& out) {
  TakenCell value(a[0].evaluateToNew());
  value->toShortText(out, true);
}

void sopPreviewStringFromString::compute(EvCell* a, kvu::kvuStdString& out) {
  out = FENU_Evaluator::EvStringCell::shortText(argumentText(a[0]), false);
}

void sopJsonFromAny::compute(EvCell* a, kvu::kvuStdString& out) {
  TakenCell value(a[0].evaluateToNew());
  value->toSourceText(out, 0);
}

void sopJsonFormattedFromAny::compute(EvCell* a, kvu::kvuStdString& out) {
  TakenCell value(a[0].evaluateToNew());
  value->toSourceText(out, 1);
}

void sopCharFromInt::compute(EvCell* a, kvu::kvuStdString& out) { oneByte(out, a[0].asInt()); }

void sopCharFromFloat::compute(EvCell* a, kvu::kvuStdString& out) { oneByte(out, roundHalfUp(a[0].asFloat())); }

EvCell* sopListFromArray::compute(EvCell* a) {
  // Must stay alive until the result is built, since data refers into what it holds.
  ArgumentValue value(a[0]);
  EvCell& v = *value;
  FENU_Evaluator::IEvArrayCellData* data;
  if (auto* map = dynamic_cast<FENU_Evaluator::EvMapCell*>(&v))
    data = map->data()->values();
  else
    data = &arrayDataOfValue(v);
  // Handled first because the list segment below starts at element 0, which an empty array does
  // not have.
  if (data->count() == 0) return FENU_Evaluator::newNilCell();
  // Must live until the list element has been created from the raw pointer taken from it.
  ArrayCellRun cells(*data);
  FENU_Evaluator::EvArrayCellData_Cell* array = &cells.cellData();
  return FENU_Evaluator::newFilledValue([array](EvCell& out) {
    new (&out) FENU_Evaluator::EvListCell(FENU_Evaluator::EvArrayListElement::create(array, 0));
  });
}

EvCell* sopArrayFromList::compute(EvCell* a) {
  ArgumentValue value(a[0]);
  return listCellOfValue(*value).toArrayData();
}

}  // namespace FENU_Libraries
