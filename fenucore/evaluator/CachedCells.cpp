/*
 * Keeps computed values so that an expression or a function body need not be evaluated again. One
 * cell caches a single expression, either in its own block or, for request scope, in a table of
 * the program context keyed by the cell's serial. The other caches function results in a search
 * tree keyed by the arguments, ordered by cacheOrder. Both look for a finished value without a
 * lock first and take a mutex only on a miss. New values are built completely and then published
 * with a release store, which the acquire loads of the readers pair with.
 */
#include "fenucore/evaluator/CachedCells.h"

#include <new>
#include <stdexcept>
#include <vector>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/ListCells.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/ProgramContextInterface.h"
#include "fenucore/evaluator/TupleCells.h"
#include "fenucore/memory/StackSpace.h"

namespace FENU_Evaluator {

// ---- shared helpers ----

namespace {

// Relaxed counting is enough, because only the uniqueness of the numbers matters and no other data
// is published through them.
constinit std::atomic<uint64_t> cachedExpressionSerial{0};

// evaluate and evaluateToNew over evaluateTo: the value in a new pool cell,
// pushed as raw bytes (the stack then owns it) for evaluate.
template <class Cell>
EvCell* evaluateIntoNewCell(Cell& cell) {
  void* storage = allocateCells<1>();
  EvCell* out = new (storage) EvCell();
  try {
    cell.evaluateTo(*out);
  } catch (...) {
    // Only the memory goes back here: evaluateTo is expected to leave nothing owned in the cell
    // when it throws, as evaluateOnce does by releasing out first.
    freeCells<1>(storage);
    throw;
  }
  return out;
}

template <class Cell>
void evaluateOntoStack(Cell& cell) {
  EvCell* value = evaluateIntoNewCell(cell);
  try {
    // If the push fails, the value is still owned here and is released together with its cell.
    // After a successful push the stack owns the contents, so only the cell's memory may be freed;
    // releasing it too would drop the same references twice.
    currentEvaluationState().pushMoved(*value);
  } catch (...) {
    EvCell::releaseAndFree(value);
    throw;
  }
  freeCells<1>(value);
}

// Compares instead of subtracting, since an unsigned difference would wrap: 2 against 5 gives -1.
int64_t signOf(uint64_t a, uint64_t b) noexcept { return a < b ? -1 : (a > b ? 1 : 0); }

int64_t orderOfCounts(uint64_t a, uint64_t b) noexcept { return signOf(a, b); }

// Element by element, the first difference deciding; a list that is a prefix of the other comes
// first, so (1, 2) is before (1, 2, 3). Counts are not compared up front, unlike for arrays and
// tuples.
int64_t compareLists(EvListCell& a, EvListCell& b) {
  EvListCursor i = EvListCursor::begin(a.first()), j = EvListCursor::begin(b.first());
  for (; !i.atEnd() && !j.atEnd(); i.next(), j.next())
    if (const int64_t order = cacheOrder(*i.value(), *j.value()); order != 0) return order;
  return i.atEnd() ? (j.atEnd() ? 0 : -1) : 1;
}

// The caller has already found both counts equal; count is the length of both.
int64_t compareCellArrays(EvCell* a, EvCell* b, uint64_t count) {
  for (uint64_t k = 0; k < count; ++k)
    if (const int64_t order = cacheOrder(a[k], b[k]); order != 0)
      return order;
  return 0;
}

// Orders by the number of names, then walks both name tables in step, comparing each name before
// its value.
int64_t compareRecordsInCacheOrder(EvDynamicRecordCell_v2& a, EvDynamicRecordCell_v2& b) {
  const utilRecordNames& an = *a.recordNames();
  const utilRecordNames& bn = *b.recordNames();
  if (an.size() != bn.size()) return orderOfCounts(an.size(), bn.size());
  for (auto i = an.begin(), j = bn.begin(); i != an.end(); ++i, ++j) {
    if (const int order = i->first.str().compare(j->first.str()); order != 0) return order;
    // A name may have an index that is negative or past the record's elements, and then has no
    // value. A record with the value sorts after one without it; when neither has it, the name
    // decides nothing.
    const bool aHas = i->second >= 0 && i->second < a.count(), bHas = j->second >= 0 && j->second < b.count();
    if (aHas != bHas) return aHas ? 1 : -1;
    if (!aHas) continue;
    if (const int64_t order = cacheOrder(a.element(static_cast<std::size_t>(i->second)),
                                         b.element(static_cast<std::size_t>(j->second)));
        order != 0)
      return order;
  }
  return 0;
}

}  // namespace

// A total order for cache keys, where 0 means the same key. Cells of different classes never give
// 0, so an Int 3 and a Float 3.0 are separate keys, and the static_casts of b below rely on both
// cells having the same class.
int64_t cacheOrder(EvCell& a, EvCell& b) {
  if (!a.sameClassAs(b)) return cellClassOrder(a, b) < 0 ? -1 : 1;
  // The plain values first, without looking for collections: Float by its
  // bits, Int, Bool and DateTime by their payloads (any consistent order
  // tells the same values apart), String by its compare.
  static const PrimitiveCellKinds& kinds = primitiveCellKinds();
  const uintptr_t kind = a.classIdentity();
  // Comparing bits keeps 0.0 and -0.0 apart and lets a NaN match itself when the bits agree, which
  // a floating-point comparison would not do. The order is not numeric: -1.0 has its sign bit set
  // and sorts after 1.0.
  if (kind == kinds.floating || kind == kinds.boolean || kind == kinds.dateTime) return signOf(a.payload(), b.payload());
  if (kind == kinds.integer) return a.payloadInt() < b.payloadInt() ? -1 : (a.payloadInt() > b.payloadInt() ? 1 : 0);
  if (kind == kinds.string) {
    const int64_t order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
  }
  // Collections call cacheOrder again for their elements, so the depth of the recursion follows
  // the nesting of the values.
  return ogm::withStackSpace([&]() -> int64_t {
    if (auto* list = dynamic_cast<EvListCell*>(&a)) return compareLists(*list, static_cast<EvListCell&>(b));
    if (auto* array = dynamic_cast<EvArrayCell_Cell*>(&a)) {
      EvArrayCellData_Cell* x = array->arrayData();
      EvArrayCellData_Cell* y = static_cast<EvArrayCell_Cell&>(b).arrayData();
      // Missing data counts as an empty array. Counts decide before elements do, so [9] sorts
      // before [1, 1].
      const uint64_t xn = x == nullptr ? 0 : x->count(), yn = y == nullptr ? 0 : y->count();
      if (xn != yn) return orderOfCounts(xn, yn);
      return xn == 0 ? 0 : compareCellArrays(x->elements(), y->elements(), xn);
    }
    if (auto* record = dynamic_cast<EvDynamicRecordCell_v2*>(&a))
      return compareRecordsInCacheOrder(*record, static_cast<EvDynamicRecordCell_v2&>(b));
    if (auto* tuple = dynamic_cast<EvDynamicTupleCell*>(&a)) {
      auto& other = static_cast<EvDynamicTupleCell&>(b);
      if (tuple->count() != other.count()) return orderOfCounts(tuple->count(), other.count());
      return compareCellArrays(tuple->elements(), other.elements(), tuple->count());
    }
    // Classes without a branch of their own, arrays of plain numbers among them, use their own
    // compare, reduced to -1, 0 or 1.
    const int64_t order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
  });
}

// ---- EvCachedNamedExpressionCell ----

// The 80 bytes after the two words.
struct EvCachedNamedExpressionCell::Data {
  // Taken only on the way to a first value; a value already published in the block is read without
  // it.
  std::recursive_mutex mutex;
  uint64_t serial;
  CachedValueScope scope;
};

static_assert(sizeof(std::recursive_mutex) <= 80);
static_assert(sizeof(EvCachedNamedExpressionCell::Data) <= 80, "the data fits the block's 80 bytes");

// The block takes over the expression, whose pointer becomes the payload of word 0; freeBlock
// releases it.
EvCachedNamedExpressionCell::EvCachedNamedExpressionCell(EvCell* expression, CachedValueScope scope) {
  new (&subCell(0)) EvCell(reinterpret_cast<uintptr_t>(expression));
  auto* data = new (extraData()) Data;
  // fetch_add returns the old number, so the first cell gets serial 1.
  data->serial = cachedExpressionSerial.fetch_add(1, std::memory_order_relaxed) + 1;
  data->scope = scope;
}

EvCachedNamedExpressionCell::Data& EvCachedNamedExpressionCell::data() const noexcept {
  return *std::launder(reinterpret_cast<Data*>(extraData()));
}

std::atomic_ref<uintptr_t> EvCachedNamedExpressionCell::valueWord() const noexcept {
  // The payload word of word 1.
  return std::atomic_ref<uintptr_t>(*reinterpret_cast<uintptr_t*>(payloadPointer<std::byte>() + 16 + 8));
}

EvCell* EvCachedNamedExpressionCell::expression() const noexcept { return subCell(0).payloadPointer<EvCell>(); }

// Null until a value is published. The acquire load makes the cell's contents, written before the
// store in evaluateOnce, visible to this thread.
EvCell* EvCachedNamedExpressionCell::cachedValue() const noexcept {
  return reinterpret_cast<EvCell*>(valueWord().load(std::memory_order_acquire));
}

CachedValueScope EvCachedNamedExpressionCell::scope() const noexcept { return data().scope; }

uint64_t EvCachedNamedExpressionCell::serial() const noexcept { return data().serial; }

void EvCachedNamedExpressionCell::evaluateTo(EvCell& out) {
  if (EvCell* value = cachedValue()) [[likely]] {
    // The bytes are copied first, then afterCopy on the new cell accounts for what it now shares
    // with the cached one.
    rawCopy(&out, *value)->afterCopy();
    return;
  }
  evaluateOnce(out);
}

void EvCachedNamedExpressionCell::evaluateOnce(EvCell& out) {
  // Request values never reach the value word, so each call for this scope comes through here.
  // Without a program context there is nowhere to keep the value, and the expression is evaluated
  // every time.
  if (scope() == CachedValueScope::kRequest) {
    if (ProgramContextInterface* program = currentProgramContext())
      program->cachedValues().evaluateTo(serial(), *expression(), out);
    else
      expression()->evaluateTo(out);
    return;
  }
  const std::lock_guard<std::recursive_mutex> lock(data().mutex);
  // Looked up again under the lock, because another thread may have published a value between the
  // first look and here.
  if (EvCell* value = cachedValue()) {
    rawCopy(&out, *value)->afterCopy();
    return;
  }
  expression()->evaluateTo(out);
  void* kept = nullptr;
  // The value is walked and copied before other threads can reach it. If any step fails, nothing
  // is published and the next call evaluates again; kept loses only its memory, since its
  // afterCopy did not complete, and out is released so that the caller gets an empty result with
  // the exception.
  try {
    out.walkComponents();
    kept = allocateCells<1>();
    rawCopy(kept, out)->afterCopy();
  } catch (...) {
    if (kept != nullptr) freeCells<1>(kept);
    out.release();
    throw;
  }
  valueWord().store(reinterpret_cast<uintptr_t>(kept), std::memory_order_release);
}

void EvCachedNamedExpressionCell::evaluate() { evaluateOntoStack(*this); }

EvCell* EvCachedNamedExpressionCell::evaluateToNew() { return evaluateIntoNewCell(*this); }

// A zero payload marks a block already given back, so repeated calls do nothing. The value and the
// expression are released first because their pointers are read from the block.
void EvCachedNamedExpressionCell::freeBlock() noexcept {
  if (payload() == 0) return;
  if (EvCell* value = cachedValue()) EvCell::releaseAndFree(value);
  if (EvCell* expr = expression()) EvCell::releaseAndFree(expr);
  data().~Data();
  freeCells<kBlockCells>(payloadPointer<void>());
  setPayload(0);
}

void EvCachedNamedExpressionCell::destroy(bool freeObject) {
  freeBlock();
  if (freeObject) delete this;
}

void EvCachedNamedExpressionCell::release() { freeBlock(); }

void EvCachedNamedExpressionCell::accept(AegVisitor& visitor) { visitor.VisitCachedNamedExpressionCell(*this); }

// The block has a single owner and no reference count; a second cell over it would free it twice,
// so copying is refused.
void EvCachedNamedExpressionCell::afterCopy() { throw std::runtime_error("FAIL!"); }

// ---- CachedValueTable ----

void CachedValueTable::evaluateTo(uint64_t key, EvCell& expression, EvCell& out) {
  // The mutex covers only the lookup. Evaluating under it would deadlock when the expression
  // reaches another request-scoped one, as std::mutex is not recursive. The slot stays in place
  // while the table grows, because the table holds only a pointer to it.
  EvOnceValue* slot;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::unique_ptr<EvOnceValue>& entry = values_[key];
    if (entry == nullptr) entry = std::make_unique<EvOnceValue>();
    slot = entry.get();
  }
  slot->valueTo(out, [&](EvCell& into) { expression.evaluateTo(into); });
}

