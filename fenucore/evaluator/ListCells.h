#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/RefCountedData.h"

namespace FENU_Evaluator {

// The data of list cells: the first element of the list.
class EvSequenceData : public EvRefCountedDataBase {
 protected:
  EvSequenceData() noexcept = default;
};

class EvListElement;

// A place in a list. Index -1: on the element itself (a linked element, or
// an array segment reached through a link). Index 0 or more: on the array
// element of that absolute index in the element's array segment. The end
// is {null, -1}.
struct EvListCursor {
  EvListElement* element = nullptr;
  int64_t index = -1;

  // The cursor on the first element of a list (the end for null).
  static EvListCursor begin(EvListElement* first);
  static EvListCursor end() noexcept { return {}; }

  bool atEnd() const noexcept { return element == nullptr; }
  // The value cell the cursor stands on (inside the list).
  EvCell* value() const;
  void next();
  // n steps of next, stopping at the end; inside an array segment the
  // remaining steps are taken at once.
  void advance(uint64_t n);
  // 0 at the end, else minus the number of elements left, this one
  // included: the elements between two cursors of one list are the
  // difference of their distances.
  int64_t distanceToEnd() const;

  bool operator==(const EvListCursor&) const noexcept = default;
};

// One node of a list: a simple element (one value and a link), an array
// segment (the elements of an array from a start on), or a row of a query
// result. Elements never change after they are linked, except that an
// array segment makes its tail once, on its first next.
//
// Invariants: a list is a chain of simple elements, possibly followed by
// one array segment or a chain of query row elements; each simple
// element's remaining length is 1 plus its successor's length.
class EvListElement : public EvSequenceData {
 public:
  // True when the element's cells are values, false when they are
  // expressions to be evaluated first.
  bool holdsValues() const noexcept { return holdsValues_; }

  virtual bool isArraySegment() const noexcept = 0;
  virtual bool isLinked() const noexcept = 0;
  // The next element of the list (made on demand), or null at the end.
  virtual EvListElement* next() = 0;
  // The number of elements from this one to the end, this one included.
  virtual uint64_t length() = 0;
  virtual bool isEmpty() = 0;
  // length, as far as it is known after making the first n elements.
  virtual uint64_t lengthUpTo(uint64_t n) = 0;
  // The elements from this one to the end into consecutive cells holding
  // nothing: copies of values, values of expressions. On a failure the
  // cells written so far are released.
  virtual void copyElementsTo(EvCell* out) = 0;
  virtual EvListCursor cursor() noexcept = 0;
  virtual EvCell* valueCell() = 0;
  // The value cell at an absolute array index; null where that means
  // nothing (simple elements: all but 0).
  virtual EvCell* valueCellAt(int64_t i) = 0;
  // The linked successor (null for an array segment).
  virtual EvListElement* nextElement() = 0;
  // Ends the element without its tail (releaseTail's work).
  virtual void destroyWithoutTail() = 0;
  // The element that this one holds a reference on, if any.
  virtual EvListElement* tail() const noexcept = 0;

  // Stores n, n - 1, ... 1 as the remaining lengths of a chain of simple
  // elements from first along next; n = 0 counts the chain first.
  static void setRemainingLengths(EvListElement* first, uint64_t n);
  // Gives back the references along e's tails without recursion, stopping
  // at the first element that another list still shares.
  static void releaseTail(EvListElement* e);

 protected:
  explicit EvListElement(bool holdsValues) noexcept : holdsValues_(holdsValues) {}

 private:
  bool holdsValues_;
};

// One value and a link: 64 bytes from the thread's "Seq./Op. Pool 4".
class EvSimpleListElement final : public EvListElement {
 public:
  static void* operator new(std::size_t) { return allocateCells<4>(); }
  static void operator delete(void* block) { freeCells<4>(block); }

  // The bytes of value move in (the caller forgets its source, a pool cell
  // going back to its pool without release); next (or null) gains one
  // reference. The remaining length is 1 + next's length.
  EvSimpleListElement(bool holdsValues, const EvCell& value, EvListElement* next);
  // As above with the remaining length given (0: set later with
  // setRemainingLengths).
  EvSimpleListElement(bool holdsValues, const EvCell& value, EvListElement* next, uint64_t remainingLength) noexcept;
  ~EvSimpleListElement() override;
  void releaseToPool() override;

  bool isArraySegment() const noexcept override { return false; }
  bool isLinked() const noexcept override { return true; }
  EvListElement* next() override { return next_; }
  uint64_t length() override { return remainingLength_; }
  bool isEmpty() override { return remainingLength_ == 0; }
  uint64_t lengthUpTo(uint64_t) override { return remainingLength_; }
  void copyElementsTo(EvCell* out) override;
  EvListCursor cursor() noexcept override { return {this, -1}; }
  EvCell* valueCell() override { return value(); }
  EvCell* valueCellAt(int64_t i) override { return i == 0 ? value() : nullptr; }
  EvListElement* nextElement() override { return next_; }
  void destroyWithoutTail() override;
  EvListElement* tail() const noexcept override { return next_; }

