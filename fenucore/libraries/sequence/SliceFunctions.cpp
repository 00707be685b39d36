#include "fenucore/libraries/sequence/SliceFunctions.h"

#include <algorithm>

#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/libraries/sequence/SequenceRanges.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvArrayCellData_Cell;
using FENU_Evaluator::EvArrayListElement;
using FENU_Evaluator::EvCell;
using FENU_Evaluator::EvListCell;
using FENU_Evaluator::EvListCursor;
using FENU_Evaluator::EvListElement;

// ---- arrays ----

EvCell* arraySlice(EvCell& array, int64_t from, int64_t to) {
  FENU_Evaluator::IEvArrayCellData& data = arrayDataOfValue(array);
  const std::optional<SliceRange> range = sliceBounds(data.count(), from, to);
  const uint64_t first = range ? range->from : 0, last = range ? range->to : 0;
  if (auto* ints = dynamic_cast<FENU_Evaluator::EvArrayCellData_Optimized<long long>*>(&data))
    return newArrayOver(ints->subArray(first, last));
  return newArrayOver(static_cast<EvArrayCellData_Cell&>(data).subArray(first, last));
}

// ---- lists ----

namespace {

// The value under the cursor into out (holding nothing): a copy of a value,
// the value of an expression.
void copyValueAt(const EvListCursor& at, EvCell& out) {
  EvCell* value = at.value();
  if (at.element->holdsValues())
    EvCell::rawCopy(&out, *value)->afterCopy();
  else
    value->evaluateTo(out);
}

// The rest of the list after its first `from` elements, shared: linked
// elements are stepped over one by one, an array segment is entered at once
// by a new segment over its array.
EvCell* sharedRest(EvListElement* first, uint64_t from) {
  EvListElement* e = first;
  for (; from > 0 && !e->isArraySegment(); --from) e = e->next();
  if (from == 0) return newListFrom(e);
  auto* segment = static_cast<EvArrayListElement*>(e);
  return newListOver(segment->array(), static_cast<uint32_t>(segment->start() + from), segment->holdsValues());
}

constexpr uint64_t kLinkedCopyLimit = 20;

}  // namespace

EvCell* listSlice(EvListCell& list, int64_t from, int64_t to, bool bounded) {
  EvListElement* first = list.first();
  if (first == nullptr || first->isEmpty()) return FENU_Evaluator::newNilCell();
  // As much of the length as the bounds need: a bounded slice up to one
  // past its end (whether it reaches the end), a rest up to one past from
  // (whether anything is left); only a bound counted from the end needs the
  // whole length. A rest ends at n, known to the end or not, and shares the
  // list from from on.
  uint64_t n;
  if (from >= 0 && (!bounded || to >= 0))
    n = first->lengthUpTo(static_cast<uint64_t>(saturatingAdd(bounded ? to : from, 1)));
  else
    n = first->length();
  const std::optional<SliceRange> range = sliceBounds(n, from, to);
  if (!range) return FENU_Evaluator::newNilCell();
  const uint64_t k = range->to - range->from;

  if (first->isArraySegment()) {
    auto* segment = static_cast<EvArrayListElement*>(first);
    const uint64_t s = segment->start();
    if (range->to == n)
      return newListOver(segment->array(), static_cast<uint32_t>(s + range->from), segment->holdsValues());
    return newListOver(segment->array()->subArray(s + range->from, s + range->to), 0, segment->holdsValues());
  }
  if (range->to == n) return sharedRest(first, range->from);

  EvListCursor at = first->cursor();
  at.advance(range->from);
  if (k < kLinkedCopyLimit) {
    ListChain chain;
    for (uint64_t i = 0; i < k; ++i, at.next())
      chain.append(FENU_Evaluator::newFilledValue([&at](EvCell& out) { copyValueAt(at, out); }));
    return chain.takeList();
  }
  FENU_Evaluator::EvArrayFilling filling(EvArrayCellData_Cell::create(static_cast<int64_t>(k)));
  for (uint64_t i = 0; i < k; ++i, at.next()) {
    copyValueAt(at, filling.nextCell());
    filling.filledOne();
  }
  return newListOver(filling.done());
}

// ---- the built-ins ----