// Entries are made before their evaluation, so this also counts values still being computed or
// whose evaluation failed.
std::size_t CachedValueTable::size() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return values_.size();
}

// ---- EvCachedFunctionData ----

struct EvCachedFunctionData::Node {
  // A node of a ternary search tree: less and greater lead to other keys for the same argument,
  // equal leads to the next argument. After calls with (1, 5) and (1, 7), the root holds 1, its
  // equal child 5, and that node's greater child 7. The result belongs to the node of the last
  // argument.
  std::atomic<Node*> less{nullptr};
  std::atomic<Node*> greater{nullptr};
  std::atomic<Node*> equal{nullptr};
  // An empty cell in the root of a body without arguments.
  alignas(EvCell) unsigned char keyStorage[sizeof(EvCell)];
  EvOnceValue result;

  // The key is always a constructed cell, so the destructor can release it whether or not an
  // argument was stored.
  Node() noexcept { new (keyStorage) EvCell(); }
  ~Node() { releaseSubCells(&key(), 1); }
  EvCell& key() noexcept { return *std::launder(reinterpret_cast<EvCell*>(keyStorage)); }
};

EvCachedFunctionData::~EvCachedFunctionData() {
  // The tree is not balanced, and keys arriving in ascending order form one long chain, so an
  // explicit list of pending nodes replaces recursion.
  std::vector<Node*> pending;
  if (Node* root = root_.load(std::memory_order_acquire)) pending.push_back(root);
  while (!pending.empty()) {
    Node* node = pending.back();
    pending.pop_back();
    for (std::atomic<Node*>* child : {&node->less, &node->greater, &node->equal})
      if (Node* next = child->load(std::memory_order_relaxed)) pending.push_back(next);
    delete node;
  }
}