  EvCell* value() noexcept { return std::launder(reinterpret_cast<EvCell*>(value_)); }
  void setRemainingLength(uint64_t n) noexcept { remainingLength_ = n; }
  // For builders of a chain front to back: next (one more reference on it)
  // becomes the successor of this element, which has none yet. The
  // remaining lengths are set once the chain is whole.
  void linkNext(EvListElement* next) noexcept {
    next->addReference();
    next_ = next;
  }

 private:
  alignas(EvCell) std::byte value_[sizeof(EvCell)];
  EvListElement* next_;
  uint64_t remainingLength_;
};

static_assert(sizeof(EvSimpleListElement) <= 64, "a simple element fits Seq./Op. Pool 4");

// The elements start, start + 1, ... of an array, always last in its list:
// 48 bytes from the thread's "Seq./Op. Pool 3".
class EvArrayListElement final : public EvListElement {
 public:
  static void* operator new(std::size_t) { return allocateCells<3>(); }
  static void operator delete(void* block) { freeCells<3>(block); }

  // A new segment with no references, one more reference on the array and
  // no tail; the caller links it.
  static EvArrayListElement* create(EvArrayCellData_Cell* array, uint32_t start, bool holdsValues = true);

  ~EvArrayListElement() override;
  void releaseToPool() override;

  bool isArraySegment() const noexcept override { return true; }
  bool isLinked() const noexcept override { return false; }
  // The cached tail, else a new segment from start + 1 (null past the
  // array's end). Several threads may ask at once: one tail is published
  // and the others give theirs back.
  EvListElement* next() override;
  uint64_t length() override { return array_->count() - start_; }
  bool isEmpty() override { return start_ >= array_->count(); }
  uint64_t lengthUpTo(uint64_t) override { return length(); }
  void copyElementsTo(EvCell* out) override;
  EvListCursor cursor() noexcept override { return {this, static_cast<int64_t>(start_)}; }
  EvCell* valueCell() override { return array_->elements() + start_; }
  EvCell* valueCellAt(int64_t i) override { return array_->elements() + i; }
  EvListElement* nextElement() override { return nullptr; }
  void destroyWithoutTail() override;
  EvListElement* tail() const noexcept override { return tail_.load(std::memory_order_acquire); }

  EvArrayCellData_Cell* array() const noexcept { return array_; }
  uint32_t start() const noexcept { return start_; }

 private:
  EvArrayListElement(EvArrayCellData_Cell* array, uint32_t start, bool holdsValues) noexcept;

  EvArrayCellData_Cell* array_;
  uint32_t start_;
  std::atomic<EvArrayListElement*> tail_{nullptr};
};

static_assert(sizeof(EvArrayListElement) <= 48, "an array segment fits Seq./Op. Pool 3");

// A list value: the payload is the first element, null for the empty list
// (an empty list literal).
class EvListCell : public EvRefCountValueCell<EvSequenceData> {
 public:
  // Takes one reference on first (none when null).
  explicit EvListCell(EvListElement* first = nullptr) noexcept : EvRefCountValueCell(first) {}

  EvListElement* first() const noexcept { return static_cast<EvListElement*>(data()); }
  uint64_t length() const { return first() == nullptr ? 0 : first()->length(); }

  // Lists of values are copied; a list of expressions gives a new list of
  // their values, one array segment.
  void evaluate() override;
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;
  // The element inside the list; indices wrap (-1 is the last). Only an
  // index that wraps asks for the whole length: a query result is fetched
  // up to the index and no further. Throws EvException 20 (sub-code -1)
  // for the empty list.
  EvCell* elementAt(EvCell& index) override;
  bool isList() override;
  // List['1] with the first value's type for the element.
  void getDataType(FENU_DataTypes::DataType& out) override;
  void walkComponents() override;
  void accept(AegVisitor& visitor) override;
  // A list value (isList) compares shorter first, then element by
  // element; any other cell by class order.
  int64_t compare(EvCell& other) override;
  void toText(kvu::kvuStdString& out, bool quoted) override;
  void toShortText(kvu::kvuStdString& out, bool quoted) override;
  void toSourceText(kvu::kvuStdString& out, uint16_t indent) override;

  // A new pool cell: an array cell over the list's elements, sharing the
  // array of an array-backed list.
  EvCell* toArrayData();
  // Writes into out (holding nothing) a list of one array segment over a
  // new array of the elements' values.
  void evaluateElements(EvCell& out);
};

static_assert(sizeof(EvListCell) == 16 && alignof(EvListCell) == 8);

// The empty list made by the nil factory: its payload is always null.
class EvNilCell final : public EvListCell {
 public:
  EvNilCell() noexcept = default;

  void release() override;
  void afterCopy() override;
  void deferRelease() override;
  // Equal to an empty list, below any other list; other cells by class.
  int64_t compare(EvCell& other) override;
};

static_assert(sizeof(EvNilCell) == 16 && alignof(EvNilCell) == 8);

}  // namespace FENU_Evaluator
