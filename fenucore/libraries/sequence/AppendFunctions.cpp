/*
 * Joins lists and arrays by copying their elements into one new block of array data. Each compute
 * evaluates its arguments into holders and passes the values to a kernel, which settles the cases
 * that need no joining. What is left goes to joinedArrays or joinedLists, which sum the lengths,
 * create the data and fill it from front to back. Lists travel as pointers to their first
 * elements, with null standing for an empty one.
 */
#include "fenucore/libraries/sequence/AppendFunctions.h"

#include <algorithm>
#include <vector>

#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/libraries/sequence/SequenceRanges.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvArrayCellData_Cell;
using FENU_Evaluator::EvCell;
using FENU_Evaluator::EvListElement;
using FENU_Evaluator::IEvArrayCellData;

namespace {

// The total handed to the checked create: a sum that reaches 2^32 stays
// there, so create refuses it before anything is copied.
int64_t checkedTotal(uint64_t total) noexcept {
  return static_cast<int64_t>(std::min<uint64_t>(total, IEvArrayCellData::kCountLimit));
}

// New array data of every element of the arrays, in order.
EvArrayCellData_Cell* joinedArrays(const std::vector<IEvArrayCellData*>& arrays) {
  uint64_t total = 0;
  // Clamping at every step keeps the running sum small enough that the next addition cannot wrap.
  // Two arrays of 3,000,000,000 elements add up to 6,000,000,000, which is held at 4,294,967,296
  // and then refused by create.
  for (IEvArrayCellData* array : arrays) total = std::min<uint64_t>(total + array->count(), IEvArrayCellData::kCountLimit);
  FENU_Evaluator::EvArrayFilling filling(EvArrayCellData_Cell::create(checkedTotal(total)));
  for (IEvArrayCellData* array : arrays) {
    // An empty array at the end would find the data already full, with no next cell to point at.
    if (array->count() == 0) continue;
    array->copyCellsTo(&filling.nextCell());
    // Counted only after the copy, so the filling never includes cells that are not yet written;
    // the next array starts right behind these.
    filling.filledMany(array->count());
  }
  return filling.done();
}

// A new list over one array of the values of the lists (their first
// elements, none empty), in order; the empty list when there are none.
EvCell* joinedLists(const std::vector<EvListElement*>& firsts) {
  uint64_t total = 0;
  for (EvListElement* first : firsts) total = std::min<uint64_t>(total + first->length(), IEvArrayCellData::kCountLimit);
  // No list passed in is empty, so a total of 0 means that firsts itself is empty, as when
  // appendAllLists has dropped every inner list.
  if (total == 0) return FENU_Evaluator::newNilCell();
  FENU_Evaluator::EvArrayFilling filling(EvArrayCellData_Cell::create(checkedTotal(total)));
  for (EvListElement* first : firsts) {
    const uint64_t n = first->length();
    first->copyElementsTo(&filling.nextCell());
    filling.filledMany(n);
  }
  return newListOver(filling.done());
}

// The first element of a list value, or null for the empty list.
EvListElement* nonEmptyFirst(EvCell& list) {
  FENU_Evaluator::EvListCell& cell = listCellOfValue(list);
  return isEmptyList(cell) ? nullptr : cell.first();
}

}  // namespace

// If both are empty, the first test answers with a copy of b, which is an empty array as well.
EvCell* arrayAppend(EvCell& a, EvCell& b) {
  IEvArrayCellData& first = arrayDataOfValue(a);
  IEvArrayCellData& second = arrayDataOfValue(b);
  if (first.count() == 0) return newCopyOf(b);
  if (second.count() == 0) return newCopyOf(a);
  return newArrayOver(joinedArrays({&first, &second}));
}

EvCell* listAppend(EvCell& a, EvCell& b) {
  EvListElement* first = nonEmptyFirst(a);
  if (first == nullptr) return newCopyOf(b);
  EvListElement* second = nonEmptyFirst(b);
  if (second == nullptr) return newCopyOf(a);
  return joinedLists({first, second});
}

// inner must stay alive until the join is done, since arrays holds plain pointers obtained from
// its values. With two or more values a new array is built even if only one of them has elements.
EvCell* appendAllArrays(EvCell& outer) {
  const ElementValues inner(outer);
  const std::vector<EvCell*>& values = inner.values();
  if (values.empty()) return newArrayOver(EvArrayCellData_Cell::create(0));
  if (values.size() == 1) return newCopyOf(*values.front());
  std::vector<IEvArrayCellData*> arrays;
  arrays.reserve(values.size());
  for (EvCell* value : values) arrays.push_back(&arrayDataOfValue(*value));
  return newArrayOver(joinedArrays(arrays));
}

EvCell* appendAllLists(EvCell& outer) {
  const ElementValues inner(outer);
  const std::vector<EvCell*>& values = inner.values();
  if (values.empty()) return FENU_Evaluator::newNilCell();
  if (values.size() == 1) return newCopyOf(*values.front());
  std::vector<EvListElement*> firsts;
  firsts.reserve(values.size());
  // Empty lists are left out here because joinedLists relies on getting none.
  for (EvCell* value : values)
    if (EvListElement* first = nonEmptyFirst(*value)) firsts.push_back(first);
  return joinedLists(firsts);
}

// Both holders last until listAppend has returned, so the elements it points to stay valid while
// they are copied.
EvCell* sopListAppend::compute(EvCell* a) {
  ArgumentValue first(a[0]);
  ArgumentValue second(a[1]);
  return listAppend(*first, *second);
}

EvCell* sopArrayAppend::compute(EvCell* a) {
  ArgumentValue first(a[0]);
  ArgumentValue second(a[1]);
  return arrayAppend(*first, *second);
}

// The temporary ArgumentValue lives to the end of the return expression, and so through the whole
// kernel call. The kernels accept a list or an array as the outer value, so the List and Array
// forms share them.
EvCell* sopListAppendLists::compute(EvCell* a) { return appendAllLists(*ArgumentValue(a[0])); }
EvCell* sopListAppendArrays::compute(EvCell* a) { return appendAllArrays(*ArgumentValue(a[0])); }
EvCell* sopArrayAppendLists::compute(EvCell* a) { return appendAllLists(*ArgumentValue(a[0])); }
EvCell* sopArrayAppendArrays::compute(EvCell* a) { return appendAllArrays(*ArgumentValue(a[0])); }

}  // namespace FENU_Libraries