// May run beside insertions: a chain is complete once its link can be seen, though nodes added
// meanwhile may be missed.
std::size_t EvCachedFunctionData::entryCount() const {
  std::size_t count = 0;
  std::vector<Node*> pending;
  if (Node* root = root_.load(std::memory_order_acquire)) pending.push_back(root);
  while (!pending.empty()) {
    Node* node = pending.back();
    pending.pop_back();
    if (node->result.state() == 2) ++count;
    for (std::atomic<Node*>* child : {&node->less, &node->greater, &node->equal})
      if (Node* next = child->load(std::memory_order_acquire)) pending.push_back(next);
  }
  return count;
}

// Takes no lock. Nodes stay until the data is destroyed, so a returned pointer remains valid as
// long as the data does. Null means that no node exists yet; without arguments the root itself is
// the answer.
EvCachedFunctionData::Node* EvCachedFunctionData::find(const EvCell* arguments, uint32_t count) const {
  Node* node = root_.load(std::memory_order_acquire);
  uint32_t i = 0;
  while (node != nullptr && count != 0) {
    const int64_t order = cacheOrder(const_cast<EvCell&>(arguments[i]), node->key());
    if (order < 0) {
      node = node->less.load(std::memory_order_acquire);
    } else if (order > 0) {
      node = node->greater.load(std::memory_order_acquire);
    } else {
      if (++i == count) break;
      node = node->equal.load(std::memory_order_acquire);
    }
  }
  return node;
}