namespace {

// The bounds a call asks for, before the bounds rule.
struct Requested {
  int64_t from;
  int64_t to;
};

// The list argument evaluated, then (only when it is not empty) its bounds
// read by bounds(a); nullopt from it gives the empty list.
template <class Bounds>
EvCell* sliceOfList(EvCell* a, bool bounded, Bounds bounds) {
  ArgumentValue list(a[0]);
  EvListCell& cell = listCellOfValue(*list);
  if (isEmptyList(cell)) return FENU_Evaluator::newNilCell();
  const std::optional<Requested> fromTo = bounds(a);
  if (!fromTo) return FENU_Evaluator::newNilCell();
  return listSlice(cell, fromTo->from, fromTo->to, bounded);
}

}  // namespace

EvCell* sopListSubSeq::compute(EvCell* a) {
  return sliceOfList(a, true, [](EvCell* args) -> std::optional<Requested> {
    const int64_t position = args[1].asInt();
    const int64_t length = args[2].asInt();
    if (length <= 0) return std::nullopt;
    return Requested{position, saturatingAdd(position, length)};
  });
}

EvCell* sopArraySubSeq::compute(EvCell* a) {
  ArgumentValue array(a[0]);
  const int64_t position = a[1].asInt();
  const int64_t length = a[2].asInt();
  return arraySlice(*array, position, subEnd(position, length));
}

void sopStringSubSeq::compute(EvCell* a, kvu::kvuStdString& out) {
  a[0].asString(out);
  const int64_t position = a[1].asInt();
  const int64_t length = a[2].asInt();
  stringSlice(out, position, subEnd(position, length));
}

EvCell* sopListSliceSegment::compute(EvCell* a) {
  return sliceOfList(a, true, [](EvCell* args) -> std::optional<Requested> {
    const int64_t to = args[2].asInt();
    const int64_t from = args[1].asInt();
    return Requested{from, to};
  });
}

EvCell* sopArraySliceSegment::compute(EvCell* a) {
  ArgumentValue array(a[0]);
  const int64_t to = a[2].asInt();
  const int64_t from = a[1].asInt();
  return arraySlice(*array, from, to);
}

void sopStringSliceSegment::compute(EvCell* a, kvu::kvuStdString& out) {
  a[0].asString(out);
  const int64_t from = a[1].asInt();
  const int64_t to = a[2].asInt();
  stringSlice(out, from, to);
}

EvCell* sopListSlicePrefix::compute(EvCell* a) {
  return sliceOfList(a, true, [](EvCell* args) -> std::optional<Requested> { return Requested{0, args[1].asInt()}; });
}

EvCell* sopArraySlicePrefix::compute(EvCell* a) {
  ArgumentValue array(a[0]);
  return arraySlice(*array, 0, a[1].asInt());
}

void sopStringSlicePrefix::compute(EvCell* a, kvu::kvuStdString& out) {
  a[0].asString(out);
  stringSlice(out, 0, a[1].asInt());
}

EvCell* sopListSliceSuffix::compute(EvCell* a) {
  return sliceOfList(a, false, [](EvCell* args) -> std::optional<Requested> {
    return Requested{args[1].asInt(), kUnboundedEnd};
  });
}

EvCell* sopArraySliceSuffix::compute(EvCell* a) {
  ArgumentValue array(a[0]);
  return arraySlice(*array, a[1].asInt(), kUnboundedEnd);
}

void sopStringSliceSuffix::compute(EvCell* a, kvu::kvuStdString& out) {
  a[0].asString(out);
  stringSlice(out, a[1].asInt(), kUnboundedEnd);
}

bool sopListLongerThan::compute(EvCell* a) {
  ArgumentValue list(a[0]);
  const uint64_t length = listCellOfValue(*list).length();
  return static_cast<int64_t>(length) > a[1].asInt();
}

bool sopArrLongerThan::compute(EvCell* a) {
  ArgumentValue array(a[0]);
  const uint64_t count = arrayDataOfValue(*array).count();
  return static_cast<int64_t>(count) > a[1].asInt();
}

bool sopStrLongerThan::compute(EvCell* a) {
  kvu::kvuStdString text;
  a[0].asString(text);
  return text.size() > static_cast<uint64_t>(a[1].asInt());
}

}  // namespace FENU_Libraries
