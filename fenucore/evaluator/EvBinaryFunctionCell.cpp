/*
 * Evaluates a native function by passing its entry the current argument base and a cell to write
 * the result into. Except for evaluateTo, which uses the caller's cell, the results go through
 * callIntoNewCell: they are then moved to the stack, handed on, or read for their payload and
 * dropped. The entry and type sit in a binding owned by one cell, made on construction or
 * afterCopy and given up by release or destroy.
 */
#include "fenucore/evaluator/EvBinaryFunctionCell.h"

#include <cstring>
#include <new>

#include "fenucore/evaluator/AegVisitor.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvaluationState.h"

namespace FENU_Evaluator {

namespace {

EvBinaryFunctionCell::Binding* newBinding(BinaryFunctionEntry entry, const FENU_DataTypes::DataTypeImp& type) {
  void* cell = allocateCells<1>();
  try {
    return new (cell) EvBinaryFunctionCell::Binding{entry, type.ShareOrClone()};
  } catch (...) {
    freeCells<1>(cell);
    throw;
  }
}

EvCell* argumentBase() { return currentEvaluationState().argumentBase(); }

// A result read only by its payload is released and its cell given back
// also when reading it throws.
class Result {
 public:
  explicit Result(EvCell* cell) noexcept : cell_(cell) {}
  ~Result() { EvCell::releaseAndFree(cell_); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  EvCell* operator->() const noexcept { return cell_; }

 private:
  EvCell* cell_;
};

}  // namespace

EvBinaryFunctionCell::EvBinaryFunctionCell(BinaryFunctionEntry entry, const FENU_DataTypes::DataType& type) {
  setPayloadPointer(newBinding(entry, *type));
}

EvCell* EvBinaryFunctionCell::callIntoNewCell() const {
  // The base is read before the allocation, so a failure here leaves no cell to return.
  EvCell* base = argumentBase();
  EvCell* result = static_cast<EvCell*>(allocateCells<1>());
  try {
    binding().entry(result, base);
  } catch (...) {
    // Freed without release: after a throw the cell may not hold a complete value.
    freeCells<1>(result);
    throw;
  }
  return result;
}

void EvBinaryFunctionCell::evaluate() {
  EvCell* result = callIntoNewCell();
  // The value's ownership moves to the stack.
  try {
    currentEvaluationState().pushMoved(*result);
  } catch (...) {
    releaseAndFree(result);
    throw;
  }
  // The stack owns the value now; a release here would give it up a second time.
  freeCells<1>(result);
}

void EvBinaryFunctionCell::evaluateTo(EvCell& out) { binding().entry(&out, argumentBase()); }

EvCell* EvBinaryFunctionCell::evaluateToNew() { return callIntoNewCell(); }

// The temporary Result lives until the return value is made, so the payload is read before its
// cell is freed.
int64_t EvBinaryFunctionCell::asInt() { return Result(callIntoNewCell())->payloadInt(); }

double EvBinaryFunctionCell::asFloat() {
  // The word holds the bits of a double, not an integer to convert: 0x3FF0000000000000 reads as
  // 1.0.
  const uint64_t bits = Result(callIntoNewCell())->payload();
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool EvBinaryFunctionCell::asBool() { return Result(callIntoNewCell())->payload() != 0; }

kvu::DateTime EvBinaryFunctionCell::asDateTime() {
  return kvu::DateTime::fromPacked(Result(callIntoNewCell())->payload());
}

void EvBinaryFunctionCell::asString(kvu::kvuStdString& io) {
  Result result(callIntoNewCell());
  io = kvu::kvuStdString(result->payloadPointer<kvu::kvuStdString::tBaseString>()->text);
}

// The payload keeps its old address, so a cell may go through release or destroy once, not both.
void EvBinaryFunctionCell::giveUpBinding() noexcept {
  Binding* bound = payloadPointer<Binding>();
  bound->type->Release();
  freeCells<1>(bound);
}

void EvBinaryFunctionCell::destroy(bool freeObject) {
  giveUpBinding();
  EvCell::destroy(freeObject);
}

void EvBinaryFunctionCell::release() { giveUpBinding(); }

void EvBinaryFunctionCell::accept(AegVisitor& visitor) { visitor.VisitBinaryFunctionCell(*this); }

EvCell* EvBinaryFunctionCell::newInstance() {
  void* cell = allocateCells<1>();
  EvCell* copy = rawCopy(cell, *this);
  try {
    copy->afterCopy();
  } catch (...) {
    // Freed without release, which would give up the binding that still belongs to the original.
    freeCells<1>(cell);
    throw;
  }
  return copy;
}

// The raw copy still points to the original's binding; a failure leaves it
// so, owning nothing of its own.
void EvBinaryFunctionCell::afterCopy() {
  const Binding& shared = binding();
  setPayloadPointer(newBinding(shared.entry, *shared.type));
}

EvCell* newBinaryFunctionCell(BinaryFunctionEntry entry, const FENU_DataTypes::DataType& type) {
  void* cell = allocateCells<1>();
  try {
    return new (cell) EvBinaryFunctionCell(entry, type);
  } catch (...) {
    freeCells<1>(cell);
    throw;
  }
}

}  // namespace FENU_Evaluator