EvCachedFunctionData::Node* EvCachedFunctionData::findOrInsert(EvCell* arguments, uint32_t count) {
  // The walk is repeated under the lock, since another thread may have inserted the same arguments
  // after find missed them. Links are written only while this mutex is held, so relaxed loads
  // suffice here.
  const std::lock_guard<std::mutex> lock(insertion_);
  std::atomic<Node*>* link = &root_;
  uint32_t i = 0;
  for (;;) {
    Node* node = link->load(std::memory_order_relaxed);
    if (node == nullptr) break;
    if (count == 0) return node;
    const int64_t order = cacheOrder(arguments[i], node->key());
    if (order < 0) {
      link = &node->less;
    } else if (order > 0) {
      link = &node->greater;
    } else {
      if (++i == count) return node;
      link = &node->equal;
    }
  }
  // The chain for the remaining arguments, built whole before it is linked.
  Node* head = nullptr;
  Node* last = nullptr;
  try {
    // Runs at least once, so that a call without arguments also gets a node, with an empty key.
    // Each node joins the chain before its key is filled, which lets the cleanup below find it
    // after a failure.
    do {
      auto* node = new Node;
      if (last == nullptr)
        head = node;
      else
        last->equal.store(node, std::memory_order_relaxed);
      last = node;
      if (i < count) {
        arguments[i].walkComponents();
        EvCell::rawCopy(node->keyStorage, arguments[i]);
        try {
          node->key().afterCopy();
        } catch (...) {
          // The raw bytes still belong to the argument; an empty cell replaces them so that the
          // node's destructor does not release them.
          new (node->keyStorage) EvCell();
          throw;
        }
      }
    } while (++i < count);
  } catch (...) {
    // No other thread has seen this chain, and its nodes are joined only by equal links.
    while (head != nullptr) {
      Node* next = head->equal.load(std::memory_order_relaxed);
      delete head;
      head = next;
    }
    throw;
  }
  // Publishes the whole chain at once; a reader sees either nothing or every node with its key.
  link->store(head, std::memory_order_release);
  return last;
}

