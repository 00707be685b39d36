#include "fenucore/evaluator/ListCells.h"

#include <string>

#include "fenucore/evaluator/FilledValues.h"
#include "fenucore/memory/StackSpace.h"
#include "fenucore/types/ShapeTypes.h"

namespace FENU_Evaluator {

namespace {

// The value cells from the cursor to the end into cells holding nothing:
// copies of values, values of expressions (by each element's flag). On a
// failure the cells written so far are released.
void copyFromCursor(EvListCursor c, EvCell* out) {
  std::size_t done = 0;
  try {
    for (; !c.atEnd(); c.next(), ++done) {
      EvCell* value = c.value();
      if (c.element->holdsValues())
        EvCell::rawCopy(out + done, *value)->afterCopy();
      else
        value->evaluateTo(out[done]);
    }
  } catch (...) {
    while (done > 0) out[--done].release();
    throw;
  }
}

// A new root of the values of the list from the cursor on (n elements).
EvArrayCellData_Cell* evaluatedArray(EvListCursor c, uint64_t n) {
  EvArrayFilling filling(EvArrayCellData_Cell::create(static_cast<int64_t>(n)));
  for (; !c.atEnd(); c.next()) {
    c.value()->evaluateTo(filling.nextCell());
    filling.filledOne();
  }
  return filling.done();
}

bool isEmptyList(EvListElement* first) { return first == nullptr || first->isEmpty(); }

// The first element of a list value; false when the cell is no list cell.
bool firstOfList(EvCell& cell, EvListElement*& first) {
  auto* list = dynamic_cast<EvListCell*>(&cell);
  if (list == nullptr) return false;
  first = list->first();
  return true;
}

int64_t compareLists(EvListElement* a, EvListElement* b) {
  // Against the empty list emptiness decides: a lazily fetched list (a
  // query result) compared with [] is not fetched to its end.
  const bool emptyA = isEmptyList(a), emptyB = isEmptyList(b);
  if (emptyA || emptyB) return emptyA == emptyB ? 0 : emptyA ? -1 : 1;
  const uint64_t la = a->length(), lb = b->length();
  if (la != lb) return la < lb ? -1 : 1;
  return ogm::withStackSpace([&]() -> int64_t {
    EvListCursor x = EvListCursor::begin(a), y = EvListCursor::begin(b);
    for (; !x.atEnd() && !y.atEnd(); x.next(), y.next())
      if (const int64_t order = x.value()->compare(*y.value()); order != 0) return order;
    return 0;
  });
}

// Reads other as a list: a list cell directly, another cell that says it
// is a list (a proxy, say) through its value. False for any other cell.
template <class Compare>
bool withOtherList(EvCell& other, Compare compare, int64_t& result) {
  EvListElement* first = nullptr;
  if (firstOfList(other, first)) {
    result = compare(first);
    return true;
  }
  if (!other.isList()) return false;
  EvCell* value = other.evaluateToNew();
  struct Drop {
    EvCell* cell;
    ~Drop() { EvCell::releaseAndFree(cell); }
  } drop{value};
  if (!firstOfList(*value, first)) return false;
  result = compare(first);
  return true;
}

}  // namespace

// ---- cursor ----

// An empty element (a segment at its array's end, which consistent lists
// never hold) begins at the end instead of past the array.
EvListCursor EvListCursor::begin(EvListElement* first) {
  return first == nullptr || first->isEmpty() ? EvListCursor{} : first->cursor();
}

EvCell* EvListCursor::value() const { return index < 0 ? element->valueCell() : element->valueCellAt(index); }

void EvListCursor::next() {
  if (element == nullptr) return;
  if (index < 0) {
    if (EvListElement* e = element->nextElement()) {
      element = e;
    } else if (element->length() > 1) {
      index = element->cursor().index + 1;
    } else {
      element = nullptr;
    }
    return;
  }
  if (static_cast<uint64_t>(++index) >= static_cast<EvArrayListElement*>(element)->array()->count()) *this = end();
}

void EvListCursor::advance(uint64_t n) {
  for (; n > 0 && element != nullptr; --n) {
    if (index >= 0) {
      const uint64_t count = static_cast<EvArrayListElement*>(element)->array()->count();
      if (n >= count - static_cast<uint64_t>(index))
        *this = end();
      else
        index += static_cast<int64_t>(n);
      return;
    }
    next();
  }
}

int64_t EvListCursor::distanceToEnd() const {
  if (element == nullptr) return 0;
  if (index >= 0) return index - static_cast<int64_t>(static_cast<EvArrayListElement*>(element)->array()->count());
  return -static_cast<int64_t>(element->length());
}

// ---- elements ----

void EvListElement::setRemainingLengths(EvListElement* first, uint64_t n) {
  if (n == 0)
    for (EvListElement* e = first; e != nullptr; e = e->next()) ++n;
  for (EvListElement* e = first; e != nullptr && n > 0; e = e->next(), --n)
    static_cast<EvSimpleListElement*>(e)->setRemainingLength(n);
}

void EvListElement::releaseTail(EvListElement* e) {
  EvListElement* q = e->tail();
  while (q != nullptr) {
    EvListElement* s = q->tail();
    if (!q->dropReference()) return;  // another list still shares the rest
    q->destroyWithoutTail();
    q = s;
  }
}

EvSimpleListElement::EvSimpleListElement(bool holdsValues, const EvCell& value, EvListElement* next)
    : EvSimpleListElement(holdsValues, value, next, next == nullptr ? 1 : 1 + next->length()) {}

EvSimpleListElement::EvSimpleListElement(bool holdsValues, const EvCell& value, EvListElement* next,
                                         uint64_t remainingLength) noexcept
    : EvListElement(holdsValues), next_(next), remainingLength_(remainingLength) {
  EvCell::rawCopy(value_, value);
  if (next != nullptr) next->addReference();
}

// Values may be lists again: their releases nest as deep as the values do
// (releaseSubCells bounds the stack). The chain itself goes iteratively.
EvSimpleListElement::~EvSimpleListElement() {
  if (next_ != nullptr) releaseTail(this);
  releaseSubCells(value(), 1);
}

void EvSimpleListElement::releaseToPool() { delete this; }

void EvSimpleListElement::copyElementsTo(EvCell* out) { copyFromCursor(cursor(), out); }

void EvSimpleListElement::destroyWithoutTail() {
  next_ = nullptr;
  delete this;
}

EvArrayListElement::EvArrayListElement(EvArrayCellData_Cell* array, uint32_t start, bool holdsValues) noexcept
    : EvListElement(holdsValues), array_(array), start_(start) {
  array->addReference();
}

EvArrayListElement* EvArrayListElement::create(EvArrayCellData_Cell* array, uint32_t start, bool holdsValues) {
  return new EvArrayListElement(array, start, holdsValues);
}

EvArrayListElement::~EvArrayListElement() {
  array_->releaseReference();
  if (tail_.load(std::memory_order_relaxed) != nullptr) releaseTail(this);
}

void EvArrayListElement::releaseToPool() { delete this; }

// The tail keeps this segment's flag, so that walking a segment of
// expressions never presents them as values.
EvListElement* EvArrayListElement::next() {
  if (EvArrayListElement* cached = tail_.load(std::memory_order_acquire)) return cached;
  if (uint64_t{start_} + 1 >= array_->count()) return nullptr;
  EvArrayListElement* made = create(array_, start_ + 1, holdsValues());
  made->addReference();
  EvArrayListElement* expected = nullptr;
  if (tail_.compare_exchange_strong(expected, made, std::memory_order_acq_rel, std::memory_order_acquire))
    return made;
  made->releaseReference();  // another thread published its tail first
  return expected;
}

void EvArrayListElement::copyElementsTo(EvCell* out) {
  EvCell* cells = array_->elements() + start_;
  const uint64_t n = length();
  if (holdsValues()) {
    copyCells(cells, out, n);
    return;
  }
  uint64_t done = 0;
  try {
    for (; done < n; ++done) cells[done].evaluateTo(out[done]);
  } catch (...) {
    while (done > 0) out[--done].release();
    throw;
  }
}

void EvArrayListElement::destroyWithoutTail() {
  tail_.store(nullptr, std::memory_order_relaxed);
  delete this;
}

// ---- list cells ----

void EvListCell::evaluate() {
  EvListElement* f = first();
  if (f == nullptr || f->holdsValues()) {
    EvValueCell::evaluate();
    return;
  }
  pushFilledValue([this](EvCell& cell) { evaluateElements(cell); });
}

void EvListCell::evaluateTo(EvCell& out) {
  EvListElement* f = first();
  if (f == nullptr || f->holdsValues())
    rawCopy(&out, *this)->afterCopy();
  else
    evaluateElements(out);
}

EvCell* EvListCell::evaluateToNew() {
  EvListElement* f = first();
  if (f == nullptr || f->holdsValues()) return EvValueCell::evaluateToNew();
  return newFilledValue([this](EvCell& cell) { evaluateElements(cell); });
}

EvCell* EvListCell::elementAt(EvCell& index) {
  EvListElement* f = first();
  if (f == nullptr) throw EvException(20, -1);
  if (!f->holdsValues()) {
    EvCell* value = evaluateToNew();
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
  int64_t n = index.asInt();
  // The length up to one past a non-negative index tells whether it lies
  // inside, without fetching the rest of a query result.
  const auto len = static_cast<int64_t>(n >= 0 ? f->lengthUpTo(static_cast<uint64_t>(n) + 1) : f->length());
  if (len == 0) throw EvException(20, -1);
  if (n < 0 || n >= len) {
    n %= len;
    if (n < 0) n += len;
  }
  if (f->isArraySegment()) {
    auto* segment = static_cast<EvArrayListElement*>(f);
    return segment->array()->cellAt(static_cast<int64_t>(segment->start()) + n);
  }
  // Along the links, and at once through an array segment on the way.
  EvListCursor c = f->cursor();
  c.advance(static_cast<uint64_t>(n));
  return c.value();
}

bool EvListCell::isList() { return true; }

void EvListCell::getDataType(FENU_DataTypes::DataType& out) {
  out = FENU_DataTypes::SharedListType();
  if (EvListElement* f = first())
    ogm::withStackSpace([&] { f->valueCell()->getDataType(out->GetElementType()); });
}

// Visits the values by cursor: lazily made parts come into being without a
// tail segment per array element.
void EvListCell::walkComponents() {
  EvListElement* f = first();
  if (f == nullptr) return;
  ogm::withStackSpace([f] {
    for (EvListCursor c = EvListCursor::begin(f); !c.atEnd(); c.next()) c.value()->walkComponents();
  });
}

void EvListCell::accept(AegVisitor& visitor) { visitor.VisitListCell(*this); }

int64_t EvListCell::compare(EvCell& other) {
  int64_t result = 0;
  EvListElement* mine = first();
  if (withOtherList(other, [mine](EvListElement* theirs) { return compareLists(mine, theirs); }, result))
    return result;
  return cellClassOrder(*this, other);
}

void EvListCell::toText(kvu::kvuStdString& out, bool quoted) {
  ogm::withStackSpace([&] {
    kvu::kvuStdString text("[");
    kvu::kvuStdString piece;
    bool firstOne = true;
    for (EvListCursor c = EvListCursor::begin(first()); !c.atEnd(); c.next(), firstOne = false) {
      if (!firstOne) text += ", ";
      c.value()->toText(piece, quoted);
      text += piece;
    }
    text += "]";
    out = std::move(text);
  });
}

void EvListCell::toShortText(kvu::kvuStdString& out, bool quoted) {
  ogm::withStackSpace([&] {
    kvu::kvuStdString text("[");
    kvu::kvuStdString piece;
    const uint64_t n = length();
    const bool cut = n > 10;
    EvListCursor c = EvListCursor::begin(first());
    for (uint64_t i = 0; i < (cut ? 5 : n); ++i, c.next()) {
      if (i > 0) text += ", ";
      c.value()->toShortText(piece, quoted);
      text += piece;
    }
    if (cut) {
      text += ", ...";
      c.advance(n - 2 - 5);
      for (; !c.atEnd(); c.next()) {
        text += ", ";
        c.value()->toShortText(piece, quoted);
        text += piece;
      }
    }
    text += "]";
    if (cut) text += (" (len=" + std::to_string(n) + ")").c_str();
    out = std::move(text);
  });
}

void EvListCell::toSourceText(kvu::kvuStdString& out, uint16_t indent) {
  ogm::withStackSpace([&] {
    kvu::kvuStdString text(indent == 0 ? "[" : "[ ");
    kvu::kvuStdString piece;
    bool firstOne = true;
    for (EvListCursor c = EvListCursor::begin(first()); !c.atEnd(); c.next(), firstOne = false) {
      if (!firstOne) text += indent == 0 ? "," : ", ";
      c.value()->toSourceText(piece, indent);
      text += piece;
    }
    text += indent == 0 ? "]" : " ]";
    out = std::move(text);
  });
}

EvCell* EvListCell::toArrayData() {
  EvListElement* f = first();
  EvArrayCellData_Cell* array;
  if (f == nullptr) {
    array = EvArrayCellData_Cell::create(0);
  } else if (f->isArraySegment()) {
    auto* segment = static_cast<EvArrayListElement*>(f);
    EvArrayCellData_Cell* own = segment->array();
    array = segment->start() == 0 ? own
                                  : EvArrayCellData_Cell::subArrayOfRoot(own, segment->start(), own->count());
  } else {
    array = evaluatedArray(EvListCursor::begin(f), f->length());
  }
  // A fresh array nobody holds yet goes back when the cell cannot be had.
  void* cell;
  try {
    cell = allocateCells<1>();
  } catch (...) {
    if (array->referenceCount() == 0) array->releaseToPool();
    throw;
  }
  return new (cell) EvArrayCell_Cell(array);
}

void EvListCell::evaluateElements(EvCell& out) {
  EvListElement* f = first();
  EvArrayCellData_Cell* array = evaluatedArray(EvListCursor::begin(f), f->length());
  EvArrayListElement* segment;
  try {
    segment = EvArrayListElement::create(array, 0);
  } catch (...) {
    array->releaseToPool();
    throw;
  }
  new (&out) EvListCell(segment);
}

// ---- nil ----

void EvNilCell::release() {}

void EvNilCell::afterCopy() {}

void EvNilCell::deferRelease() {}

int64_t EvNilCell::compare(EvCell& other) {
  int64_t result = 0;
  if (withOtherList(other, [](EvListElement* theirs) -> int64_t { return isEmptyList(theirs) ? 0 : -1; }, result))
    return result;
  return cellClassOrder(*this, other);
}

}  // namespace FENU_Evaluator
