/*
 * Tuples and records are cells whose payload points to a pool block of element cells, with a small
 * header in front of the first one. The static kinds are literals that own their array alone;
 * evaluating one fills a new dynamic cell, whose array is counted and shared by its copies. Both
 * kinds forward comparing, printing, reading and updating to the common helpers at the top. An
 * update leaves its source alone and builds a new dynamic cell with one element replaced, and the
 * updater cells at the end start such updates from expressions. Records find elements through a
 * shared table of names, which addRecordName copies before writing when others hold it.
 */
#include "fenucore/evaluator/TupleCells.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/FilledValues.h"
#include "fenucore/evaluator/RefCountedData.h"
#include "fenucore/memory/StackSpace.h"
#include "fenucore/util/Exception.h"

namespace FENU_Evaluator {

namespace {

// Offsets from the start of the block's prefix, as header() finds it. Which of them may be used
// depends on the prefix the array was made with: a static tuple has only the count.
constexpr std::size_t kCountOffset = 0, kReferencesOffset = 4, kNamesOffset = 8;
static_assert(sizeof(RecordNames) == 16, "the names pointer ends the 24-byte record header");
// The counter has just bytes 4 to 7; a larger one would run into the names pointer at 8.
static_assert(sizeof(std::atomic<int32_t>) == 4);

[[noreturn]] void tooManyElements() { throw kvu::Exception("Too many tuple or record elements!"); }

// Shared by the asInt to asString overrides of both tuple classes, which the record classes
// inherit. Being noreturn, it lets the overrides with a result type do without a return statement.
[[noreturn]] void notAValue() { throw EvException(15, 1); }

// The element index of name, or -1.
int64_t indexOfName(const utilRecordNames& names, const kvu::kvuStdString& name, uint16_t count) {
  auto found = names.find(name);
  // The upper bound matters because a table can hold more names than the array has elements:
  // setElement adds a name before it checks the index against count().
  if (found == names.end() || found->second < 0 || found->second >= count) return -1;
  return found->second;
}

void appendIndent(kvu::kvuStdString& text, uint16_t indent) { text += ("\n" + std::string(indent, ' ')).c_str(); }

bool isTuple(EvCell& cell) {
  return dynamic_cast<EvStaticTupleCell*>(&cell) != nullptr || dynamic_cast<EvDynamicTupleCell*>(&cell) != nullptr;
}

// The result points into the cell's own array header, so it is good only while that array lives.
const RecordNames* namesOfRecord(EvCell& cell) {
  if (auto* r = dynamic_cast<EvStaticRecordCell_v2*>(&cell)) return &r->recordNames();
  if (auto* r = dynamic_cast<EvDynamicRecordCell_v2*>(&cell)) return &r->recordNames();
  return nullptr;
}

// ---- the shared forms of tuples and records ----

int64_t compareTuples(EvUniversalClosureCell& a, EvCell& other) {
  if (!isTuple(other)) return cellClassOrder(a, other);
  auto& b = static_cast<EvUniversalClosureCell&>(other);
  // Length decides before any element is looked at, so a tuple of two sorts ahead of every tuple
  // of three.
  if (a.count() != b.count()) return a.count() < b.count() ? -1 : 1;
  // Elements can be tuples themselves, so the comparison recurses once per nesting level; hence
  // the run under withStackSpace, as in the text forms below.
  return ogm::withStackSpace([&]() -> int64_t {
    for (uint16_t i = 0; i < a.count(); ++i)
      if (const int64_t order = a.element(i).compare(b.element(i)); order != 0) return order;
    return 0;
  });
}

int64_t compareRecords(EvUniversalClosureCell& a, const RecordNames& aNames, EvCell& other) {
  const RecordNames* bNames = namesOfRecord(other);
  if (bNames == nullptr) return cellClassOrder(a, other);
  auto& b = static_cast<EvUniversalClosureCell&>(other);
  if (aNames->size() != (*bNames)->size()) return aNames->size() < (*bNames)->size() ? -1 : 1;
  return ogm::withStackSpace([&]() -> int64_t {
    // Both tables are walked in step in name order, so fields pair up whatever their indices: a
    // field at index 0 here may meet one at index 3 there. Equal table sizes, checked above, let
    // the single end test serve both iterators.
    for (auto i = aNames->begin(), j = (*bNames)->begin(); i != aNames->end(); ++i, ++j) {
      if (i->second < 0 || j->second < 0 || i->second >= a.count() || j->second >= b.count()) continue;
      if (const int64_t order = a.element(i->second).compare(b.element(j->second)); order != 0) return order;
    }
    return 0;
  });
}

// The text is built apart and moved to out at the end, so an exception from an element leaves the
// caller's string as it was. Elements x and y give "{# x, y #}"; no elements give "{#  #}" with
// two spaces.
void tupleText(EvUniversalClosureCell& t, kvu::kvuStdString& out, bool quoted, bool preview) {
  ogm::withStackSpace([&] {
    kvu::kvuStdString text("{# ");
    kvu::kvuStdString piece;
    for (uint16_t i = 0; i < t.count(); ++i) {
      if (i > 0) text += ", ";
      if (preview)
        t.element(i).toShortText(piece, quoted);
      else
        t.element(i).toText(piece, quoted);
      text += piece;
    }
    text += " #}";
    out = std::move(text);
  });
}

void tupleSourceText(EvUniversalClosureCell& t, kvu::kvuStdString& out, uint16_t indent) {
  ogm::withStackSpace([&] {
    // Indent 0 selects the form without line breaks and is passed on as 0, so nested elements stay
    // compact too. Otherwise each level goes 3 deeper: with indent 1 the elements stand on their
    // own lines after 4 spaces and the closing bracket after 1.
    const auto child = static_cast<uint16_t>(indent == 0 ? 0 : indent + 3);
    kvu::kvuStdString text("[");
    kvu::kvuStdString piece;
    for (uint16_t i = 0; i < t.count(); ++i) {
      if (i > 0) text += ",";
      if (indent != 0) appendIndent(text, child);
      t.element(i).toSourceText(piece, child);
      text += piece;
    }
    if (indent != 0) appendIndent(text, indent);
    text += "]";
    out = std::move(text);
  });
}

// Fields come in the table's name order, not in index order. The first flag drops only once a
// field has been handed out, so names passed over at the start cause no stray separator.
template <class Each>
void forEachField(EvUniversalClosureCell& r, const RecordNames& names, Each each) {
  bool first = true;
  for (const auto& [name, index] : *names)
    if (index >= 0 && index < r.count()) {
      each(name, r.element(static_cast<std::size_t>(index)), first);
      first = false;
    }
}

void recordText(EvUniversalClosureCell& r, const RecordNames& names, kvu::kvuStdString& out, bool quoted,
                bool preview) {
  ogm::withStackSpace([&] {
    kvu::kvuStdString text("{ ");
    kvu::kvuStdString piece;
    forEachField(r, names, [&](const kvu::kvuStdString& name, EvCell& element, bool first) {
      if (!first) text += ", ";
      text += name;
      text += ": ";
      if (preview)
        element.toShortText(piece, quoted);
      else
        element.toText(piece, quoted);
      text += piece;
    });
    text += " }";
    out = std::move(text);
  });
}

void recordSourceText(EvUniversalClosureCell& r, const RecordNames& names, kvu::kvuStdString& out, uint16_t indent) {
  ogm::withStackSpace([&] {
    const auto child = static_cast<uint16_t>(indent == 0 ? 0 : indent + 3);
    kvu::kvuStdString text("{");
    kvu::kvuStdString piece;
    forEachField(r, names, [&](const kvu::kvuStdString& name, EvCell& element, bool first) {
      if (!first) text += ",";
      if (indent != 0) appendIndent(text, child);
      text += "'";
      // Source text quotes and encodes the name, whereas recordText writes it bare.
      text += name.encodeLiteral();
      text += indent != 0 ? "': " : "':";
      element.toSourceText(piece, child);
      text += piece;
    });
    if (indent != 0) appendIndent(text, indent);
    text += "}";
    out = std::move(text);
  });
}

// The values of the source's elements into the new cell's empty elements;
// on a failure the new cell's array is given up and the exception passes.
void evaluateElementsInto(EvUniversalClosureCell& source, EvUniversalClosureCell& copy) {
  try {
    for (uint16_t i = 0; i < source.count(); ++i) source.element(i).evaluateToValue(copy.element(i));
  } catch (...) {
    // Elements not reached yet are still the empty cells makeArray placed, so the release can go
    // over the whole array. Only the array goes here; the memory of the copy cell itself stays
    // with the caller.
    copy.release();
    throw;
  }
}

// Moves the 16-byte pool cell's bytes into the element; the cell goes back.
void moveInto(EvCell& element, EvCell* poolCell) { EvCell::moveTo(poolCell, element); }

// Fills copy (empty elements) from source with element `match` replaced by
// what replace gives; newValue is released when the fill fails before
// replace took it.
template <class Replace>
void fillUpdated(EvUniversalClosureCell& source, EvUniversalClosureCell& copy, int64_t match, EvCell* newValue,
                 Replace replace) {
  bool taken = false;
  try {
    for (uint16_t i = 0; i < source.count(); ++i) {
      if (i == match) {
        // Set before the call because replace takes over newValue even when it throws: a nested
        // update releases it itself. With match 1 of 3 elements, a failure at element 0 releases
        // newValue below, while a failure at element 2 finds it already inside copy, where
        // copy.release() ends it.
        taken = true;
        replace(copy.element(i));
      } else {
        source.element(i).evaluateToValue(copy.element(i));
      }
    }
  } catch (...) {
    copy.release();
    if (!taken) EvCell::releaseAndFree(newValue);
    throw;
  }
}

// A new dynamic tuple of source's count with element path[0] - 1 replaced.
EvCell* tupleUpdate(EvUniversalClosureCell& source, const int32_t* path, uint32_t length, EvCell* newValue) {
  // Steps count from 1, so in a tuple of 3 the valid ones are 1 to 3, for elements 0 to 2. This
  // function owns newValue from the call on, so each way out by exception has to release it.
  if (length == 0 || path[0] < 1 || path[0] > source.count()) {
    EvCell::releaseAndFree(newValue);
    throw EvException(18, 3);
  }
  EvCell* copy;
  void* cell = nullptr;
  try {
    cell = allocateThreadCell();
    copy = new (cell) EvDynamicTupleCell(source.count());
  } catch (...) {
    // A non-null cell means the constructor failed after the allocation; then only raw memory goes
    // back, as no object came to life in it.
    if (cell != nullptr) freeThreadCell(cell);
    EvCell::releaseAndFree(newValue);
    throw;
  }
  try {
    // With path {2, 1} the copy gets element 1 from a nested call with path {1}, which in turn
    // replaces element 0 of that inner tuple. The other elements at each level are evaluated from
    // the source.
    fillUpdated(source, static_cast<EvUniversalClosureCell&>(*copy), path[0] - 1, newValue, [&](EvCell& element) {
      if (length == 1)
        moveInto(element, newValue);
      else
        moveInto(element, ogm::withStackSpace([&] {
                   return source.element(path[0] - 1).withTupleElement(path + 1, length - 1, newValue);
                 }));
    });
  } catch (...) {
    // fillUpdated has already released the array and dealt with newValue, so just the cell's
    // memory is left to return.
    freeThreadCell(copy);
    throw;
  }
  return copy;
}

EvCell* recordUpdate(EvUniversalClosureCell& source, const RecordNames& names, const kvu::kvuStdString* path,
                     uint32_t length, EvCell* newValue) {
  // The length is tested first because path[0] may not be read from an empty path. A name that is
  // not found is refused below, so an update can replace a field but cannot add one.
  const int64_t match = length == 0 ? -1 : indexOfName(*names, path[0], source.count());
  if (match < 0) {
    EvCell::releaseAndFree(newValue);
    throw EvException(18, 3, length == 0 ? "" : path[0].c_str());
  }
  EvCell* copy;
  void* cell = nullptr;
  try {
    cell = allocateThreadCell();
    // The copy has the source's count and shares its table, so match is the right index in both
    // arrays.
    copy = new (cell) EvDynamicRecordCell_v2(source.count(), names);
  } catch (...) {
    if (cell != nullptr) freeThreadCell(cell);
    EvCell::releaseAndFree(newValue);
    throw;
  }
  try {
    fillUpdated(source, static_cast<EvUniversalClosureCell&>(*copy), match, newValue, [&](EvCell& element) {
      if (length == 1)
        moveInto(element, newValue);
      else
        moveInto(element, ogm::withStackSpace([&] {
                   return source.element(static_cast<std::size_t>(match)).withRecordElement(path + 1, length - 1,
                                                                                             newValue);
                 }));
    });
  } catch (...) {
    freeThreadCell(copy);
    throw;
  }
  return copy;
}

void pushElementOf(EvUniversalClosureCell& r, const RecordNames& names, const kvu::kvuStdString& name) {
  const int64_t i = indexOfName(*names, name, r.count());
  if (i < 0) throw EvException(18, 1, name.c_str());
  r.element(static_cast<std::size_t>(i)).evaluate();
}

// The path is read from its back: the last name is looked up in this record and the names before
// it go on to the element. For {"c", "b", "a"} this takes a, passes {"c", "b"} on, and a record
// there takes b and asks its element for c. Update paths run the other way, outermost step first.
void pushElementByPathOf(EvUniversalClosureCell& r, const RecordNames& names,
                         const std::vector<kvu::kvuStdString>& path) {
  if (path.empty()) throw EvException(18, 2, "");
  std::vector<kvu::kvuStdString> rest(path.begin(), path.end() - 1);
  const kvu::kvuStdString& name = path.back();
  const int64_t i = indexOfName(*names, name, r.count());
  if (i < 0) throw EvException(18, 2, name.c_str());
  EvCell& element = r.element(static_cast<std::size_t>(i));
  ogm::withStackSpace([&] {
    if (rest.size() == 1)
      element.pushRecordElement(rest[0]);
    else if (rest.empty())
      element.evaluate();
    else
      element.pushRecordElementByPath(rest);
  });
}

}  // namespace

// ---- the element array ----

uint16_t EvUniversalClosureCell::count() const noexcept {
  uint16_t n;
  // Copying the bytes makes no demand on alignment or on a uint16_t object living in the header.
  std::memcpy(&n, header() + kCountOffset, sizeof n);
  return n;
}

std::byte* EvUniversalClosureCell::header() const noexcept {
  // The distance back to the header is asked of the pool, not kept in the cell, so the same code
  // serves prefixes of 2, 8 and 24 bytes.
  auto* at = payloadPointer<std::byte>();
  return at - ogm::UniversalHeapMemoryPoolBase::backOffset(at);
}

std::atomic<int32_t>& EvUniversalClosureCell::references() const noexcept {
  // Valid only for arrays made with a prefix of at least kCountedPrefix. Behind a 2-byte prefix,
  // offset 4 would fall among the elements.
  return *std::launder(reinterpret_cast<std::atomic<int32_t>*>(header() + kReferencesOffset));
}

RecordNames& EvUniversalClosureCell::names() const noexcept {
  // Valid only for arrays made with kRecordPrefix, where makeArray built a RecordNames object at
  // this place.
  return *std::launder(reinterpret_cast<RecordNames*>(header() + kNamesOffset));
}

void EvUniversalClosureCell::makeArray(std::size_t count, unsigned short prefix, const RecordNames* names) {
  if (count > kMaxTupleElements) tooManyElements();
  auto* cells = static_cast<EvCell*>(allocateThreadBlock(count * sizeof(EvCell), prefix));
  // Every element is a proper empty cell before anyone fills it, which is what lets a half-filled
  // array be released like a full one.
  for (std::size_t i = 0; i < count; ++i) new (cells + i) EvCell();
  // Must come before header(), which works back from the payload pointer.
  setPayloadPointer(cells);
  std::byte* h = header();
  const auto n = static_cast<uint16_t>(count);
  std::memcpy(h + kCountOffset, &n, sizeof n);
  // Static records have the 24-byte prefix and so get a counter too, though their release() does
  // not consult it.
  if (prefix >= kCountedPrefix) new (h + kReferencesOffset) std::atomic<int32_t>(1);
  // Copying the shared pointer shares the table; no names are copied.
  if (prefix >= kRecordPrefix) new (h + kNamesOffset) RecordNames(names != nullptr ? *names : RecordNames());
}

void EvUniversalClosureCell::freeArray(bool record) noexcept {
  EvCell* cells = elements();
  // The names pointer lives in the block's prefix, so it has to be destroyed before the block goes
  // back. The record flag must match the prefix the array was made with.
  if (record) names().~RecordNames();
  releaseSubCells(cells, count());
  releaseThreadBlock(cells);
}

int32_t EvUniversalClosureCell::compareIdentity(EvCell& other) {
  if (!sameClassAs(other)) return cellClassOrder(*this, other) < 0 ? -1 : 1;
  // Identity means the same array: two copies of one dynamic tuple compare as 0, while two tuples
  // with equal elements in separate arrays do not.
  const auto a = payload(), b = other.payload();
  return a < b ? -1 : (a > b ? 1 : 0);
}

void EvUniversalClosureCell::destroy(bool freeObject) {
  release();
  if (freeObject) delete this;
}

void EvUniversalClosureCell::release() { freeArray(false); }

void EvUniversalClosureCell::walkComponents() {
  ogm::withStackSpace([this] {
    for (uint16_t i = 0; i < count(); ++i) element(i).walkComponents();
  });
}

void EvUniversalClosureCell::accept(AegVisitor& visitor) { visitor.VisitUniversalClosureCell(*this); }

// A copy of the bytes would leave two cells that each take themselves for the sole owner of the
// array, and both would free it.
void EvUniversalClosureCell::afterCopy() { throw std::runtime_error("Not sure if we should ever be here..."); }

int32_t EvUniversalClosureCell::argumentCount() { return count(); }

// The holder that brings the count to 0 ends the array: no other holder
// can still read it then.
void EvUniversalClosureWithRefCountCell::release() {
  // fetch_sub gives the count before the decrement: with two holders the first release sees 2 and
  // leaves the array, the second sees 1 and frees it. The acquire and release ordering makes the
  // other holders' earlier accesses complete before the array ends.
  if (references().fetch_sub(1, std::memory_order_acq_rel) == 1) freeArray(isRecord());
}

void EvUniversalClosureWithRefCountCell::destroy(bool freeObject) {
  release();
  if (freeObject) delete this;
}

void EvUniversalClosureWithRefCountCell::accept(AegVisitor& visitor) {
  visitor.VisitUniversalClosureWithRefCountCell(*this);
}

// Relaxed order is enough, since the copy is made from a holder that still keeps the count above
// 0.
void EvUniversalClosureWithRefCountCell::afterCopy() { references().fetch_add(1, std::memory_order_relaxed); }

// ---- static tuples ----

EvStaticTupleCell::EvStaticTupleCell(uint16_t count) { makeArray(count, kStaticTuplePrefix); }

void EvStaticTupleCell::evaluate() {
  pushFilledValue([this](EvCell& out) { evaluateTo(out); });
}

void EvStaticTupleCell::evaluateTo(EvCell& out) {
  // The new cell is built straight over out, so out must hold nothing that still needs a release.
  auto* copy = new (&out) EvDynamicTupleCell(count());
  ogm::withStackSpace([&] { evaluateElementsInto(*this, *copy); });
}

EvCell* EvStaticTupleCell::evaluateToNew() {
  return newFilledValue([this](EvCell& out) { evaluateTo(out); });
}

int64_t EvStaticTupleCell::asInt() { notAValue(); }
double EvStaticTupleCell::asFloat() { notAValue(); }
bool EvStaticTupleCell::asBool() { notAValue(); }
kvu::DateTime EvStaticTupleCell::asDateTime() { notAValue(); }
void EvStaticTupleCell::asString(kvu::kvuStdString&) { notAValue(); }

EvCell* EvStaticTupleCell::withTupleElement(const int32_t* path, uint32_t length, EvCell* newValue) {
  return tupleUpdate(*this, path, length, newValue);
}

void EvStaticTupleCell::accept(AegVisitor& visitor) { visitor.VisitStaticTupleCell(*this); }

int64_t EvStaticTupleCell::compare(EvCell& other) { return compareTuples(*this, other); }

void EvStaticTupleCell::toText(kvu::kvuStdString& out, bool quoted) { tupleText(*this, out, quoted, false); }

void EvStaticTupleCell::toShortText(kvu::kvuStdString& out, bool quoted) { tupleText(*this, out, quoted, true); }

void EvStaticTupleCell::toSourceText(kvu::kvuStdString& out, uint16_t indent) { tupleSourceText(*this, out, indent); }

// ---- static records ----

EvStaticRecordCell_v2::EvStaticRecordCell_v2(uint16_t count) : EvStaticTupleCell(RecordArray{}) {
  // The RecordArray tag skipped the tuple constructor's own makeArray, so the array is made once,
  // with the record prefix. When this local pointer goes, the header is the table's one holder,
  // and the first names can be added without copying it.
  const RecordNames empty = std::make_shared<utilRecordNames>();
  makeArray(count, kRecordPrefix, &empty);
}

void EvStaticRecordCell_v2::setElement(const kvu::kvuStdString& name, EvCell* cell) {
  // A reference to the pointer in the header, not a copy: when addRecordName swaps in a private
  // table, this record sees it, while records already evaluated keep the old one.
  RecordNames& table = names();
  auto found = table->find(name);
  int64_t index = found == table->end() ? -1 : found->second;
  if (index < 0) index = addRecordName(table, name);
  // With a count of 2, a third new name gets index 2 and is refused here. The cell was handed over
  // by the caller, so it is released before the throw.
  if (index >= count()) {
    EvCell::releaseAndFree(cell);
    tooManyElements();
  }
  moveInto(element(static_cast<std::size_t>(index)), cell);
}

// The position plays no part; the name alone picks the element.
void EvStaticRecordCell_v2::setElementFrom(const kvu::kvuStdString& name, uint32_t, EvCell* cell) {
  setElement(name, cell);
}

void EvStaticRecordCell_v2::evaluate() {
  pushFilledValue([this](EvCell& out) {
    // The value joins the literal's table, so a name added to the literal while the value lives
    // makes addRecordName copy the table first.
    auto* copy = new (&out) EvDynamicRecordCell_v2(count(), names());
    ogm::withStackSpace([&] { evaluateElementsInto(*this, *copy); });
  });
}

// Through the stack, as evaluate: the value moves out of its top.
void EvStaticRecordCell_v2::evaluateTo(EvCell& out) {
  evaluate();
  currentEvaluationState().popMovedTo(out);
}

EvCell* EvStaticRecordCell_v2::evaluateToNew() {
  return newFilledValue([this](EvCell& out) { evaluateTo(out); });
}

void EvStaticRecordCell_v2::pushRecordElement(const kvu::kvuStdString& name) { pushElementOf(*this, names(), name); }

void EvStaticRecordCell_v2::pushRecordElementByPath(const std::vector<kvu::kvuStdString>& path) {
  pushElementByPathOf(*this, names(), path);
}

EvCell* EvStaticRecordCell_v2::withRecordElement(const kvu::kvuStdString* path, uint32_t length, EvCell* newValue) {
  return recordUpdate(*this, names(), path, length, newValue);
}

void EvStaticRecordCell_v2::destroy(bool freeObject) {
  release();
  if (freeObject) delete this;
}

// Differs from the tuple form by the flag that has the names pointer destroyed. A literal has a
// single owner, so no count is taken down.
void EvStaticRecordCell_v2::release() { freeArray(true); }

void EvStaticRecordCell_v2::accept(AegVisitor& visitor) { visitor.VisitStaticRecordCell(*this); }

int64_t EvStaticRecordCell_v2::compare(EvCell& other) { return compareRecords(*this, names(), other); }

void EvStaticRecordCell_v2::toText(kvu::kvuStdString& out, bool quoted) {
  recordText(*this, names(), out, quoted, false);
}

void EvStaticRecordCell_v2::toShortText(kvu::kvuStdString& out, bool quoted) {
  recordText(*this, names(), out, quoted, true);
}

void EvStaticRecordCell_v2::toSourceText(kvu::kvuStdString& out, uint16_t indent) {
  recordSourceText(*this, names(), out, indent);
}

// ---- dynamic tuples ----

EvDynamicTupleCell::EvDynamicTupleCell(uint16_t count) { makeArray(count, kCountedPrefix); }

void EvDynamicTupleCell::evaluate() {
  pushFilledValue([this](EvCell& out) { evaluateTo(out); });
}

// A value evaluates to itself: the cell's bytes are copied and afterCopy counts the new holder, so
// the cost does not grow with the elements. Without that count the first release would free the
// array under the other cell.
void EvDynamicTupleCell::evaluateTo(EvCell& out) { rawCopy(&out, *this)->afterCopy(); }

EvCell* EvDynamicTupleCell::evaluateToNew() {
  return newFilledValue([this](EvCell& out) { evaluateTo(out); });
}

int64_t EvDynamicTupleCell::asInt() { notAValue(); }
double EvDynamicTupleCell::asFloat() { notAValue(); }
bool EvDynamicTupleCell::asBool() { notAValue(); }
kvu::DateTime EvDynamicTupleCell::asDateTime() { notAValue(); }
void EvDynamicTupleCell::asString(kvu::kvuStdString&) { notAValue(); }

EvCell* EvDynamicTupleCell::withTupleElement(const int32_t* path, uint32_t length, EvCell* newValue) {
  return tupleUpdate(*this, path, length, newValue);
}

void EvDynamicTupleCell::accept(AegVisitor& visitor) { visitor.VisitDynamicTupleCell(*this); }

int64_t EvDynamicTupleCell::compare(EvCell& other) { return compareTuples(*this, other); }

void EvDynamicTupleCell::toText(kvu::kvuStdString& out, bool quoted) { tupleText(*this, out, quoted, false); }

void EvDynamicTupleCell::toShortText(kvu::kvuStdString& out, bool quoted) { tupleText(*this, out, quoted, true); }

void EvDynamicTupleCell::toSourceText(kvu::kvuStdString& out, uint16_t indent) { tupleSourceText(*this, out, indent); }

// ---- dynamic records ----

EvDynamicRecordCell_v2::EvDynamicRecordCell_v2(uint16_t count, const RecordNames& names)
    : EvDynamicTupleCell(RecordArray{}) {
  // Made here with the record prefix, as the tag constructor made no array. isRecord() later tells
  // the shared release() that there are names to destroy.
  makeArray(count, kRecordPrefix, &names);
}

void EvDynamicRecordCell_v2::pushRecordElement(const kvu::kvuStdString& name) { pushElementOf(*this, names(), name); }

void EvDynamicRecordCell_v2::pushRecordElementByPath(const std::vector<kvu::kvuStdString>& path) {
  pushElementByPathOf(*this, names(), path);
}

bool EvDynamicRecordCell_v2::hasRecordElement(const kvu::kvuStdString& name) {
  return indexOfName(*names(), name, count()) >= 0;
}

EvCell* EvDynamicRecordCell_v2::withRecordElement(const kvu::kvuStdString* path, uint32_t length, EvCell* newValue) {
  return recordUpdate(*this, names(), path, length, newValue);
}

void EvDynamicRecordCell_v2::accept(AegVisitor& visitor) { visitor.VisitDynamicRecordCell(*this); }

int64_t EvDynamicRecordCell_v2::compare(EvCell& other) { return compareRecords(*this, names(), other); }

void EvDynamicRecordCell_v2::toText(kvu::kvuStdString& out, bool quoted) {
  recordText(*this, names(), out, quoted, false);
}

void EvDynamicRecordCell_v2::toShortText(kvu::kvuStdString& out, bool quoted) {
  recordText(*this, names(), out, quoted, true);
}

void EvDynamicRecordCell_v2::toSourceText(kvu::kvuStdString& out, uint16_t indent) {
  recordSourceText(*this, names(), out, indent);
}

// ---- names tables ----

RecordNames makeRecordNames(const std::vector<kvu::kvuStdString>& names) {
  auto table = std::make_shared<utilRecordNames>();
  for (const kvu::kvuStdString& name : names) {
    // Skipping repeats keeps the indices dense, because the table's size is the next index: "a",
    // "b", "a", "c" gives a 0, b 1 and c 2.
    if (table->count(name) != 0) continue;
    // At most 32768 names means a highest index of 32767, the largest an int16_t holds.
    if (table->size() >= kMaxRecordNames) tooManyElements();
    table->emplace(name, static_cast<int16_t>(table->size()));
  }
  return table;
}

int16_t addRecordName(RecordNames& names, const kvu::kvuStdString& name) {
  if (auto found = names->find(name); found != names->end() && found->second >= 0) return found->second;
  if (names->size() >= kMaxRecordNames) tooManyElements();
  // Other holders must not see the new name, so a shared table is replaced by a private copy
  // through the caller's pointer before the write.
  if (names.use_count() > 1) names = std::make_shared<utilRecordNames>(*names);
  const auto index = static_cast<int16_t>(names->size());
  // The name may already stand there with a negative index, which emplace would leave in place.
  names->insert_or_assign(name, index);
  return index;
}

void makeRecord(EvCell& out, const RecordNames& names) {
  // Keeps the cast below exact; 65536 names would otherwise turn into a count of 0.
  if (names->size() > kMaxTupleElements) tooManyElements();
  new (&out) EvDynamicRecordCell_v2(static_cast<uint16_t>(names->size()), names);
}

EvCell* newStaticTupleCell(uint16_t count) {
  void* cell = allocateThreadCell();
  try {
    return new (cell) EvStaticTupleCell(count);
  } catch (...) {
    // The constructor did not finish, so there is no cell to destroy, only memory to hand back.
    // The other factories with this shape follow the same rule.
    freeThreadCell(cell);
    throw;
  }
}

EvCell* newStaticRecordCell(uint16_t count) {
  void* cell = allocateThreadCell();
  try {
    return new (cell) EvStaticRecordCell_v2(count);
  } catch (...) {
    freeThreadCell(cell);
    throw;
  }
}

EvCell* newDynamicRecordCell(const std::vector<kvu::kvuStdString>& names) {
  // Built first, so a refusal for too many names comes before any cell is taken.
  RecordNames table = makeRecordNames(names);
  return newFilledValue([&](EvCell& out) { makeRecord(out, table); });
}

// ---- the update selectors ----

namespace {

// The extra bytes hold a bare pointer to a heap vector, and the reference lets callers set it as
// well as read it. Path must be the type the updater stored, as nothing here checks it.
template <class Path>
Path*& pathSlot(std::byte* extra) noexcept {
  return *std::launder(reinterpret_cast<Path**>(extra));
}

// The updater's value: the new value's expression evaluated, then the
// target's copy with it in place (the call owns the new value).
template <class Step, class Update>
EvCell* updatedValue(EvOperatorCell<2, 8>& updater, Update update) {
  const std::vector<Step>& steps = *pathSlot<std::vector<Step>>(updater.extraData());
  // Evaluated before the target is touched, so a failure here leaves nothing to undo. From the
  // next call on the value belongs to the update, which releases it if it fails, as tupleUpdate
  // and recordUpdate do.
  EvCell* newValue = updater.subCell(1).evaluateToNew();
  return update(updater.subCell(0), steps.data(), static_cast<uint32_t>(steps.size()), newValue);
}

void pushNewValue(EvCell* value) {
  try {
    // Once moved, the contents belong to the stack and just the cell's memory is returned below.
    // If the push fails the value still owns its contents, so both are given up.
    currentEvaluationState().pushMoved(*value);
  } catch (...) {
    EvCell::releaseAndFree(value);
    throw;
  }
  freeThreadCell(value);
}

// A new path for a copy; the old one stays with the original.
template <class Step>
std::vector<Step>* copiedPath(EvOperatorCell<2, 8>& updater) {
  return new std::vector<Step>(*pathSlot<std::vector<Step>>(updater.extraData()));
}

}  // namespace

EvTupleAttributeUpdater::EvTupleAttributeUpdater(std::vector<int32_t> path) {
  try {
    pathSlot<std::vector<int32_t>>(extraData()) = new std::vector<int32_t>(std::move(path));
  } catch (...) {
    // No destructor runs for an object whose constructor throws, so the closure the base already
    // set up is given up by hand.
    destroyClosure();
    throw;
  }
}

const std::vector<int32_t>& EvTupleAttributeUpdater::path() const noexcept {
  return *pathSlot<std::vector<int32_t>>(extraData());
}

void EvTupleAttributeUpdater::evaluate() { pushNewValue(evaluateToNew()); }

void EvTupleAttributeUpdater::evaluateTo(EvCell& out) { moveTo(evaluateToNew(), out); }

// The other two evaluation forms start from this result: evaluate() pushes it and evaluateTo()
// moves it into the given cell.
EvCell* EvTupleAttributeUpdater::evaluateToNew() {
  return updatedValue<int32_t>(*this, [](EvCell& target, const int32_t* path, uint32_t length, EvCell* value) {
    return target.withTupleElement(path, length, value);
  });
}

void EvTupleAttributeUpdater::destroy(bool freeObject) {
  release();
  if (freeObject) delete this;
}

void EvTupleAttributeUpdater::release() {
  // Without sub-cells there is no closure and so no path to read. Otherwise the path is deleted
  // first, while the extra bytes that point to it are still there.
  if (subCells() == nullptr) return;
  delete pathSlot<std::vector<int32_t>>(extraData());
  destroyClosure();
}

void EvTupleAttributeUpdater::accept(AegVisitor& visitor) { visitor.VisitTupleAttributeUpdater(*this); }

void EvTupleAttributeUpdater::afterCopy() {
  // At this point the cell is a bytewise copy whose slot still leads to the original's path. The
  // vector is cloned first, the base then copies the closure, and only after that is the slot set;
  // setting it earlier would overwrite the original's pointer. If the base throws, just the clone
  // is deleted.
  std::vector<int32_t>* copy = copiedPath<int32_t>(*this);
  try {
    EvOperatorCell::afterCopy();
  } catch (...) {
    delete copy;
    throw;
  }
  pathSlot<std::vector<int32_t>>(extraData()) = copy;
}

EvRecordAttributeUpdater_v2::EvRecordAttributeUpdater_v2(std::vector<kvu::kvuStdString> path) {
  try {
    pathSlot<std::vector<kvu::kvuStdString>>(extraData()) = new std::vector<kvu::kvuStdString>(std::move(path));
  } catch (...) {
    destroyClosure();
    throw;
  }
}

const std::vector<kvu::kvuStdString>& EvRecordAttributeUpdater_v2::path() const noexcept {
  return *pathSlot<std::vector<kvu::kvuStdString>>(extraData());
}

void EvRecordAttributeUpdater_v2::evaluate() { pushNewValue(evaluateToNew()); }

void EvRecordAttributeUpdater_v2::evaluateTo(EvCell& out) { moveTo(evaluateToNew(), out); }

// With steps {"a", "b"} the result is a copy of the target whose field a is itself a copy with b
// replaced.
EvCell* EvRecordAttributeUpdater_v2::evaluateToNew() {
  return updatedValue<kvu::kvuStdString>(
      *this, [](EvCell& target, const kvu::kvuStdString* path, uint32_t length, EvCell* value) {
        return target.withRecordElement(path, length, value);
      });
}

void EvRecordAttributeUpdater_v2::destroy(bool freeObject) {
  release();
  if (freeObject) delete this;
}

// Keeps the same order as the tuple updater: the path first, then the closure that holds its
// pointer.
void EvRecordAttributeUpdater_v2::release() {
  if (subCells() == nullptr) return;
  delete pathSlot<std::vector<kvu::kvuStdString>>(extraData());
  destroyClosure();
}

void EvRecordAttributeUpdater_v2::accept(AegVisitor& visitor) { visitor.VisitRecordAttributeUpdater(*this); }

void EvRecordAttributeUpdater_v2::afterCopy() {
  std::vector<kvu::kvuStdString>* copy = copiedPath<kvu::kvuStdString>(*this);
  try {
    EvOperatorCell::afterCopy();
  } catch (...) {
    delete copy;
    throw;
  }
  // Safe to write only now that the base has given this cell its own closure; until then the slot
  // is the original's.
  pathSlot<std::vector<kvu::kvuStdString>>(extraData()) = copy;
}

EvCell* newTupleAttributeUpdaterCell(const std::vector<int32_t>& path) {
  void* cell = allocateThreadCell();
  try {
    // The by-value parameter takes a copy, which is then moved to the heap, so the caller's vector
    // is left unchanged.
    return new (cell) EvTupleAttributeUpdater(path);
  } catch (...) {
    freeThreadCell(cell);
    throw;
  }
}

// The names must run from the outermost field inwards, the reverse of what pushRecordElementByPath
// takes.
EvCell* newRecordAttributeUpdaterCell(const std::vector<kvu::kvuStdString>& path) {
  void* cell = allocateThreadCell();
  try {
    return new (cell) EvRecordAttributeUpdater_v2(path);
  } catch (...) {
    freeThreadCell(cell);
    throw;
  }
}

}  // namespace FENU_Evaluator
