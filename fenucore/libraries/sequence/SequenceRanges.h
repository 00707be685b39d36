#pragma once

// The places the sequence kernels read from and write to: runs of cells,
// ranges of lists, any array as a run of cells, and new lists built front
// to back.
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/EvCell.h"
#include "fenucore/evaluator/ListCells.h"
#include "fenucore/evaluator/MapCells.h"
#include "fenucore/libraries/BuiltinCells.h"

namespace FENU_Libraries {

// [first, last): consecutive 16-byte value cells, read and copied, never
// changed.
struct CellRun {
  using Position = FENU_Evaluator::EvCell*;

  FENU_Evaluator::EvCell* first = nullptr;
  FENU_Evaluator::EvCell* last = nullptr;

  Position begin() const noexcept { return first; }
  Position end() const noexcept { return last; }
  bool empty() const noexcept { return first == last; }
  uint64_t size() const noexcept { return static_cast<uint64_t>(last - first); }

  static FENU_Evaluator::EvCell& valueAt(Position p) noexcept { return *p; }
  static void next(Position& p) noexcept { ++p; }
  static void advance(Position& p, uint64_t n) noexcept { p += n; }
  // The number of values from a to b (a not after b).
  static uint64_t distance(Position a, Position b) noexcept { return static_cast<uint64_t>(b - a); }
};

// The values of one list between two positions (end excluded); the end of
// a whole list is EvListCursor::end().
struct CursorRange {
  using Position = FENU_Evaluator::EvListCursor;

  FENU_Evaluator::EvListCursor first;
  FENU_Evaluator::EvListCursor last;

  Position begin() const noexcept { return first; }
  Position end() const noexcept { return last; }
  bool empty() const noexcept { return first == last; }
  uint64_t size() const { return distance(first, last); }

  static FENU_Evaluator::EvCell& valueAt(const Position& p) { return *p.value(); }
  static void next(Position& p) { p.next(); }
  static void advance(Position& p, uint64_t n) { p.advance(n); }
  static uint64_t distance(const Position& a, const Position& b) {
    return static_cast<uint64_t>(b.distanceToEnd() - a.distanceToEnd());
  }
};

template <class R>
concept SequenceRange = std::same_as<R, CellRun> || std::same_as<R, CursorRange>;

// An argument evaluated into a new pool cell for the scope, read through
// stagedValue (the value a staged cell holds, else the value itself).
class ArgumentValue {
 public:
  explicit ArgumentValue(FENU_Evaluator::EvCell& argument) : cell_(argument.evaluateToNew()) {}

  FENU_Evaluator::EvCell& operator*() const { return *cell_->stagedValue(); }

  // The cells of the array when this scope holds the only reference on
  // them: the argument is an array value of its own (not a staged one) over
  // a root of values that no other cell, element, view, stack or list
  // holds, so nobody else reads them. A kernel may write its results over
  // them and return the argument's cell (take); null otherwise.
  FENU_Evaluator::EvArrayCellData_Cell* soleArrayCells() const noexcept;
  // The argument's cell leaves the scope's ownership.
  FENU_Evaluator::EvCell* take() noexcept { return cell_.take(); }

 private:
  TakenCell cell_;
};

// The array data of an array value of either kind, or null for any other
// cell.
FENU_Evaluator::IEvArrayCellData* arrayDataOf(FENU_Evaluator::EvCell& value) noexcept;
// The list cell of a list value, or null for any other cell.
FENU_Evaluator::EvListCell* listCellOf(FENU_Evaluator::EvCell& value) noexcept;
// The same for values that the type checker made an array or a list: any
// other cell throws EvException 21.
FENU_Evaluator::IEvArrayCellData& arrayDataOfValue(FENU_Evaluator::EvCell& value);
FENU_Evaluator::EvListCell& listCellOfValue(FENU_Evaluator::EvCell& value);
FENU_Evaluator::EvMapCell& mapCellOfValue(FENU_Evaluator::EvCell& value);
// The list cell of a list argument, read through its staged value.
inline FENU_Evaluator::EvListCell& listOfValue(FENU_Evaluator::EvCell& list) {
  return listCellOfValue(*list.stagedValue());
}

// True for the empty list (no first element, or an empty one).
inline bool isEmptyList(const FENU_Evaluator::EvListCell& list) {
  FENU_Evaluator::EvListElement* first = list.first();
  return first == nullptr || first->isEmpty();
}

// New pool cells holding a result. Data or an element that nobody holds yet
// goes back to the pool when the cell cannot be had.
// An array value over the data, which gains one reference.
FENU_Evaluator::EvCell* newArrayOver(FENU_Evaluator::EvArrayCellData_Cell* data);
FENU_Evaluator::EvCell* newArrayOver(FENU_Evaluator::EvArrayCellData_Optimized<long long>* data);
// A list value of one new array segment over the data from start.
FENU_Evaluator::EvCell* newListOver(FENU_Evaluator::EvArrayCellData_Cell* data, uint32_t start = 0,
                                    bool holdsValues = true);
// A list value of one array segment over new strings of the texts, in
// order; the empty list for none.
FENU_Evaluator::EvCell* newStringList(std::span<const std::string_view> texts);
// A list value whose first element is first (shared: one more reference).
FENU_Evaluator::EvCell* newListFrom(FENU_Evaluator::EvListElement* first);
// A copy of the value (raw bytes completed by afterCopy): it shares what
// the value holds.
FENU_Evaluator::EvCell* newCopyOf(FENU_Evaluator::EvCell& value);

// Any array as a run of value cells. Data of cells holding values is read
// in place; Int data (and data of expressions) is copied into a temporary
// root of cells (copyCellsTo), which the run holds until it ends.
class ArrayCellRun {
 public:
  explicit ArrayCellRun(FENU_Evaluator::IEvArrayCellData& data);
  // The array data of an array value (read through stagedValue); any other
  // cell throws EvException 21.
  explicit ArrayCellRun(FENU_Evaluator::EvCell& array);
  ~ArrayCellRun();
  ArrayCellRun(const ArrayCellRun&) = delete;
  ArrayCellRun& operator=(const ArrayCellRun&) = delete;

