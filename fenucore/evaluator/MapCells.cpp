/*
 * Keeps a map as two parallel arrays of key and value cells, and provides lookup, derived maps,
 * comparison and text output over them. The cells hold a reference on shared data and pass lookups
 * to it; the data scans a small key array and searches a sorted index for a large one. joinedWith,
 * without and updatedWith leave their source alone and fill new arrays through EntryCopy, which
 * gives them back if a step throws. Those three match keys by text, whereas lookup matches them as
 * cells. Apart from reference counts, only index_ is written after construction, and it is
 * published atomically so that concurrent lookups need no lock.
 */
#include "fenucore/evaluator/MapCells.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/interpreter/VariableSet.h"
#include "fenucore/memory/StackSpace.h"
#include "fenucore/types/TypeTextParser.h"

namespace FENU_Evaluator {

namespace {

// Marks data whose keys are not all of one indexable kind.
constexpr uint32_t kNotIndexable[1] = {0};

// Lets the constructor take null for an empty array, so that keys_ and values_ can be dereferenced
// without a check.
EvArrayCellData_Cell* orEmpty(EvArrayCellData_Cell* array) {
  return array != nullptr ? array : EvArrayCellData_Cell::create(0);
}

// Keys of different classes count as the same key here when their texts agree.
kvu::kvuStdString keyText(EvCell& key) {
  kvu::kvuStdString text;
  key.asString(text);
  return text;
}

// The first position in [0, n) whose key text equals name, or -1.
int64_t findKeyText(const EvArrayCellData_Cell& keys, const kvu::kvuStdString& name) {
  for (uint64_t i = 0; i < keys.count(); ++i)
    if (kvu::stringsEqual(keyText(keys.element(i)), name)) return static_cast<int64_t>(i);
  return -1;
}

// Orders by unsigned bytes, then by length: "ab" against "abc" ties on the two common bytes and
// gives -1 because 2 < 3. The index is sorted and searched with this one function; a different
// order in either place would make the binary search miss keys.
int compareStrings(const std::string& a, const std::string& b) noexcept {
  const std::size_t common = std::min(a.size(), b.size());
  if (common > 0)
    if (const int order = std::memcmp(a.data(), b.data(), common); order != 0) return order;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// The cell must be a string cell, since its payload is read without a check; callers compare the
// class first.
const std::string& stringOf(const EvCell& cell) noexcept {
  return cell.payloadPointer<EvStringCell::Body>()->text;
}

}  // namespace

// New arrays of n cells filled one entry at a time, given back with their
// filled cells when the builder fails before done.
struct EvMapCellData::EntryCopy {
  explicit EntryCopy(uint64_t n)
      : keys(EvArrayCellData_Cell::create(static_cast<int64_t>(n))),
        values(createOrAbandon(keys, n)) {}

  // While the second array is being made, no EvArrayFilling guards the first one yet, so a failure
  // here has to abandon it by hand, with 0 cells filled.
  static EvArrayCellData_Cell* createOrAbandon(EvArrayCellData_Cell* keys, uint64_t n) {
    try {
      return EvArrayCellData_Cell::create(static_cast<int64_t>(n));
    } catch (...) {
      keys->abandon(0);
      throw;
    }
  }

  // Copies of the cells (raw copy, then afterCopy).
  void copyEntry(const EvArrayCellData_Cell& fromKeys, const EvArrayCellData_Cell& fromValues, uint64_t i) {
    // Each cell is counted as filled right after it is made, so that a throw in a later copy gives
    // back exactly the finished cells.
    copyCells(&fromKeys.element(i), &keyFill.nextCell(), 1);
    keyFill.filledOne();
    copyCells(&fromValues.element(i), &valueFill.nextCell(), 1);
    valueFill.filledOne();
  }
  void newKey(std::string_view text) {
    new (&keyFill.nextCell()) EvStringCell(text);
    keyFill.filledOne();
  }
  void newValue(std::string_view text) {
    new (&valueFill.nextCell()) EvStringCell(text);
    valueFill.filledOne();
  }
  EvMapCellData* done() {
    // The map data is made before the fillings are told they are done: if this allocation throws,
    // they still give both arrays back.
    auto* data = new EvMapCellData(keys, values);
    keyFill.done();
    valueFill.done();
    return data;
  }

