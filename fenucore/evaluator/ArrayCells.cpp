/*
 * Implements arrays in two storage forms that stand for one language type: blocks of cells, whose
 * elements may still be unevaluated expressions, and blocks of plain numbers, which become Int
 * cells only when read. The array cells evaluate, compare and index; the data objects behind them
 * own the elements, cut slices and write text. A block holds its header and its elements in one
 * allocation, and a slice is either a copy or a view that holds a reference to the block it looks
 * into. A new block already carries its full count while its elements are still raw memory, so it
 * must be filled, or abandoned with a smaller count, before it is released.
 */
#include "fenucore/evaluator/ArrayCells.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <string>

#include "fenucore/evaluator/FilledValues.h"
#include "fenucore/evaluator/PlainCells.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/StagedCell.h"
#include "fenucore/memory/UniversalHeapMemoryPool.h"
#include "fenucore/memory/StackSpace.h"
#include "fenucore/types/ShapeTypes.h"
#include "fenucore/types/SimpleTypes.h"
#include "fenucore/util/StringOperations.h"

namespace FENU_Evaluator {

namespace {

// The Int cells that integer arrays hand out, one for elementAt and one for
// cellAt, per thread: concurrent readers never share them.
alignas(EvCell) constinit thread_local std::byte tlsElementAtInt[sizeof(EvCell)];
// A slot apart from the one above keeps a result of elementAt intact while cellAt is called on the
// same thread.
alignas(EvCell) constinit thread_local std::byte tlsCellAtInt[sizeof(EvCell)];

// Builds the new cell over the old one, so a pointer from an earlier call with the same slot now
// shows the new number: after reading 7 and then 9, both pointers read 9.
EvCell* reservedInt(std::byte* slot, long long value) { return new (slot) EvIntegerCell(value); }

// Fills count cells that hold nothing with the values of the expressions
// at source; on a failure the values written so far are released.
void evaluateCellsTo(EvCell* source, EvCell* out, uint64_t count) {
  // Counts only finished cells. If source[2] throws, out[1] and then out[0] are released, and
  // out[2] is left alone because it was never completed.
  uint64_t done = 0;
  try {
    for (; done < count; ++done) source[done].evaluateTo(out[done]);
  } catch (...) {
    while (done > 0) out[--done].release();
    throw;
  }
}

// Takes two comparisons instead of a difference, which could overflow for numbers far apart.
int sign(bool greater, bool less) { return greater ? 1 : (less ? -1 : 0); }

// The order of an array of cells and an Int array: the counts, then the
// elements as Int cells. The two kinds stand for one type, Array[Int], so
// equal elements make equal arrays.
int64_t compareCellsWithInts(EvArrayCellData_Cell& a, EvArrayCellData_Optimized<long long>& b) {
  // The count decides before any element does, so [9] comes before [1, 2].
  if (a.count() != b.count()) return a.count() < b.count() ? -1 : 1;
  for (uint64_t i = 0; i < a.count(); ++i) {
    EvIntegerCell element(b.elements()[i]);
    // The element of a is on the left, so the result is the order of a against b; a caller that
    // holds them the other way round must negate it.
    if (const int64_t order = a.element(i).compare(element); order != 0) return order;
  }
  return 0;
}

// Gives nullptr for a cell of another class, which lets compare use it as a test and a cast in
// one.
EvArrayCellData_Optimized<long long>* intArrayDataOf(EvCell& cell) noexcept {
  auto* ints = dynamic_cast<EvArrayCell_Optimized<long long>*>(&cell);
  return ints == nullptr ? nullptr : ints->arrayData();
}

}  // namespace

// ---- shared by both kinds of data ----

std::size_t IEvArrayCellData::rootBlockBytes(int64_t count, std::size_t elementBytes) {
  if (count < 0 || count >= kCountLimit) throw EvException(2, 1);
  const auto n = static_cast<std::size_t>(count);
  // Dividing the limit keeps the check itself from overflowing, and the 15 leaves room for the
  // rounding below. The test for 0 avoids a division by zero.
  if (elementBytes != 0 && n > (std::numeric_limits<std::size_t>::max() - kHeaderBytes - 15) / elementBytes)
    throw EvException(2, 1);
  // Rounds up to a multiple of 16: three numbers of 8 bytes take 24, and (24 + 15) with the low
  // four bits cleared gives 32.
  const std::size_t elements = (n * elementBytes + 15) & ~std::size_t{15};
  return kHeaderBytes + elements;
}

void IEvArrayCellData::text(kvu::kvuStdString& out, bool quoted) {
  // Elements may be arrays again, so the calls nest as deep as the value does, hence
  // withStackSpace. The text is built in a local string and moved at the end, so an exception from
  // an element leaves out unchanged.
  ogm::withStackSpace([&] {
    kvu::kvuStdString text("[# ");
    kvu::kvuStdString piece;
    for (uint64_t i = 0; i < count_; ++i) {
      if (i > 0) text += ", ";
      elementText(piece, i, quoted);
      text += piece;
    }
    text += " #]";
    out = std::move(text);
  });
}

void IEvArrayCellData::shortText(kvu::kvuStdString& out, bool quoted) {
  ogm::withStackSpace([&] {
    kvu::kvuStdString text("[# ");
    kvu::kvuStdString piece;
    // Up to 10 elements are written in full. With 12 elements, 0 to 11, the result is "[# 0, 1, 2,
    // 3, 4, ..., 10, 11 #] (len=12)". A cut array has at least 11 elements, so count_ - 2 below
    // cannot wrap around.
    const bool cut = count_ > 10;
    for (uint64_t i = 0; i < (cut ? 5 : count_); ++i) {
      if (i > 0) text += ", ";
      elementShortText(piece, i, quoted);
      text += piece;
    }
    if (cut) {
      text += ", ...";
      for (uint64_t i = count_ - 2; i < count_; ++i) {
        text += ", ";
        elementShortText(piece, i, quoted);
        text += piece;
      }
    }
    text += " #]";
    if (cut) text += (" (len=" + std::to_string(count_) + ")").c_str();
    out = std::move(text);
  });
}

void IEvArrayCellData::sourceText(kvu::kvuStdString& out, uint16_t indent) {
  ogm::withStackSpace([&] {
    // An indent of 0 selects the compact form: elements a and b give "[a,b]", otherwise "[ a, b
    // ]". The array breaks no lines itself and only passes indent on to its elements.
    kvu::kvuStdString text(indent == 0 ? "[" : "[ ");
    kvu::kvuStdString piece;
    for (uint64_t i = 0; i < count_; ++i) {
      if (i > 0) text += indent == 0 ? "," : ", ";
      elementSourceText(piece, i, indent);
      text += piece;
    }
    text += indent == 0 ? "]" : " ]";
    out = std::move(text);
  });
}

// ---- arrays of cells ----

// A large array's header stays off the huge pages of its cells.
static_assert(IEvArrayCellData::kHeaderBytes <= ogm::UniversalHeapMemoryPoolBase::kLargeLead);

// A count out of range throws before anything is allocated. The cells are not constructed here,
// although the header already states n of them and marks them as values.
EvArrayCellData_Cell* EvArrayCellData_Cell::create(int64_t n) {
  void* block = allocateThreadBlock(rootBlockBytes(n, sizeof(EvCell)));
  return new (block) EvArrayCellData_Cell(nullptr, 0, static_cast<uint64_t>(n), true, storageAfterHeader(block));
}

EvArrayCellData_Cell::~EvArrayCellData_Cell() { releaseContents(); }

EvArrayCellData_Cell* EvArrayCellData_Cell::subview(uint64_t from, uint64_t to) {
  void* block = allocateThreadBlock(kHeaderBytes);
  auto* view = new (block) EvArrayCellData_Cell(this, from, to - from, holdsValues_, elements() + from);
  // The view gets a header only; its element pointer leads into this block. The reference is added
  // after the allocation has succeeded, so a failed one leaves the count of this block unchanged.
  addReference();
  return view;
}

EvCell* EvArrayCellData_Cell::cellAt(int64_t i) { return count_ == 0 ? nullptr : elements() + wrap(i); }

void EvArrayCellData_Cell::copyCellsTo(EvCell* out) {
  // Cells that already hold values are copied; others are evaluated on the way, so out receives
  // values in both cases. It needs room for count_ cells that hold nothing yet.
  if (holdsValues_)
    copyCells(elements(), out, count_);
  else
    evaluateCellsTo(elements(), out, count_);
}

void EvArrayCellData_Cell::elementText(kvu::kvuStdString& out, uint64_t i, bool quoted) {
  element(i).toText(out, quoted);
}

void EvArrayCellData_Cell::elementShortText(kvu::kvuStdString& out, uint64_t i, bool quoted) {
  element(i).toShortText(out, quoted);
}

void EvArrayCellData_Cell::elementSourceText(kvu::kvuStdString& out, uint64_t i, uint16_t indent) {
  element(i).toSourceText(out, indent);
}

// Elements may be collections again: the releases nest as deep as the
// values do (releaseSubCells bounds the stack).
void EvArrayCellData_Cell::releaseContents() {
  // A view does not own the cells it shows: it gives up its base and must not release them, or the
  // base would release them a second time.
  if (base_ != nullptr) {
    releaseBase();
    return;
  }
  // Plain elements need no release, which saves the walk over the whole block.
  if (!elementsPlain_) releaseSubCells(elements(), count_);
}

EvArrayCellData_Cell* EvArrayCellData_Cell::subArray(uint64_t from, uint64_t to) {
  // The range is half open, and this check comes first so that to - from cannot wrap around.
  // Asking for the whole range returns this object itself with no reference added; the other
  // branches return a new block.
  if (from > to || to > count_) throw EvException(2, 2);
  const uint64_t c = count_, n = to - from;
  if (from == 0 && to == c) return this;
  if (from == to) return create(0);
  if (sliceIsView(c, n)) return subArrayOfRoot(this, from, to);
  EvArrayCellData_Cell* copy = create(static_cast<int64_t>(n));
  // The copy may consist of unevaluated expressions, and create has marked it as values, so the
  // mark must be taken over from the source.
  copy->holdsValues_ = holdsValues_;
  try {
    copy->elementsPlain_ = copyCellsNotingPlain(elements() + from, copy->elements(), n);
  } catch (...) {
    // The copy already states n cells; abandoning it with 0 keeps its release from touching cells
    // that were never completed.
    copy->abandon(0);
    throw;
  }
  return copy;
}

EvArrayCellData_Cell* EvArrayCellData_Cell::subArrayOfRoot(EvArrayCellData_Cell* array, uint64_t from, uint64_t to) {
  // Translates the range until it is relative to the block that owns the cells. Slicing 10 to 60
  // of a view with offset 100 gives 110 to 160 of its base, so the new view does not keep the one
  // in between alive.
  while (array->base_ != nullptr) {
    from += array->offset_;
    to += array->offset_;
    array = static_cast<EvArrayCellData_Cell*>(array->base_);
  }
  return array->subview(from, to);
}

// Searches from the front and returns the first match, or -1 when there is none, as for an empty
// array.
int64_t EvArrayCellData_Cell::indexOf(EvCell& probe) {
  const PlainCells plain;
  EvCell* cells = elements();
  for (uint64_t i = 0; i < count_; ++i)
    if (plain.equal(cells[i], probe)) return static_cast<int64_t>(i);
  return -1;
}

void EvArrayCellData_Cell::abandon(uint64_t filled) {
  // Lowers the count before the release, so that only the first filled cells are treated as
  // elements: a failure at the fourth cell calls for abandon(3).
  count_ = filled;
  releaseToPool();
}

// ---- arrays of numbers ----

template <class T>
EvArrayCellData_Optimized<T>* EvArrayCellData_Optimized<T>::create(int64_t n) {
  // The numbers start uninitialised, but the block counts as holding values, since a number has
  // nothing left to evaluate.
  void* block = allocateThreadBlock(rootBlockBytes(n, sizeof(T)));
  return new (block) EvArrayCellData_Optimized(nullptr, 0, static_cast<uint64_t>(n), true, storageAfterHeader(block));
}

template <class T>
EvArrayCellData_Optimized<T>::~EvArrayCellData_Optimized() {
  releaseContents();
}

template <class T>
EvArrayCellData_Optimized<T>* EvArrayCellData_Optimized<T>::subview(uint64_t from, uint64_t to) {
  void* block = allocateThreadBlock(kHeaderBytes);
  auto* view = new (block) EvArrayCellData_Optimized(this, from, to - from, holdsValues_, elements() + from);
  this->addReference();
  return view;
}

template <class T>
EvArrayCellData_Optimized<T>* EvArrayCellData_Optimized<T>::subArray(uint64_t from, uint64_t to) {
  if (from > to || to > count_) throw EvException(2, 2);
  const uint64_t c = count_, n = to - from;
  if (from == 0 && to == c) return this;
  if (from == to) return create(0);
  if (sliceIsView(c, n)) {
    EvArrayCellData_Optimized* root = this;
    // Adds up the offsets as the array of cells does, so the view is attached to the root and not
    // to another view.
    for (; root->base_ != nullptr; root = static_cast<EvArrayCellData_Optimized*>(root->base_)) {
      from += root->offset_;
      to += root->offset_;
    }
    return root->subview(from, to);
  }
  EvArrayCellData_Optimized* copy = create(static_cast<int64_t>(n));
  // Copying numbers cannot throw, so unlike the array of cells no clean-up of a half-filled block
  // is needed.
  std::copy(elements() + from, elements() + to, copy->elements());
  return copy;
}

template <class T>
EvCell* EvArrayCellData_Optimized<T>::cellAt(int64_t i) {
  // The result is a copy in this thread's slot, not a part of the array, and lasts only until the
  // next cellAt of an Int array on the thread.
  return count_ == 0 ? nullptr : reservedInt(tlsCellAtInt, elements()[wrap(i)]);
}

template <class T>
void EvArrayCellData_Optimized<T>::copyCellsTo(EvCell* out) {
  const T* numbers = elements();
  for (uint64_t i = 0; i < count_; ++i) new (out + i) EvIntegerCell(numbers[i]);
}

template <class T>
void EvArrayCellData_Optimized<T>::elementText(kvu::kvuStdString& out, uint64_t i, bool) {
  out = kvu::int64ToString(elements()[i]);
}

template <class T>
void EvArrayCellData_Optimized<T>::elementShortText(kvu::kvuStdString& out, uint64_t i, bool quoted) {
  elementText(out, i, quoted);
}

template <class T>
void EvArrayCellData_Optimized<T>::elementSourceText(kvu::kvuStdString& out, uint64_t i, uint16_t indent) {
  // Goes through a temporary Int cell, so a number is written the same way inside an array as on
  // its own.
  EvIntegerCell(elements()[i]).toSourceText(out, indent);
}

template <class T>
void EvArrayCellData_Optimized<T>::releaseContents() {
  // Numbers need no release of their own; only the hold on a base is given up.
  releaseBase();
}

// The member templates are defined in this file, so another element type needs its own
// instantiation here to link, and likewise for the cell class at the end.
template class EvArrayCellData_Optimized<long long>;

// ---- the array of cells ----

void EvArrayCell_Cell::evaluate() {
  // An array of values is its own result. Otherwise a new array is built from the evaluated
  // elements, and this one keeps its expressions.
  if (arrayData()->holdsValues()) {
    EvValueCell::evaluate();
    return;
  }
  pushFilledValue([this](EvCell& cell) { evaluateElements(cell); });
}

void EvArrayCell_Cell::evaluateTo(EvCell& out) {
  if (arrayData()->holdsValues())
    rawCopy(&out, *this)->afterCopy();
  else
    evaluateElements(out);
}

EvCell* EvArrayCell_Cell::evaluateToNew() {
  if (arrayData()->holdsValues()) return EvValueCell::evaluateToNew();
  return newFilledValue([this](EvCell& cell) { evaluateElements(cell); });
}

EvCell* EvArrayCell_Cell::elementAt(EvCell& index) {
  EvArrayCellData_Cell* array = arrayData();
  if (!array->holdsValues()) {
    EvCell* value = evaluateToNew();
    // The element lies inside the temporary array, so deferRelease must come before
    // releaseAndFree, or the returned pointer would outlive its cell. The inner elementAt takes
    // the direct path below, as the evaluated array holds values. Each call on an unevaluated
    // array evaluates all its elements again.
    EvCell* element;
    try {
      element = value->elementAt(index);
      value->deferRelease();
    } catch (...) {
      releaseAndFree(value);
      throw;
    }
    releaseAndFree(value);
    return element;
  }
  if (array->count() == 0) throw EvException(22, -1);
  // Points into the array's own block without adding a reference, so the result is valid only as
  // long as that block.
  return array->elements() + array->wrap(index.asInt());
}

void EvArrayCell_Cell::getDataType(FENU_DataTypes::DataType& out) {
  out = FENU_DataTypes::SharedArrayType();
  EvArrayCellData_Cell* array = arrayData();
  // The first element alone decides the element type; an empty array leaves it as SharedArrayType
  // delivers it.
  if (array->count() > 0) ogm::withStackSpace([&] { array->element(0).getDataType(out->GetElementType()); });
}

void EvArrayCell_Cell::walkComponents() {
  EvArrayCellData_Cell* array = arrayData();
  if (array->holdsValues()) return;
  ogm::withStackSpace([array] {
    for (uint64_t i = 0; i < array->count(); ++i) array->element(i).walkComponents();
  });
}

void EvArrayCell_Cell::accept(AegVisitor& visitor) { visitor.VisitArrayCell(*this); }

void EvArrayCell_Cell::copyTo(EvCell& out) { EvStagedCell::stage(*this, out); }

int64_t EvArrayCell_Cell::compare(EvCell& other) {
  // Must come before the class test, which would order the two storage forms by class and never
  // find equal arrays equal.
  if (EvArrayCellData_Optimized<long long>* ints = intArrayDataOf(other)) return compareCellsWithInts(*arrayData(), *ints);
  if (!sameClassAs(other)) return cellClassOrder(*this, other);
  EvArrayCellData_Cell* a = arrayData();
  EvArrayCellData_Cell* b = static_cast<EvArrayCell_Cell&>(other).arrayData();
  if (a->count() != b->count()) return a->count() < b->count() ? -1 : 1;
  // The first differing pair decides, so [1, 5] comes before [2, 0].
  return ogm::withStackSpace([&]() -> int64_t {
    for (uint64_t i = 0; i < a->count(); ++i)
      if (const int64_t order = a->element(i).compare(b->element(i)); order != 0) return order;
    return 0;
  });
}

void EvArrayCell_Cell::toText(kvu::kvuStdString& out, bool quoted) { arrayData()->text(out, quoted); }

void EvArrayCell_Cell::toShortText(kvu::kvuStdString& out, bool quoted) { arrayData()->shortText(out, quoted); }

void EvArrayCell_Cell::toSourceText(kvu::kvuStdString& out, uint16_t indent) {
  arrayData()->sourceText(out, indent);
}

void EvArrayCell_Cell::evaluateElements(EvCell& out) {
  EvArrayCellData_Cell* array = arrayData();
  EvArrayFilling filling(EvArrayCellData_Cell::create(static_cast<int64_t>(array->count())));
  for (uint64_t i = 0; i < array->count(); ++i) {
    array->element(i).evaluateTo(filling.nextCell());
    // Counted only after evaluateTo has returned, so a cell whose evaluation throws is not taken
    // for a finished one.
    filling.filledOne();
  }
  new (&out) EvArrayCell_Cell(filling.done());
}

// ---- the array of numbers ----

template <class T>
EvCell* EvArrayCell_Optimized<T>::elementAt(EvCell& index) {
  EvArrayCellData_Optimized<T>* array = arrayData();
  if (array->count() == 0) throw EvException(22, -1);
  // The number is read before the slot is overwritten, so index may itself be the cell in that
  // slot, as when one Int array is indexed with an element of another.
  return reservedInt(tlsElementAtInt, array->elements()[array->wrap(index.asInt())]);
}

template <class T>
void EvArrayCell_Optimized<T>::getDataType(FENU_DataTypes::DataType& out) {
  out = FENU_DataTypes::SharedArrayType();
  // The element type is known even for an empty array, unlike in the array of cells.
  out->GetElementType() = FENU_DataTypes::IntDataType;
}

template <class T>
void EvArrayCell_Optimized<T>::copyTo(EvCell& out) {
  EvStagedCell::stage(*this, out);
}

template <class T>
int64_t EvArrayCell_Optimized<T>::compare(EvCell& other) {
  // The helper orders the cells against the numbers, so its result is negated: if the cells are
  // greater, this array is smaller.
  if (auto* cells = dynamic_cast<EvArrayCell_Cell*>(&other)) return -compareCellsWithInts(*cells->arrayData(), *arrayData());
  if (!this->sameClassAs(other)) return cellClassOrder(*this, other);
  EvArrayCellData_Optimized<T>* a = arrayData();
  EvArrayCellData_Optimized<T>* b = static_cast<EvArrayCell_Optimized&>(other).arrayData();
  if (a->count() != b->count()) return a->count() < b->count() ? -1 : 1;
  const T* x = a->elements();
  const T* y = b->elements();
  for (uint64_t i = 0; i < a->count(); ++i)
    if (x[i] != y[i]) return sign(x[i] > y[i], x[i] < y[i]);
  return 0;
}

template <class T>
void EvArrayCell_Optimized<T>::toText(kvu::kvuStdString& out, bool quoted) {
  arrayData()->text(out, quoted);
}

template <class T>
void EvArrayCell_Optimized<T>::toShortText(kvu::kvuStdString& out, bool quoted) {
  arrayData()->shortText(out, quoted);
}

template <class T>
void EvArrayCell_Optimized<T>::toSourceText(kvu::kvuStdString& out, uint16_t indent) {
  arrayData()->sourceText(out, indent);
}

template class EvArrayCell_Optimized<long long>;

}  // namespace FENU_Evaluator
