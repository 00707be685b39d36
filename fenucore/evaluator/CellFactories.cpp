#include "fenucore/evaluator/CellFactories.h"

#include <atomic>

#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/ReferenceCells.h"

namespace FENU_Evaluator {

namespace {

constinit std::atomic<uint64_t> argumentSerial{0};

}  // namespace

uint64_t advanceArgumentSerial() noexcept {
  return argumentSerial.fetch_add(0x10000, std::memory_order_relaxed) + 0x10000;
}

// Cell constructors here give up nothing when they fail: none can.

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

}  // namespace FENU_Evaluator