void EvCachedFunctionData::evaluateTo(EvCell& out) {
  EvaluationState& state = currentEvaluationState();
  const uint32_t count = state.currentArgumentCount();
  // Longer argument lists are evaluated without caching.
  if (count > kMaxKeyArguments) return body_->evaluateTo(out);
  EvCell* arguments = &state.argument(1);
  Node* node = find(arguments, count);
  if (node == nullptr) node = findOrInsert(arguments, count);
  // Evaluated after the insertion lock is dropped, so a body that calls its own function with
  // other arguments can insert further nodes.
  node->result.valueTo(out, [this](EvCell& into) { body_->evaluateTo(into); });
}

// ---- EvCachedFunctionCell ----

EvCachedFunctionCell::EvCachedFunctionCell(EvCell* body) {
  auto* data = new EvCachedFunctionData(body);
  data->addReference();
  setPayloadPointer(data);
}

void EvCachedFunctionCell::evaluateTo(EvCell& out) { data()->evaluateTo(out); }

void EvCachedFunctionCell::evaluate() { evaluateOntoStack(*this); }

EvCell* EvCachedFunctionCell::evaluateToNew() { return evaluateIntoNewCell(*this); }

void EvCachedFunctionCell::destroy(bool freeObject) {
  release();
  if (freeObject) delete this;
}

void EvCachedFunctionCell::release() {
  if (EvCachedFunctionData* memo = data()) {
    // Cleared before the reference is given back, so that another release of this cell does
    // nothing.
    setPayload(0);
    memo->releaseReference();
  }
}

void EvCachedFunctionCell::accept(AegVisitor& visitor) { visitor.VisitCachedFunctionCell(*this); }

// Copies share one tree, so a result computed through one copy serves the others.
void EvCachedFunctionCell::afterCopy() {
  if (EvCachedFunctionData* memo = data()) memo->addReference();
}

}  // namespace FENU_Evaluator
