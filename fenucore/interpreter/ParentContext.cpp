#include "fenucore/interpreter/ParentContext.h"

#include <cstring>
#include <new>
#include <string_view>
#include <typeinfo>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/ExternalObjectCells.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/TupleCells.h"
#include "fenucore/memory/StackCallbacks.h"
#include "fenucore/memory/StackSpace.h"

namespace FENU_Interpreter {

namespace {

using namespace FENU_Evaluator;

static_assert(std::is_same_v<FENU_ExternLib::RecordNames, RecordNames>,
              "the libraries' record names are the evaluator's");

void makeInt(EvCell* result, int64_t value) { new (result) EvIntegerCell(value); }

void makeFloat(EvCell* result, double value) { new (result) EvFloatCell(value); }

void makeDateTime(EvCell* result, uint64_t packed) { new (result) EvDateTimeCell(kvu::DateTime::fromPacked(packed)); }

void makeBool(EvCell* result, uint64_t value) { new (result) EvBoolCell(value != 0); }

void makeString(EvCell* result, const char* text, size_t length) {
  if (text == nullptr) {
    new (result) EvStringCell(std::string_view());
    return;
  }
  new (result) EvStringCell(std::string_view(text, length != 0 ? length : std::strlen(text)));
}

void makeExternalObject(EvCell* result, void* object, const FENU_ExternLib::ExternalObjectType* type) {
  EvExternalObjectData* data = EvExternalObjectData::create(object, type);
  new (result) EvExternalObjectCell(data);
}

void* getExternalObject(const EvCell* cell) { return static_cast<const EvExternalObjectCell*>(cell)->data()->object(); }

void makeRecord(EvCell* result, const RecordNames& names) {
  const uint16_t count = names != nullptr ? static_cast<uint16_t>(names->size()) : 0;
  new (result) EvDynamicRecordCell_v2(count, names);
}

// Every place starts as a plain empty cell, so that data the library leaves
// half filled can still be released.
EvCell* makeArray(size_t n) {
  // Beyond the array's count the data refuses, instead of a truncated size.
  void* cell = allocateCells<1>();
  try {
    EvArrayCellData_Cell* data = EvArrayCellData_Cell::create(n > uint64_t(INT64_MAX) ? -1 : int64_t(n));
    for (size_t i = 0; i < n; ++i) new (&data->element(i)) EvCell();
    return new (cell) EvArrayCell_Cell(data);
  } catch (...) {
    freeCells<1>(cell);
    throw;
  }
}

EvaluationState* threadEvaluationContext() { return tlsCurrentEvaluationState; }

void pushArgumentFrame(uint8_t n) { currentEvaluationState().pushFrame(n); }

void popArgumentFrame() { currentEvaluationState().popFrame(); }

// Both array classes are final, so the class is known by its type alone.
void* arrayElements(const EvCell* array, uint64_t* count, uint8_t* kind) {
  uint64_t n = 0;
  uint8_t k = FENU_ExternLib::kArrayOfCells;
  void* elements = nullptr;
  if (array != nullptr) {
    if (typeid(*array) == typeid(EvArrayCell_Cell)) {
      const EvArrayCellData_Cell* data = static_cast<const EvArrayCell_Cell*>(array)->arrayData();
      // Elements still to be evaluated are no values a library could read.
      if (data->holdsValues()) {
        n = data->count();
        elements = data->elements();
      }
    } else if (typeid(*array) == typeid(EvArrayCell_Optimized<long long>)) {
      const EvArrayCellData_Optimized<long long>* data =
          static_cast<const EvArrayCell_Optimized<long long>*>(array)->arrayData();
      n = data->count();
      k = FENU_ExternLib::kArrayOfInts;
      elements = data->elements();
    }
  }
  if (count != nullptr) *count = n;
  if (kind != nullptr) *kind = k;
  return elements;
}

// The function is applied from a copy: it may be an argument in the
// caller's frame, and the pushes here and the evaluation may move the stack.
// The mark pops what an exception leaves on the stack.
void applyFunction(EvCell* result, EvCell* function, EvCell* arguments, uint8_t n) {
  ogm::withStackSpace([&] {
    EvaluationState& state = currentEvaluationState();
    EvCell* applied = function->evaluateToNew();
    EvCell* value;
    try {
      EvaluationStackMark mark(state);
      for (uint8_t i = 0; i < n; ++i) state.pushCopy(arguments[i]);
      state.pushFrame(n);
      value = applied->applyToNew();
      state.popFrame();
    } catch (...) {
      EvCell::releaseAndFree(applied);
      throw;
    }
    EvCell::releaseAndFree(applied);
    EvCell::moveTo(value, *result);
  });
}

void releaseValue(EvCell* value) {
  if (value != nullptr) EvCell::releaseAndFree(value);
}

constinit const FENU_ExternLib::ParentContext kTable = {
    &makeInt,
    &makeFloat,
    &makeDateTime,
    &makeBool,
    &makeString,
    &makeExternalObject,
    &getExternalObject,
    &makeRecord,
    &makeArray,
    &threadEvaluationContext,
    &pushArgumentFrame,
    &popArgumentFrame,
    &ogm::threadExtendableStack,
    &ogm::isStackLimitReached,
    &ogm::enterNewStackBlock,
    &ogm::leaveStackBlock,
    &ogm::threadStackLimit,
    &ogm::runOnNewStack,
    &arrayElements,
    &applyFunction,
    &releaseValue,
};

}  // namespace

const FENU_ExternLib::ParentContext* parentContextTable() noexcept { return &kTable; }

}  // namespace FENU_Interpreter
