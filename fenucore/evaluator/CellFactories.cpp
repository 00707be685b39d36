/*
 * Makes cells in the calling thread's pool and hands them to the caller, who then owns them. The
 * list and array factories that take over cells make every allocation before they move the first
 * one, so a failure leaves the caller's cells untouched. Small guards give back storage when a
 * later step throws. Factories that run a generator push a frame on the thread's evaluation stack
 * for each index. The built-in function factories instead ask the current function catalog and
 * return null when there is none.
 */
#include "fenucore/evaluator/CellFactories.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <type_traits>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/CodeCell.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/ListCells.h"
#include "fenucore/evaluator/NamedExpressionCells.h"
#include "fenucore/evaluator/PlainCells.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/QueryCells.h"
#include "fenucore/evaluator/ReferenceCells.h"
#include "fenucore/evaluator/ServiceLibraries.h"

namespace FENU_Evaluator {

namespace {

// Shared by all threads and changed only through advanceArgumentSerial.
constinit std::atomic<uint64_t> argumentSerial{0};

// A new pool cell holding what make constructs there; the cell goes back
// when the construction fails.
template <class Make>
EvCell* inPoolCell(Make make) {
  void* storage = allocateCells<1>();
  try {
    return make(storage);
  } catch (...) {
    freeCells<1>(storage);
    throw;
  }
}

// A 16-byte pool cell for a factory's result: given back when the factory
// fails before it takes the cell.
class ResultCell {
 public:
  ResultCell() : cell_(allocateCells<1>()) {}
  ~ResultCell() {
    if (cell_ != nullptr) freeCells<1>(cell_);
  }
  ResultCell(const ResultCell&) = delete;
  ResultCell& operator=(const ResultCell&) = delete;

  // Clears the member, so the destructor no longer frees the cell; whoever calls this must
  // construct in it at once.
  void* take() noexcept {
    void* cell = cell_;
    cell_ = nullptr;
    return cell;
  }

