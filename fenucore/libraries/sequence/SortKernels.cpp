// The sorts: each reads the values of a range, orders them and builds new
// data, so the argument never changes. A built-in order (a strict weak
// order) goes to std::sort; the program's order only to checkedMergeSort,
// since std::sort and std::stable_sort may step outside the items when an
// order contradicts itself.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/libraries/sequence/CheckedMergeSort.h"
#include "fenucore/libraries/sequence/SequenceAlgorithms.h"
#include "fenucore/libraries/sequence/SequenceOrders.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvArrayCellData_Cell;
using FENU_Evaluator::EvCell;
using FENU_Evaluator::EvFloatCell;
using FENU_Evaluator::EvIntegerCell;
using FENU_Evaluator::EvStringCell;

namespace {

// New data of Cell(v) of the n numbers that fill(out) writes from out on,
// in the order sort gives them (null for none). The numbers are sorted in
// the data's own storage, packed 8 bytes each over its first half, then
// spread into cells from the last down: cell i covers numbers 2i and
// 2i + 1 only, which are read by then. Int and Float cells own nothing, so
// nothing fails after the data is made.
template <class Cell, class T, class Fill, class Sort>
EvArrayCellData_Cell* sortedNumbers(uint64_t n, Fill fill, Sort sort) {
  static_assert(2 * sizeof(T) == sizeof(EvCell));
  if (n == 0) return nullptr;
  EvArrayCellData_Cell* data = EvArrayCellData_Cell::create(static_cast<int64_t>(n));
  T* numbers = reinterpret_cast<T*>(data->elements());
  fill(numbers);
  sort(numbers, numbers + n);
  for (uint64_t i = n; i-- > 0;) {
    const T v = numbers[i];
    new (&data->element(i)) Cell(v);
  }
  return data;
}

// read(value) of each value of the range, in order, from out on.
template <SequenceRange R, class T, class Read>
auto valuesInto(const R& range, Read read) {
  return [&range, read](T* out) {
    for (typename R::Position p = range.begin(); p != range.end(); R::next(p)) *out++ = read(R::valueAt(p));
  };
}

const auto kSortAscending = [](auto first, auto last) { std::sort(first, last); };

// NaNs last (in any order: they are equal); the rest by <, under which
// -0.0 and 0.0 are equal.
const auto kSortDoubles = [](double* first, double* last) {
  std::sort(first, std::partition(first, last, [](double x) { return !std::isnan(x); }));
};

int64_t intOf(EvCell& value) { return value.payloadInt(); }
double floatOf(EvCell& value) { return static_cast<EvFloatCell&>(value).value(); }
// A copy to sort, with a key that orders it first: for texts their first
// 8 bytes as a big-endian number (zeros after a shorter text), so that
// unequal keys order two texts as their bytes do and most comparisons read
// no text; 0 for orders that do not use it. 16 bytes, so that the entries
// can take the arranged cells in their place.
struct SortEntry {
  uint64_t key;
  EvCell* cell;
};
static_assert(sizeof(SortEntry) == sizeof(EvCell));

SortEntry plainEntryOf(EvCell& value) { return {0, &value}; }

const std::string& textOf(const SortEntry& entry) { return static_cast<const EvStringCell&>(*entry.cell).text(); }

SortEntry textEntryOf(EvCell& value) {
  const std::string& text = static_cast<const EvStringCell&>(value).text();
  uint64_t prefix = 0;
  for (std::size_t i = 0; i < 8; ++i)
    prefix = prefix << 8 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
  return {prefix, &value};
}

// The program's order over two values: fn(a, b) with copies of both.
class SortByComparator {
 public:
  explicit SortByComparator(EvCell& fn) : fn_(fn), state_(FENU_Evaluator::currentEvaluationState()) {}

  bool operator()(const SortEntry& a, const SortEntry& b) const {
    state_.pushCopy(*a.cell);
    state_.pushCopy(*b.cell);
    state_.pushFrame(2);
    const bool before = fn_.applyAsBool();
    state_.popFrame();
    return before;
  }

