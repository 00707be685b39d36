/*
 * Evaluates a function body that has local named expressions. An evaluating call first puts one
 * lazy reference per local on the evaluation stack, then hands over to the same operation of the
 * body, which finds the locals there. Locals and body share one array, with the body last. Nothing
 * here pops the pushed cells, so they stay in place while the body runs.
 */
#include "fenucore/evaluator/NamedExpressionCells.h"

#include <new>

#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/FunctionCells.h"
#include "fenucore/evaluator/ProgramMetaData.h"
#include "fenucore/evaluator/ReferenceCells.h"

namespace FENU_Evaluator {

// Compiled as the function cells are: each evaluating operation forwards
// to the body in tail position, with nothing to destroy after the call.

EvNamedExpContextWrapper::EvNamedExpContextWrapper(EvCell* body, uint16_t n) {
  // With n = 2 the array has three elements: locals at 0 and 1, the body at 2. localCount()
  // derives n from this size.
  makeArray(std::size_t{n} + 1, kStaticTuplePrefix);
  EvCell::moveTo(body, element(n));
}

void EvNamedExpContextWrapper::pushLazyLocals() {
  EvaluationState& state = currentEvaluationState();
  const uint16_t n = localCount();
  for (uint16_t j = 0; j < n; ++j) {
    void* cell = allocateCells<1>();
    // The reference points at the array element itself, so the array must outlive the frame.
    EvCell* reference = new (cell) EvUpdatableExpressionReferenceCell(&local(j));
    try {
      state.pushMoved(EvReferenceToUpdatableDynamicCell(reference));
    } catch (...) {
      // Frees only the cell of this round; references pushed in earlier rounds stay on the stack.
      freeCells<1>(cell);
      throw;
    }
  }
}

void EvNamedExpContextWrapper::evaluate() {
  pushLazyLocals();
  return body().evaluate();
}

void EvNamedExpContextWrapper::evaluateTo(EvCell& out) {
  pushLazyLocals();
  return body().evaluateTo(out);
}

EvCell* EvNamedExpContextWrapper::evaluateToNew() {
  pushLazyLocals();
  return body().evaluateToNew();
}

int64_t EvNamedExpContextWrapper::asInt() {
  pushLazyLocals();
  return body().asInt();
}

double EvNamedExpContextWrapper::asFloat() {
  pushLazyLocals();
  return body().asFloat();
}

bool EvNamedExpContextWrapper::asBool() {
  pushLazyLocals();
  return body().asBool();
}

kvu::DateTime EvNamedExpContextWrapper::asDateTime() {
  pushLazyLocals();
  return body().asDateTime();
}

void EvNamedExpContextWrapper::asString(kvu::kvuStdString& io) {
  pushLazyLocals();
  return body().asString(io);
}

void EvNamedExpContextWrapper::getDataType(FENU_DataTypes::DataType& out) {
  // Pushes no locals, since the type is looked up and the body is not evaluated.
  getFunctionCellDataType(currentProgramMetaData(), body(), out);
}

void EvNamedExpContextWrapper::destroy(bool freeObject) {
  release();
  if (freeObject) delete this;
}

void EvNamedExpContextWrapper::release() {
  EvCell* cells = elements();
  // A released wrapper has a zero payload, so a second release, or destroy after release, does
  // nothing.
  if (cells == nullptr) return;
  releaseSubCells(&body(), 1);
  releaseThreadBlock(cells);
  setPayload(0);
}

void EvNamedExpContextWrapper::accept(AegVisitor& visitor) { visitor.VisitNamedExpContextWrapper(*this); }

int32_t EvNamedExpContextWrapper::argumentCount() { return localCount(); }

bool EvNamedExpContextWrapper::isFunctionCell() { return true; }

void EvNamedExpFunctionContextWrapper::accept(AegVisitor& visitor) {
  visitor.VisitNamedExpFunctionContextWrapper(*this);
}

}  // namespace FENU_Evaluator
