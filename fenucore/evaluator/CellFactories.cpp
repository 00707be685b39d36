#include "fenucore/evaluator/CellFactories.h"

#include <atomic>

#include "fenucore/evaluator/CodeCell.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/NamedExpressionCells.h"
#include "fenucore/evaluator/QueryCells.h"
#include "fenucore/evaluator/ReferenceCells.h"

namespace FENU_Evaluator {

namespace {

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

}  // namespace

uint64_t advanceArgumentSerial() noexcept {
  return argumentSerial.fetch_add(0x10000, std::memory_order_relaxed) + 0x10000;
}

// Cell constructors below give up nothing when they fail: none can.

EvCell* newArgumentCell(int16_t index) {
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

}  // namespace FENU_Evaluator