  const CellRun& run() const noexcept { return run_; }
  // The cell data the run lies in: the array's own, or the temporary root.
  // A holder that keeps it (a map over it) takes its own reference.
  FENU_Evaluator::EvArrayCellData_Cell& cellData() const noexcept { return *cells_; }

 private:
  FENU_Evaluator::EvArrayCellData_Cell* cells_;
  bool temporary_;
  CellRun run_;
};

// The values of a list: a list that begins with an array segment is read as
// the run of its array's cells from the segment's start, any other list by
// cursors from its first element to its end.
struct ListRanges {
  bool isRun;
  CellRun run;
  CursorRange cursors;
};
ListRanges rangesOf(FENU_Evaluator::EvListCell& list);
// The first element of a list when it is an array segment of values, else
// null.
FENU_Evaluator::EvArrayListElement* arraySegmentOf(FENU_Evaluator::EvListCell& list) noexcept;

// Calls f with the elements of a list or array value (read through
// stagedValue) as a CellRun or a CursorRange, as above; arrays through an
// ArrayCellRun that lasts for the call. Any other cell throws EvException 21.
template <class F>
decltype(auto) withElements(FENU_Evaluator::EvCell& value, F&& f) {
  FENU_Evaluator::EvCell& v = *value.stagedValue();
  if (FENU_Evaluator::IEvArrayCellData* array = arrayDataOf(v)) {
    ArrayCellRun cells(*array);
    return std::forward<F>(f)(cells.run());
  }
  const ListRanges ranges = rangesOf(listCellOfValue(v));
  if (ranges.isRun) return std::forward<F>(f)(ranges.run);
  return std::forward<F>(f)(ranges.cursors);
}

// The element values of a list or array value (read through stagedValue),
// in order, each read through stagedValue; an element that is still an
// expression is brought to its value in a temporary, held (with any
// temporary cells of the array) until the object ends.
class ElementValues {
 public:
  explicit ElementValues(FENU_Evaluator::EvCell& sequence);
  ~ElementValues();
  ElementValues(const ElementValues&) = delete;
  ElementValues& operator=(const ElementValues&) = delete;

  const std::vector<FENU_Evaluator::EvCell*>& values() const noexcept { return values_; }

 private:
  template <SequenceRange R>
  void collect(const R& range);

  std::optional<ArrayCellRun> cells_;
  std::vector<FENU_Evaluator::EvCell*> values_;
  std::vector<FENU_Evaluator::EvCell*> temporaries_;
};

// A new list built front to back of new simple elements, owned by the
// builder (with the chain made so far, also on an exception) until taken.
class ListChain {
 public:
  ListChain() noexcept = default;
  ~ListChain();
  ListChain(const ListChain&) = delete;
  ListChain& operator=(const ListChain&) = delete;

  // A new last element holding the value of the pool cell, which moves in
  // (the cell goes back to the pool unreleased), also when the element
  // cannot be had (the value is then released).
  void append(FENU_Evaluator::EvCell* value);
  uint64_t size() const noexcept { return count_; }
  // A new pool cell with the list (the empty list for none); the remaining
  // lengths are set and the builder is empty again.
  FENU_Evaluator::EvCell* takeList();

 private:
  FENU_Evaluator::EvListElement* head_ = nullptr;
  FENU_Evaluator::EvSimpleListElement* last_ = nullptr;
  uint64_t count_ = 0;
};

}  // namespace FENU_Libraries