 private:
  void* cell_;
};

// Moves the cells into consecutive storage; their pool cells go back
// unreleased.
void moveCellsInto(const std::vector<EvCell*>& cells, EvCell* out) noexcept {
  for (EvCell* cell : cells) {
    // The bits move to the new place together with whatever the cell owns. Releasing the old cell
    // would give that up twice, so just its storage is freed, and the pointers in the vector must
    // not be used afterwards.
    EvCell::rawCopy(out++, *cell);
    freeCells<1>(cell);
  }
}

// A list of up to 49 elements: the element blocks first, then the chain
// from the last element to the first, each holding a reference on its
// successor.
EvListElement* newElementChain(const std::vector<EvCell*>& elements, bool holdsValues) {
  // All blocks are allocated before any element is touched; the loop that builds the chain then
  // has nothing left to allocate.
  std::vector<void*> blocks;
  blocks.reserve(elements.size());
  try {
    for (std::size_t i = 0; i < elements.size(); ++i) blocks.push_back(allocateCells<4>());
  } catch (...) {
    for (void* block : blocks) freeCells<4>(block);
    throw;
  }
  EvListElement* next = nullptr;
  for (std::size_t i = elements.size(); i-- > 0;) {
    // The last argument counts the elements from this one to the end: with three elements, i = 2,
    // 1, 0 gives 1, 2, 3.
    next = ::new (blocks[i]) EvSimpleListElement(holdsValues, *elements[i], next, elements.size() - i);
    freeCells<1>(elements[i]);
  }
  return next;
}

// A list of 50 elements or more: one array segment over an array of them.
EvListElement* newArraySegment(const std::vector<EvCell*>& elements, bool holdsValues) {
  EvArrayCellData_Cell* data = EvArrayCellData_Cell::create(static_cast<int64_t>(elements.size()));
  EvArrayListElement* segment;
  try {
    // The segment is made while the array is still empty, so on failure the array is abandoned
    // with 0 elements and the caller keeps its cells.
    segment = EvArrayListElement::create(data, 0, holdsValues);
  } catch (...) {
    data->abandon(0);
    throw;
  }
  data->setHoldsValues(holdsValues);
  moveCellsInto(elements, data->elements());
  return segment;
}

// Runs f in a frame whose one argument is the Int i.
template <class Apply>
decltype(auto) applyToIndex(ResultStack_Atom& stack, int64_t i, Apply apply) {
  stack.pushMoved(EvIntegerCell(i));
  stack.pushFrame(1);
  // A void result cannot be held in a variable across popFrame, hence two branches; the other one
  // keeps the value until the frame is gone.
  if constexpr (std::is_void_v<decltype(apply())>) {
    apply();
    stack.popFrame();
  } else {
    auto value = apply();
    stack.popFrame();
    return value;
  }
}

EvCell* catalogCell(const kvu::kvuStdString& name, const FENU_DataTypes::DataType& type) {
  const UnifiedLibrary* catalog = currentFunctionCatalog();
  return catalog != nullptr ? catalog->newFunctionCell(name.view(), type) : nullptr;
}

}  // namespace

uint64_t advanceArgumentSerial() noexcept {
  // fetch_add returns the value before the addition, so the step is added again to give the new
  // one. Relaxed order is enough because callers need distinct numbers, not an order between
  // threads.
  return argumentSerial.fetch_add(0x10000, std::memory_order_relaxed) + 0x10000;
}

// Cell constructors below give up nothing when they fail: none can.

EvCell* newArgumentCell(int16_t index) {
  // With a serial of 0x30000, index 2 gives the payload 0x30002; the index sits in the low 16
  // bits, which the serial leaves at 0.
  return new (allocateCells<1>()) EvArgumentCell(advanceArgumentSerial() + static_cast<uint64_t>(int64_t{index}));
}

EvCell* newMissingArgumentCell(int32_t position) { return new (allocateCells<1>()) EvMissingArgumentCell(position); }

EvCell* newExtendedArgumentCell(uint32_t framePosition) {
  return new (allocateCells<1>()) EvExtendedArgumentCell(framePosition);
}

EvCell* newFunctionReferenceCell(EvCell* function) {
  return new (allocateCells<1>()) EvFunctionReferenceCell(function);
}

EvCell* newNamedExpReferenceCell(EvCell* expression) {
  return new (allocateCells<1>()) EvNamedExpReferenceCell(expression);
}

EvCell* newUpdatableSelfProxyCell() { return new (allocateCells<1>()) EvUpdatableSelfProxyCell(); }

// The factories below may fail while allocating; the body or expression
// handed in then stays the caller's.

EvCell* newNamedExpContextCell(EvCell* body, uint16_t n) {
  return inPoolCell([&](void* storage) { return new (storage) EvNamedExpFunctionContextWrapper(body, n); });
}

EvCell* newCachedNamedExpressionCell(EvCell* expression, CachedValueScope scope) {
  return inPoolCell([&](void* storage) { return new (storage) EvCachedNamedExpressionCell(expression, scope); });
}

EvCell* newCachedFunctionCell(EvCell* body) {
  return inPoolCell([&](void* storage) { return new (storage) EvCachedFunctionCell(body); });
}

EvCell* newQueryCell(const kvu::kvuStdString& sql, const std::vector<kvu::kvuStdString>& parameterNames,
                     const FENU_DataTypes::DataType& resultType) {
  // The statement data is made first and belongs to this function until the cell exists; if making
  // the cell fails, it is given back here.
  auto* data = new EvQueryCellData(sql, parameterNames, resultType);
  try {
    return inPoolCell([&](void* storage) { return new (storage) EvQueryCell(data); });
  } catch (...) {
    data->releaseToPool();
    throw;
  }
}

EvCell* newCodeCell(const kvu::kvuStdString& text) {
  return inPoolCell([&](void* storage) { return new (storage) EvCodeCell(text); });
}


// --- lists and arrays ---

EvCell* newNilCell() { return new (allocateCells<1>()) EvNilCell(); }

EvCell* newListLiteralCell(const std::vector<EvCell*>& elements, bool holdsValues) {
  // Reserved before the elements are consumed: once they have been moved into a chain or segment,
  // no allocation may fail any more.
  ResultCell result;
  EvListElement* first = nullptr;
  // An empty literal keeps a null first element, 1 to 49 elements become a chain, and 50 or more
  // share one array segment.
  if (elements.size() >= 50)
    first = newArraySegment(elements, holdsValues);
  else if (!elements.empty())
    first = newElementChain(elements, holdsValues);
  return new (result.take()) EvListCell(first);
}

EvCell* newArrayCellFilled(int64_t n, EvCell& cell) {
  EvArrayFilling filling(EvArrayCellData_Cell::create(n));
  ResultCell result;
  for (int64_t i = 0; i < n; ++i) {
    // The raw copy duplicates the bits, and afterCopy on the new cell makes it a proper copy of
    // its own; the source stays with the caller. With n = 0 it is not read at all.
    EvCell::rawCopy(&filling.nextCell(), cell)->afterCopy();
    filling.filledOne();
  }
  return new (result.take()) EvArrayCell_Cell(filling.done());
}

EvCell* newArrayCellFromCells(const std::vector<EvCell*>& cells, bool holdsValues) {
  EvArrayCellData_Cell* data = EvArrayCellData_Cell::create(static_cast<int64_t>(cells.size()));
  void* result;
  try {
    // Taken before the move below, while abandoning the array with 0 elements is still right.
    result = allocateCells<1>();
  } catch (...) {
    data->abandon(0);
    throw;
  }
  data->setHoldsValues(holdsValues);
  moveCellsInto(cells, data->elements());
  return new (result) EvArrayCell_Cell(data);
}

EvCell* newArrayCellFromGenerator(int64_t n, EvCell& f) {
  EvArrayFilling filling(EvArrayCellData_Cell::create(n));
  ResultCell result;
  bool plain = true;
  if (n > 0) {
    ResultStack_Atom& stack = currentEvaluationState();
    const PlainCells kinds;
    for (int64_t i = 0; i < n; ++i) {
      applyToIndex(stack, i, [&] {
        EvCell& cell = filling.nextCell();
        f.applyTo(cell);
        // Counted after f has written its result, so a throwing f leaves the unfinished cell out
        // of the count.
        filling.filledOne();
        // One result that is not plain makes this false for the rest of the loop, and later
        // results are not tested. An empty array counts as plain.
        plain = plain && kinds.holds(cell);
      });
    }
  }
  EvArrayCellData_Cell* data = filling.done();
  data->setElementsPlain(plain);
  return new (result.take()) EvArrayCell_Cell(data);
}

EvCell* newIntArrayCellFromGenerator(int64_t n, EvCell& f) {
  auto* data = EvArrayCellData_Optimized<long long>::create(n);
  try {
    ResultCell result;
    if (n > 0) {
      ResultStack_Atom& stack = currentEvaluationState();
      long long* out = data->elements();
      // The integers are written straight into the array without a cell for each; they own
      // nothing, so a throwing f needs no release per element.
      for (int64_t i = 0; i < n; ++i) out[i] = applyToIndex(stack, i, [&] { return f.applyAsInt(); });
    }
    return new (result.take()) EvArrayCell_Optimized<long long>(data);
  } catch (...) {
    data->releaseToPool();
    throw;
  }
}

EvCell* makeArray(int64_t n) {
  EvArrayCellData_Cell* data = EvArrayCellData_Cell::create(n);
  void* result;
  try {
    result = allocateCells<1>();
  } catch (...) {
    data->abandon(0);
    throw;
  }
  // Each slot must hold a constructed cell before the array cell takes the data over.
  for (int64_t i = 0; i < n; ++i) new (&data->element(static_cast<uint64_t>(i))) EvCell();
  return new (result) EvArrayCell_Cell(data);
}

// --- built-in functions ---

EvCell* newBuiltinFunctionCell(const kvu::kvuStdString& name, const FENU_DataTypes::DataType& type) {
  return catalogCell(name, type);
}

EvCell* newBuiltinFunctionValueCell(const kvu::kvuStdString& name, const FENU_DataTypes::DataType& type) {
  EvCell* function = catalogCell(name, type);
  if (function == nullptr) return nullptr;
  // Never more argument cells than the cell has sub-cells.
  const int k = std::min(type->GetArgumentCount(), static_cast<int>(function->argumentCount()));
  if (k > 0) {
    EvCell* arguments = function->payloadPointer<EvCell>();
    // One serial serves the whole function, so its arguments differ just in the low bits: serial +
    // 1, serial + 2 and so on.
    const uint64_t serial = advanceArgumentSerial();
    for (int i = 0; i < k; ++i) {
      // The old sub-cell gives up what it owns before the argument cell is constructed over it.
      arguments[i].release();
      new (arguments + i) EvArgumentCell(serial + static_cast<uint64_t>(i + 1));
    }
  }
  return function;
}

EvCell* newBinaryOperatorCell(const kvu::kvuStdString& op, const FENU_DataTypes::DataType& type) {
  static const kvu::kvuStdString kPrefix("__operator_bin_");
  // The catalog is searched by a name made of prefix and operator: "+" looks up
  // "__operator_bin_+".
  return catalogCell(kPrefix + op, type);
}

EvCell* newPrefixOperatorCell(char op, const FENU_DataTypes::DataType& type) {
  static const kvu::kvuStdString kPrefix("__operator_un_pre_");
  return catalogCell(kPrefix + kvu::kvuStdString(&op, 1), type);
}

EvCell* newPostfixOperatorCell(char op, const FENU_DataTypes::DataType& type) {
  static const kvu::kvuStdString kPrefix("__operator_un_post_");
  return catalogCell(kPrefix + kvu::kvuStdString(&op, 1), type);
}

EvCell* newSystemIfSwitchCell(char kind, const FENU_DataTypes::DataType& type) {
  if (kind == '?') return catalogCell("__sopSystemIF", type);
  if (kind == '@') return catalogCell("__sopSystemSwitch", type);
  // Kinds other than '?' and '@' have no built-in here, and the caller gets null, as it does
  // without a catalog.
  return nullptr;
}

}  // namespace FENU_Evaluator