 private:
  EvCell& fn_;
  FENU_Evaluator::EvaluationState& state_;
};

// New data of copies of the values in the order sort gives their entries
// (made by entryOf while each copy is fresh). The copies are made in the
// range's order, then moved as raw bytes, so that nothing they own is
// touched in sorted order: entry i, once read, takes the 16 bytes of its
// copy in its own place, and the entries then become the data's cells.
// Until then the data is whole, and it is released when sort throws.
template <SequenceRange R, class EntryOf, class Sort>
EvArrayCellData_Cell* sortedCopies(const R& range, EntryOf entryOf, Sort sort) {
  const uint64_t n = range.size();
  if (n == 0) return nullptr;
  std::vector<SortEntry> entries;
  entries.reserve(n);
  FENU_Evaluator::EvArrayFilling filling(EvArrayCellData_Cell::create(static_cast<int64_t>(n)));
  for (typename R::Position p = range.begin(); p != range.end(); R::next(p)) {
    EvCell& copy = filling.nextCell();
    EvCell::rawCopy(&copy, R::valueAt(p))->afterCopy();
    filling.filledOne();
    entries.push_back(entryOf(copy));
  }
  sort(entries);
  for (SortEntry& entry : entries)
    std::memcpy(static_cast<void*>(&entry), static_cast<const void*>(entry.cell), sizeof(SortEntry));
  EvArrayCellData_Cell* data = filling.done();
  std::memcpy(static_cast<void*>(data->elements()), entries.data(), n * sizeof(SortEntry));
  return data;
}

}  // namespace

template <SequenceRange R>
EvArrayCellData_Cell* SequenceAlgorithms::sortIntsRange(const R& range) {
  return sortedNumbers<EvIntegerCell, int64_t>(range.size(), valuesInto<R, int64_t>(range, intOf), kSortAscending);
}

EvArrayCellData_Cell* SequenceAlgorithms::sortInts(const long long* first, const long long* last) {
  return sortedNumbers<EvIntegerCell, int64_t>(
      static_cast<uint64_t>(last - first), [first, last](int64_t* out) { std::copy(first, last, out); },
      kSortAscending);
}

template <SequenceRange R>
EvArrayCellData_Cell* SequenceAlgorithms::sortFloatsRange(const R& range) {
  return sortedNumbers<EvFloatCell, double>(range.size(), valuesInto<R, double>(range, floatOf), kSortDoubles);
}

template <SequenceRange R>
EvArrayCellData_Cell* SequenceAlgorithms::sortTextsRange(const R& range, bool collated) {
  return sortedCopies(range, textEntryOf, [collated](std::vector<SortEntry>& entries) {
    if (collated)
      std::sort(entries.begin(), entries.end(),
                [](const SortEntry& a, const SortEntry& b) { return utf8CollateLess(textOf(a), textOf(b)); });
    else
      std::sort(entries.begin(), entries.end(), [](const SortEntry& a, const SortEntry& b) {
        return a.key != b.key ? a.key < b.key : asciiStringLess(textOf(a), textOf(b));
      });
  });
}

template <SequenceRange R>
EvArrayCellData_Cell* SequenceAlgorithms::sortByRange(const R& range, EvCell& less) {
  return sortedCopies(range, plainEntryOf,
                      [&less](std::vector<SortEntry>& entries) { checkedMergeSort(entries, SortByComparator(less)); });
}

#define FENU_SORT_KERNELS(R)                                                              \
  template EvArrayCellData_Cell* SequenceAlgorithms::sortIntsRange<R>(const R&);          \
  template EvArrayCellData_Cell* SequenceAlgorithms::sortFloatsRange<R>(const R&);        \
  template EvArrayCellData_Cell* SequenceAlgorithms::sortTextsRange<R>(const R&, bool);   \
  template EvArrayCellData_Cell* SequenceAlgorithms::sortByRange<R>(const R&, EvCell&);
FENU_SORT_KERNELS(CellRun)
FENU_SORT_KERNELS(CursorRange)
#undef FENU_SORT_KERNELS

}  // namespace FENU_Libraries