  // The arrays must stay declared before the fillings, which are initialized from them in
  // declaration order.
  EvArrayCellData_Cell* keys;
  EvArrayCellData_Cell* values;
  EvArrayFilling keyFill{keys};
  EvArrayFilling valueFill{values};
};

EvMapCellData::EvMapCellData(EvArrayCellData_Cell* keys, EvArrayCellData_Cell* values)
    : keys_(orEmpty(keys)), values_(orEmpty(values)) {
  keys_->addReference();
  values_->addReference();
}

// The visible entries are copied under the locks of the set's chain first,
// then made into cells: a count taken apart from the copy could disagree
// with it, and no lock is held while cells are made.
EvMapCellData::EvMapCellData(const VariableSet& set) : keys_(nullptr), values_(nullptr) {
  const VariableSet::Entries entries = set.visibleSnapshot();
  EntryCopy copy(entries.size());
  for (const auto& [name, value] : entries) {
    copy.newKey(name.view());
    copy.newValue(value.view());
  }
  // Up to here the fields are null and the arrays belong to copy. The destructor does not run when
  // a constructor throws, so copy must do the cleanup until both arrays are complete.
  keys_ = copy.keyFill.done();
  values_ = copy.valueFill.done();
  keys_->addReference();
  values_->addReference();
}

EvMapCellData::~EvMapCellData() {
  const uint32_t* index = index_.load(std::memory_order_acquire);
  // The marker is a static array and must not be deleted; a null index passes through delete[]
  // harmlessly.
  if (index != kNotIndexable) delete[] index;
  keys_->releaseReference();
  values_->releaseReference();
}

int64_t EvMapCellData::keyPosition(EvCell& key) {
  // 16 keys are still scanned, 17 go to the index. The threshold also guarantees lookupIndex a
  // first key to inspect.
  const uint32_t* index = keys_->count() > kIndexThreshold ? lookupIndex() : kNotIndexable;
  return index != kNotIndexable ? indexedFind(index, key) : keys_->indexOf(key);
}

// The result points into the values array, which keeps ownership; it must not be freed by the
// caller.
EvCell* EvMapCellData::findValue(EvCell& key) {
  const int64_t i = keyPosition(key);
  return i < 0 ? nullptr : &values_->element(static_cast<uint64_t>(i));
}

// Built by the first lookup; a thread that loses the race to publish its
// index frees it and uses the winner's.
const uint32_t* EvMapCellData::lookupIndex() {
  // The acquire load pairs with the releasing exchange below, so a thread that sees the pointer
  // also sees the sorted positions behind it.
  if (const uint32_t* index = index_.load(std::memory_order_acquire)) return index;
  const uint64_t n = keys_->count();
  EvCell* cells = keys_->elements();
  const PrimitiveCellKinds& kinds = primitiveCellKinds();
  const uintptr_t kind = cells[0].classIdentity();
  const bool oneKind = (kind == kinds.integer || kind == kinds.string) &&
                       std::all_of(cells, cells + n, [kind](const EvCell& c) { return c.classIdentity() == kind; });
  const uint32_t* built = kNotIndexable;
  if (oneKind) {
    std::unique_ptr<uint32_t[]> positions(new uint32_t[n]);
    for (uint64_t i = 0; i < n; ++i) positions[i] = static_cast<uint32_t>(i);
    // Stability keeps equal keys in map order. If positions 0, 1 and 2 hold 7, 3 and 7, they are
    // sorted as 1, 0, 2, and a search for 7 stops at position 0, as a scan would.
    if (kind == kinds.integer)
      std::stable_sort(positions.get(), positions.get() + n,
                       [cells](uint32_t a, uint32_t b) { return cells[a].payloadInt() < cells[b].payloadInt(); });
    else
      std::stable_sort(positions.get(), positions.get() + n, [cells](uint32_t a, uint32_t b) {
        return compareStrings(stringOf(cells[a]), stringOf(cells[b])) < 0;
      });
    built = positions.release();
  }
  const uint32_t* expected = nullptr;
  // The exchange succeeds only while index_ is null. On failure it stores the winner's pointer in
  // expected, which is what the last line returns.
  if (index_.compare_exchange_strong(expected, built, std::memory_order_acq_rel, std::memory_order_acquire))
    return built;
  if (built != kNotIndexable) delete[] built;
  return expected;
}

// Keys of another class than the indexed kind never compare equal.
int64_t EvMapCellData::indexedFind(const uint32_t* index, EvCell& key) const {
  EvCell* cells = keys_->elements();
  // This check must come first, because both branches read the key's payload as that of the
  // indexed class.
  if (!key.sameClassAs(cells[0])) return -1;
  const uint32_t* end = index + keys_->count();
  const uint32_t* found;
  if (key.classIdentity() == primitiveCellKinds().integer) {
    const int64_t probe = key.payloadInt();
    found = std::lower_bound(index, end, probe,
                             [cells](uint32_t p, int64_t v) { return cells[p].payloadInt() < v; });
    // lower_bound gives the first key not less than the probe, which may be a greater one:
    // searching 15 among 10 and 20 lands on 20, so equality is tested again.
    if (found == end || cells[*found].payloadInt() != probe) return -1;
  } else {
    const std::string& probe = stringOf(key);
    found = std::lower_bound(index, end, probe,
                             [cells](uint32_t p, const std::string& v) { return compareStrings(stringOf(cells[p]), v) < 0; });
    if (found == end || compareStrings(stringOf(cells[*found]), probe) != 0) return -1;
  }
  return *found;
}

// Entries of this map win: {a:1} joined with {a:2, b:3} gives {a:1, b:3}. Only this map's names
// are collected, so a key that occurs twice in other and not here is added twice.
EvMapCellData* EvMapCellData::joinedWith(const EvMapCellData& other) const {
  std::set<std::string> names;
  for (uint64_t i = 0; i < size(); ++i) names.insert(keyText(keys_->element(i)).str());
  std::vector<uint64_t> kept;
  for (uint64_t i = 0; i < other.size(); ++i)
    if (names.count(keyText(other.keys_->element(i)).str()) == 0) kept.push_back(i);
  if (kept.empty()) return const_cast<EvMapCellData*>(this);
  EntryCopy copy(size() + kept.size());
  for (uint64_t i = 0; i < size(); ++i) copy.copyEntry(*keys_, *values_, i);
  for (uint64_t i : kept) copy.copyEntry(*other.keys_, *other.values_, i);
  return copy.done();
}

EvMapCellData* EvMapCellData::without(const kvu::kvuStdString& name) const {
  const int64_t found = findKeyText(*keys_, name);
  if (found < 0) return const_cast<EvMapCellData*>(this);
  // A match implies at least one entry, so the size cannot wrap below zero. Later entries with the
  // same key text are kept.
  EntryCopy copy(size() - 1);
  for (uint64_t i = 0; i < size(); ++i)
    if (static_cast<int64_t>(i) != found) copy.copyEntry(*keys_, *values_, i);
  return copy.done();
}

EvMapCellData* EvMapCellData::updatedWith(const kvu::kvuStdString& name, const kvu::kvuStdString& value) const {
  const int64_t found = findKeyText(*keys_, name);
  EntryCopy copy(found < 0 ? size() + 1 : size());
  for (uint64_t i = 0; i < size(); ++i) {
    if (static_cast<int64_t>(i) != found) {
      copy.copyEntry(*keys_, *values_, i);
      continue;
    }
    // The old key cell is copied, so the key keeps its class; the value becomes a string cell
    // whatever it was before.
    copyCells(&keys_->element(i), &copy.keyFill.nextCell(), 1);
    copy.keyFill.filledOne();
    copy.newValue(value.view());
  }
  if (found < 0) {
    copy.newKey(name.view());
    copy.newValue(value.view());
  }
  return copy.done();
}

// ---- the cells ----

namespace {

// Null counts as length 0, so null beside a non-empty array is refused as well. The check precedes
// the constructor, so a mismatch such as 3 keys and 2 values throws before any reference is taken.
EvMapCellData* checkedData(EvArrayCellData_Cell* keys, EvArrayCellData_Cell* values) {
  const uint64_t k = keys != nullptr ? keys->count() : 0, v = values != nullptr ? values->count() : 0;
  if (k != v) throw EvException(19, 1);
  return new EvMapCellData(keys, values);
}

// Writes entry i as "<key,value>" with the value's text or preview.
void appendEntry(kvu::kvuStdString& text, EvMapCellData& map, uint64_t i, bool quoted, bool preview) {
  kvu::kvuStdString piece;
  text += "<";
  // The key is written in full even in a preview; only the value is shortened.
  map.keys()->element(i).toText(piece, quoted);
  text += piece;
  text += ",";
  if (preview)
    map.values()->element(i).toShortText(piece, quoted);
  else
    map.values()->element(i).toText(piece, quoted);
  text += piece;
  text += ">";
}

}  // namespace

const FENU_DataTypes::DataType& SharedMapType() {
  // Parsed once and never deleted, so the returned reference stays valid until the process ends.
  static const FENU_DataTypes::DataType* type =
      new FENU_DataTypes::DataType(FENU_DataTypes::ParseDataType("Map['1]['2]"));
  return *type;
}

EvMapCell::EvMapCell(EvArrayCellData_Cell* keys, EvArrayCellData_Cell* values)
    : EvRefCountValueCell(checkedData(keys, values)) {}

EvCell* EvMapCell::findValue(EvCell& key) { return data()->findValue(key); }

uint64_t EvMapCell::size() { return data()->size(); }

// The evaluated key belongs to this method and is freed on both paths, after its text has been
// read for the exception. findValue is virtual, so a query row answers a missing column with its
// NULL cell and does not throw here.
EvCell* EvMapCell::elementAt(EvCell& index) {
  EvCell* key = index.evaluateToNew();
  EvCell* found;
  try {
    found = findValue(*key);
    if (found == nullptr) {
      kvu::kvuStdString text;
      key->toText(text, false);
      throw EvException(4, 1, text.c_str());
    }
  } catch (...) {
    releaseAndFree(key);
    throw;
  }
  releaseAndFree(key);
  return found;
}

void EvMapCell::getDataType(FENU_DataTypes::DataType& out) {
  out = SharedMapType();
  EvMapCellData* map = data();
  // An empty map keeps the type variables; otherwise the first entry alone decides, and later
  // entries are not looked at.
  if (map->size() == 0) return;
  ogm::withStackSpace([&] {
    map->keys()->element(0).getDataType(out->GetIndexType());
    map->values()->element(0).getDataType(out->GetElementType());
  });
}

// Entry order counts: [<a,1>, <b,2>] and [<b,2>, <a,1>] differ at the first key. A smaller map
// comes first whatever its keys are.
int64_t EvMapCell::compare(EvCell& other) {
  if (!sameClassAs(other)) return cellClassOrder(*this, other);
  EvMapCellData* a = data();
  EvMapCellData* b = static_cast<EvMapCell&>(other).data();
  if (a->size() != b->size()) return a->size() < b->size() ? -1 : 1;
  return ogm::withStackSpace([&]() -> int64_t {
    for (uint64_t i = 0; i < a->size(); ++i) {
      if (const int64_t order = a->keys()->element(i).compare(b->keys()->element(i)); order != 0) return order;
      if (const int64_t order = a->values()->element(i).compare(b->values()->element(i)); order != 0) return order;
    }
    return 0;
  });
}

void EvMapCell::toText(kvu::kvuStdString& out, bool quoted) {
  ogm::withStackSpace([&] {
    EvMapCellData* map = data();
    kvu::kvuStdString text("[");
    for (uint64_t i = 0; i < map->size(); ++i) {
      if (i > 0) text += ", ";
      appendEntry(text, *map, i, quoted, false);
    }
    text += "]";
    // The text is built aside and moved at the end, so out keeps its old content if an element
    // throws.
    out = std::move(text);
  });
}

void EvMapCell::toShortText(kvu::kvuStdString& out, bool quoted) {
  ogm::withStackSpace([&] {
    EvMapCellData* map = data();
    const uint64_t n = map->size();
    const bool cut = n > 10;
    kvu::kvuStdString text("[");
    // With 12 entries, 0 to 4 are written, then "...", then 10 and 11, then " (len=12)". With 10
    // entries all are written and no length follows.
    for (uint64_t i = 0; i < (cut ? 5 : n); ++i) {
      if (i > 0) text += ", ";
      appendEntry(text, *map, i, quoted, true);
    }
    if (cut) {
      text += ", ...";
      for (uint64_t i = n - 2; i < n; ++i) {
        text += ", ";
        appendEntry(text, *map, i, quoted, true);
      }
    }
    text += "]";
    if (cut) text += (" (len=" + std::to_string(n) + ")").c_str();
    out = std::move(text);
  });
}

void EvMapCell::toSourceText(kvu::kvuStdString& out, uint16_t indent) {
  ogm::withStackSpace([&] {
    EvMapCellData* map = data();
    // Zero means one line and is passed on as zero, so nested values stay on that line too. With
    // indent 3, entries start at column 6 and the closing brace returns to 3.
    const uint16_t child = indent == 0 ? 0 : static_cast<uint16_t>(indent + 3);
    kvu::kvuStdString text("{");
    kvu::kvuStdString piece;
    for (uint64_t i = 0; i < map->size(); ++i) {
      if (i > 0) text += ",";
      if (indent != 0) text += ("\n" + std::string(child, ' ')).c_str();
      map->keys()->element(i).toSourceText(piece, child);
      text += piece;
      text += ":";
      map->values()->element(i).toSourceText(piece, child);
      text += piece;
    }
    if (indent != 0) text += ("\n" + std::string(indent, ' ')).c_str();
    text += "}";
    out = std::move(text);
  });
}

EvCell* EvQueryRowCell::findValue(EvCell& key) {
  if (EvCell* found = data()->findValue(key)) return found;
  // Made once, by the first lookup that misses, and never freed. Every row and thread gets this
  // same cell, so callers must neither change nor release it.
  static EvCell* const nullText =
      new (allocateThreadCell()) EvStringCell(kvu::kvuStdString::nullString().view());
  return nullText;
}

}  // namespace FENU_Evaluator
