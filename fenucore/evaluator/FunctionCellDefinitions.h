#pragma once

// The members of the function-cell templates and the factories. Included
// only by the units that make the instances (FunctionCells*.cpp); everyone
// else sees the declarations of FunctionCells.h and FunctionCellFactories.h.

#include <array>
#include <bit>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "fenucore/evaluator/AegVisitor.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/FunctionCellFactories.h"
#include "fenucore/evaluator/FunctionCells.h"
#include "fenucore/memory/ExtendableStack.h"

namespace FENU_Evaluator {

namespace detail {

// What the two policies of a kind share, made once per arity
// (FunctionCellsShared.cpp). block is a call block of N + 1 cells.
template <unsigned N>
struct CallBlock {
  // The N argument cells, then the block back to pool N + 1.
  static void releaseArguments(EvCell* block) noexcept;
  // The body borrowed: sub-cell N is emptied unreleased, then all N + 1
  // sub-cells are released and the block goes back.
  static void destroyBorrowing(EvCell* block) noexcept;
  // The body owned: released first, then as destroyBorrowing.
  static void destroyOwning(EvCell* block) noexcept;
};

template <unsigned N>
void CallBlock<N>::releaseArguments(EvCell* block) noexcept {
  if constexpr (N > 0) releaseSubCells(block, N);
  freeCells<N + 1>(block);
}

template <unsigned N>
void CallBlock<N>::destroyBorrowing(EvCell* block) noexcept {
  new (block + N) EvCell();
  releaseSubCells(block, N + 1);
  freeCells<N + 1>(block);
}

template <unsigned N>
void CallBlock<N>::destroyOwning(EvCell* block) noexcept {
  releaseSubCells(block + N, 1);
  destroyBorrowing(block);
}

// Whether the policy's calls begin with the stack-saver check.
template <class P>
inline constexpr bool kChecksStack = std::is_same_v<P, StackPolicy_StackSaverOn>;

// The N argument cells' evaluate, in order: N values pushed.
template <unsigned N>
[[gnu::always_inline]] inline void evaluateArguments(EvCell* cells) {
  if constexpr (N > 0)
    for (unsigned i = 0; i < N; ++i) cells[i].evaluate();
}

// The current state once the N arguments have been evaluated: with an
// argument, that evaluation pushed its value on the state, so it exists.
template <unsigned N>
[[gnu::always_inline]] inline EvaluationState& stateAfterArguments() {
  if constexpr (N > 0)
    return *tlsCurrentEvaluationState;
  else
    return currentEvaluationState();
}

// C2 to C5 of a typed result: the arguments, a frame of them, the body's
// typed operation (typed), the frame popped; typed's result is returned.
template <unsigned N, class Typed>
[[gnu::always_inline]] inline auto callTyped(EvCell* cells, Typed typed) {
  evaluateArguments<N>(cells);
  EvaluationState& state = stateAfterArguments<N>();
  state.pushFrame(N);
  if constexpr (std::is_void_v<decltype(typed(cells[N]))>) {
    typed(cells[N]);
    state.popOwnFrame();
  } else {
    const auto result = typed(cells[N]);
    state.popOwnFrame();
    return result;
  }
}

// T2 and T3 of a tail call: the arguments replace the running frame's.
template <unsigned N>
[[gnu::always_inline]] inline void replaceFrameWithArguments(EvCell* cells) {
  evaluateArguments<N>(cells);
  stateAfterArguments<N>().replaceFrame(N);
}

// The dynamic call of both policies. cells is a call block of N + 1 cells.
template <unsigned N>
struct DynamicCall {
  static void evaluate(EvCell* cells);
  static void evaluateTo(EvCell* cells, EvCell& out);
  static EvCell* evaluateToNew(EvCell* cells);
  // evaluate, then the result off the stack.
  static int64_t asInt(EvCell* cells);
  static double asFloat(EvCell* cells);
  static bool asBool(EvCell* cells);
  static kvu::DateTime asDateTime(EvCell* cells);
  static void asString(EvCell* cells, kvu::kvuStdString& io);
};

// The payload of the value on top, which leaves the stack unreleased: a
// typed result that owns nothing.
inline uint64_t takeTopPayload() noexcept {
  EvaluationState& state = *tlsCurrentEvaluationState;
  const uint64_t payload = state.topValue().payload();
  state.dropTop();
  return payload;
}

// F is invisible to the evaluation stack and its marks: it goes back here
// when the frame push or the application fails.
template <unsigned N>
void DynamicCall<N>::evaluate(EvCell* cells) {
  evaluateArguments<N>(cells);
  EvCell* function = cells[N].evaluateToNew();
  EvaluationState& state = currentEvaluationState();
  try {
    state.pushFrame(N);
    function->apply();
  } catch (...) {
    EvCell::releaseAndFree(function);
    throw;
  }
  state.popFrameMovingResult();
  EvCell::releaseAndFree(function);
}

template <unsigned N>
void DynamicCall<N>::evaluateTo(EvCell* cells, EvCell& out) {
  evaluateArguments<N>(cells);
  EvCell* function = cells[N].evaluateToNew();
  EvaluationState& state = currentEvaluationState();
  try {
    state.pushFrame(N);
    function->applyTo(out);
  } catch (...) {
    EvCell::releaseAndFree(function);
    throw;
  }
  state.popOwnFrame();
  EvCell::releaseAndFree(function);
}

template <unsigned N>
EvCell* DynamicCall<N>::evaluateToNew(EvCell* cells) {
  evaluateArguments<N>(cells);
  EvCell* function = cells[N].evaluateToNew();
  EvaluationState& state = currentEvaluationState();
  EvCell* result;
  try {
    state.pushFrame(N);
    result = function->applyToNew();
  } catch (...) {
    EvCell::releaseAndFree(function);
    throw;
  }
  state.popOwnFrame();
  EvCell::releaseAndFree(function);
  return result;
}

template <unsigned N>
int64_t DynamicCall<N>::asInt(EvCell* cells) {
  evaluate(cells);
  return static_cast<int64_t>(takeTopPayload());
}

template <unsigned N>
double DynamicCall<N>::asFloat(EvCell* cells) {
  evaluate(cells);
  return std::bit_cast<double>(takeTopPayload());
}

template <unsigned N>
bool DynamicCall<N>::asBool(EvCell* cells) {
  evaluate(cells);
  return takeTopPayload() != 0;
}

template <unsigned N>
kvu::DateTime DynamicCall<N>::asDateTime(EvCell* cells) {
  evaluate(cells);
  return kvu::DateTime::fromPacked(takeTopPayload());
}

// The text is copied into io while the value is still on the stack, so
// that a failing copy leaves io as it was and the value where it lies.
template <unsigned N>
void DynamicCall<N>::asString(EvCell* cells, kvu::kvuStdString& io) {
  evaluate(cells);
  EvaluationState& state = currentEvaluationState();
  state.topValue().asString(io);
  state.popAndRelease();
}

#define FENU_EXTERN_CALL_BLOCK(N) extern template struct CallBlock<N>; extern template struct DynamicCall<N>;
FENU_ARITIES_0_16(FENU_EXTERN_CALL_BLOCK)
#undef FENU_EXTERN_CALL_BLOCK

// "MetaType" into out, unless out already holds it.
void assignMetaType(FENU_DataTypes::DataType& out);
// kvu::Exception 9 with the sub-code, "Typed function reference
// evaluation!": a function value asked for an Int, Float, Bool, DateTime or
// String.
[[noreturn]] void refuseTypedFunctionValue(int subCode);
#ifndef NDEBUG
// Every open position among the held arguments names an argument of the
// current frame (the type checker's promise).
void checkOpenPositions(const EvCell* held, unsigned count);
#endif
// std::runtime_error "Not sure if we should ever be here...": the afterCopy
// of a graph cell that is never a value.
[[noreturn]] void refuseCopyOfGraphCell();

}  // namespace detail

// EvClosureWithRefCountCell

template <unsigned K, class D>
EvClosureWithRefCountCell<K, D>::EvClosureWithRefCountCell() {
  static_assert(sizeof(EvClosureWithRefCountCell) == 16);
  new (this->extraData()) D{1};
}

template <unsigned K, class D>
D& EvClosureWithRefCountCell<K, D>::closureData() const noexcept {
  return *std::launder(reinterpret_cast<D*>(this->extraData()));
}

template <unsigned K, class D>
void EvClosureWithRefCountCell<K, D>::destroy(bool freeObject) {
  destroySharedClosure();
  if (freeObject) delete this;
}

template <unsigned K, class D>
void EvClosureWithRefCountCell<K, D>::release() {
  destroySharedClosure();
}

template <unsigned K, class D>
void EvClosureWithRefCountCell<K, D>::afterCopy() {
  closureData().count.fetch_add(1, std::memory_order_relaxed);
}

template <unsigned K, class D>
void EvClosureWithRefCountCell<K, D>::destroySharedClosure() noexcept {
  if (this->payload() == 0) return;
  // The last holder reads the sub-cells that the others wrote before they
  // let go: acquire and release both.
  if (closureData().count.fetch_sub(1, std::memory_order_acq_rel) != 1) this->setPayload(0);
  this->destroyClosure();
}

// EvFunctionCell

template <unsigned N, class P>
EvFunctionCell<N, P>::EvFunctionCell(const EvCell& body) {
  static_assert(sizeof(EvFunctionCell) == 16);
  EvCell::rawCopy(&this->subCell(N), body);
}

template <unsigned N, class P>
EvFunctionCell<N, P>::EvFunctionCell() = default;

// The call. Step S (the stack-saver check) comes first, before anything is
// evaluated, so that on a new block the call starts again from the start.

template <unsigned N, class P>
void EvFunctionCell<N, P>::evaluate() {
  if constexpr (detail::kChecksStack<P>)
    if (ogm::stackLowMarkPassed()) [[unlikely]] return StackPolicy_StackSaverOn::evaluate(*this);
  EvCell* cells = this->subCells();
  detail::evaluateArguments<N>(cells);
  EvaluationState& state = detail::stateAfterArguments<N>();
  state.pushFrame(N);
  cells[N].evaluate();
  state.popFrameMovingResult();
}

template <unsigned N, class P>
void EvFunctionCell<N, P>::evaluateTo(EvCell& out) {
  if constexpr (detail::kChecksStack<P>)
    if (ogm::stackLowMarkPassed()) [[unlikely]] return StackPolicy_StackSaverOn::evaluateTo(*this, out);
  EvCell* cells = this->subCells();
  detail::evaluateArguments<N>(cells);
  EvaluationState& state = detail::stateAfterArguments<N>();
  state.pushFrame(N);
  cells[N].evaluateTo(out);
  state.popOwnFrame();
}

template <unsigned N, class P>
EvCell* EvFunctionCell<N, P>::evaluateToNew() {
  if constexpr (detail::kChecksStack<P>)
    if (ogm::stackLowMarkPassed()) [[unlikely]] return StackPolicy_StackSaverOn::evaluateToNew(*this);
  EvCell* cells = this->subCells();
  detail::evaluateArguments<N>(cells);
  EvaluationState& state = detail::stateAfterArguments<N>();
  state.pushFrame(N);
  EvCell* result = cells[N].evaluateToNew();
  state.popOwnFrame();
  return result;
}

// C4 hands the typed request to the body; its result does not depend on
// the arguments that popOwnFrame then releases (a string is in io already).

template <unsigned N, class P>
int64_t EvFunctionCell<N, P>::asInt() {
  if constexpr (detail::kChecksStack<P>)
    if (ogm::stackLowMarkPassed()) [[unlikely]] return StackPolicy_StackSaverOn::asInt(*this);
  return detail::callTyped<N>(this->subCells(), [](EvCell& body) { return body.asInt(); });
}

template <unsigned N, class P>
double EvFunctionCell<N, P>::asFloat() {
  if constexpr (detail::kChecksStack<P>)
    if (ogm::stackLowMarkPassed()) [[unlikely]] return StackPolicy_StackSaverOn::asFloat(*this);
  return detail::callTyped<N>(this->subCells(), [](EvCell& body) { return body.asFloat(); });
}

template <unsigned N, class P>
bool EvFunctionCell<N, P>::asBool() {
  if constexpr (detail::kChecksStack<P>)
    if (ogm::stackLowMarkPassed()) [[unlikely]] return StackPolicy_StackSaverOn::asBool(*this);
  return detail::callTyped<N>(this->subCells(), [](EvCell& body) { return body.asBool(); });
}

template <unsigned N, class P>
kvu::DateTime EvFunctionCell<N, P>::asDateTime() {
  if constexpr (detail::kChecksStack<P>)
    if (ogm::stackLowMarkPassed()) [[unlikely]] return StackPolicy_StackSaverOn::asDateTime(*this);
  return detail::callTyped<N>(this->subCells(), [](EvCell& body) { return body.asDateTime(); });
}

template <unsigned N, class P>
void EvFunctionCell<N, P>::asString(kvu::kvuStdString& io) {
  if constexpr (detail::kChecksStack<P>)
    if (ogm::stackLowMarkPassed()) [[unlikely]] return StackPolicy_StackSaverOn::asString(*this, io);
  detail::callTyped<N>(this->subCells(), [&io](EvCell& body) { body.asString(io); });
}

template <unsigned N, class P>
void EvFunctionCell<N, P>::getDataType(FENU_DataTypes::DataType& out) {
  getFunctionCellDataType(currentProgramMetaData(), this->subCell(N), out);
}

template <unsigned N, class P>
void EvFunctionCell<N, P>::destroy(bool freeObject) {
  destroyFunctionCell();
  if (freeObject) delete this;
}

template <unsigned N, class P>
void EvFunctionCell<N, P>::release() {
  if (EvCell* block = this->subCells()) detail::CallBlock<N>::releaseArguments(block);
}

template <unsigned N, class P>
void EvFunctionCell<N, P>::accept(AegVisitor& visitor) {
  visitor.VisitFunctionCell(*this);
}

template <unsigned N, class P>
void EvFunctionCell<N, P>::afterCopy() {
  detail::refuseCopyOfGraphCell();
}

template <unsigned N, class P>
int32_t EvFunctionCell<N, P>::argumentCount() {
  return N;
}

template <unsigned N, class P>
bool EvFunctionCell<N, P>::isFunctionCell() {
  return true;
}

template <unsigned N, class P>
void EvFunctionCell<N, P>::destroyFunctionCell() noexcept {
  if (EvCell* block = this->subCells()) detail::CallBlock<N>::destroyBorrowing(block);
}

// EvTailCallFunctionCell

template <unsigned N, class P>
EvTailCallFunctionCell<N, P>::EvTailCallFunctionCell(const EvCell& body) : EvFunctionCell<N, P>(body) {
  static_assert(sizeof(EvTailCallFunctionCell) == 16);
}

// The body call is the last statement and nothing with a destructor is
// alive at it, so that the compiler enters the body by a jump.

template <unsigned N, class P>
void EvTailCallFunctionCell<N, P>::evaluate() {
  if constexpr (detail::kChecksStack<P>)
    if (ogm::stackLowMarkPassed()) [[unlikely]] return StackPolicy_StackSaverOn::evaluate(*this);
  EvCell* cells = this->subCells();
  detail::evaluateArguments<N>(cells);
  detail::stateAfterArguments<N>().replaceFrame(N);
  return cells[N].evaluate();
}

template <unsigned N, class P>
void EvTailCallFunctionCell<N, P>::evaluateTo(EvCell& out) {
  if constexpr (detail::kChecksStack<P>)
    if (ogm::stackLowMarkPassed()) [[unlikely]] return StackPolicy_StackSaverOn::evaluateTo(*this, out);
  EvCell* cells = this->subCells();
  detail::evaluateArguments<N>(cells);
  detail::stateAfterArguments<N>().replaceFrame(N);
  return cells[N].evaluateTo(out);
}

template <unsigned N, class P>
EvCell* EvTailCallFunctionCell<N, P>::evaluateToNew() {
  if constexpr (detail::kChecksStack<P>)
    if (ogm::stackLowMarkPassed()) [[unlikely]] return StackPolicy_StackSaverOn::evaluateToNew(*this);
  EvCell* cells = this->subCells();
  detail::evaluateArguments<N>(cells);
  detail::stateAfterArguments<N>().replaceFrame(N);
  return cells[N].evaluateToNew();
}

template <unsigned N, class P>
int64_t EvTailCallFunctionCell<N, P>::asInt() {
  if constexpr (detail::kChecksStack<P>)
    if (ogm::stackLowMarkPassed()) [[unlikely]] return StackPolicy_StackSaverOn::asInt(*this);
  EvCell* cells = this->subCells();
  detail::replaceFrameWithArguments<N>(cells);
  return cells[N].asInt();
}

template <unsigned N, class P>
double EvTailCallFunctionCell<N, P>::asFloat() {
  if constexpr (detail::kChecksStack<P>)
    if (ogm::stackLowMarkPassed()) [[unlikely]] return StackPolicy_StackSaverOn::asFloat(*this);
  EvCell* cells = this->subCells();
  detail::replaceFrameWithArguments<N>(cells);
  return cells[N].asFloat();
}

template <unsigned N, class P>
bool EvTailCallFunctionCell<N, P>::asBool() {
  if constexpr (detail::kChecksStack<P>)
    if (ogm::stackLowMarkPassed()) [[unlikely]] return StackPolicy_StackSaverOn::asBool(*this);
  EvCell* cells = this->subCells();
  detail::replaceFrameWithArguments<N>(cells);
  return cells[N].asBool();
}

template <unsigned N, class P>
kvu::DateTime EvTailCallFunctionCell<N, P>::asDateTime() {
  if constexpr (detail::kChecksStack<P>)
    if (ogm::stackLowMarkPassed()) [[unlikely]] return StackPolicy_StackSaverOn::asDateTime(*this);
  EvCell* cells = this->subCells();
  detail::replaceFrameWithArguments<N>(cells);
  return cells[N].asDateTime();
}

template <unsigned N, class P>
void EvTailCallFunctionCell<N, P>::asString(kvu::kvuStdString& io) {
  if constexpr (detail::kChecksStack<P>)
    if (ogm::stackLowMarkPassed()) [[unlikely]] return StackPolicy_StackSaverOn::asString(*this, io);
  EvCell* cells = this->subCells();
  detail::replaceFrameWithArguments<N>(cells);
  return cells[N].asString(io);
}

// EvDynamicFunctionCell

template <unsigned N, class P>
void EvDynamicFunctionCell<N, P>::evaluate() {
  return detail::DynamicCall<N>::evaluate(this->subCells());
}

template <unsigned N, class P>
void EvDynamicFunctionCell<N, P>::evaluateTo(EvCell& out) {
  return detail::DynamicCall<N>::evaluateTo(this->subCells(), out);
}

template <unsigned N, class P>
EvCell* EvDynamicFunctionCell<N, P>::evaluateToNew() {
  return detail::DynamicCall<N>::evaluateToNew(this->subCells());
}

template <unsigned N, class P>
int64_t EvDynamicFunctionCell<N, P>::asInt() {
  return detail::DynamicCall<N>::asInt(this->subCells());
}

template <unsigned N, class P>
double EvDynamicFunctionCell<N, P>::asFloat() {
  return detail::DynamicCall<N>::asFloat(this->subCells());
}

template <unsigned N, class P>
bool EvDynamicFunctionCell<N, P>::asBool() {
  return detail::DynamicCall<N>::asBool(this->subCells());
}

template <unsigned N, class P>
kvu::DateTime EvDynamicFunctionCell<N, P>::asDateTime() {
  return detail::DynamicCall<N>::asDateTime(this->subCells());
}

template <unsigned N, class P>
void EvDynamicFunctionCell<N, P>::asString(kvu::kvuStdString& io) {
  detail::DynamicCall<N>::asString(this->subCells(), io);
}

template <unsigned N, class P>
EvDynamicFunctionCell<N, P>::EvDynamicFunctionCell() {
  static_assert(sizeof(EvDynamicFunctionCell) == 16);
}

template <unsigned N, class P>
EvDynamicFunctionCell<N, P>::EvDynamicFunctionCell(const EvCell& body) : EvFunctionCell<N, P>(body) {}

template <unsigned N, class P>
void EvDynamicFunctionCell<N, P>::getDataType(FENU_DataTypes::DataType& out) {
  detail::assignMetaType(out);
}

template <unsigned N, class P>
void EvDynamicFunctionCell<N, P>::destroy(bool freeObject) {
  destroyDynamicFunctionCell();
  if (freeObject) delete this;
}

template <unsigned N, class P>
void EvDynamicFunctionCell<N, P>::release() {
  EvClosureCell<N + 1, 0>::release();
}

template <unsigned N, class P>
void EvDynamicFunctionCell<N, P>::accept(AegVisitor& visitor) {
  visitor.VisitDynamicFunctionCell(*this);
}

template <unsigned N, class P>
void EvDynamicFunctionCell<N, P>::destroyDynamicFunctionCell() noexcept {
  if (EvCell* block = this->subCells()) detail::CallBlock<N>::destroyOwning(block);
}

// EvPartialApplicationCell

template <unsigned N, class P>
EvPartialApplicationCell<N, P>::EvPartialApplicationCell() {
  static_assert(sizeof(EvPartialApplicationCell) == 16);
}

namespace detail {

// Steps P1 to P4 of a partial application whose block is cells: the new
// curried value of the policy P, built at out, or with out null in a new
// cell of the calling thread's pool 1 (taken after the function value).
// When a step fails, what was made is given back, out holds nothing and
// the exception passes on.
template <unsigned N, class P>
EvCell* makeCurriedValue(EvCell* cells, EvCell* out) {
  using Curried = EvCurriedFunctionCell<N, P>;
  EvCell* function = cells[N].evaluateToNew();
  void* place = out;
  Curried* value;
  try {
    if (place == nullptr) place = allocateCells<1>();
    try {
      value = new (place) Curried(*function);
    } catch (...) {
      if (out == nullptr)
        freeCells<1>(place);
      else
        new (out) EvCell();
      throw;
    }
  } catch (...) {
    EvCell::releaseAndFree(function);
    throw;
  }
  // The value holds its own share of the function now.
  EvCell::releaseAndFree(function);
  EvCell* held = value->subCells();
  try {
    for (unsigned i = 0; i < N; ++i) cells[i].evaluateTo(held[i]);
  } catch (...) {
    // The held arguments not yet made are empty cells.
    value->release();
    if (out == nullptr)
      freeCells<1>(value);
    else
      new (out) EvCell();
    throw;
  }
  return value;
}

}  // namespace detail

template <unsigned N, class P>
void EvPartialApplicationCell<N, P>::evaluate() {
  EvCell* value = detail::makeCurriedValue<N, P>(this->subCells(), nullptr);
  try {
    currentEvaluationState().pushMoved(*value);
  } catch (...) {
    EvCell::releaseAndFree(value);
    throw;
  }
  // The stack's copy is the holder now.
  freeCells<1>(value);
}

template <unsigned N, class P>
void EvPartialApplicationCell<N, P>::evaluateTo(EvCell& out) {
  detail::makeCurriedValue<N, P>(this->subCells(), &out);
}

template <unsigned N, class P>
EvCell* EvPartialApplicationCell<N, P>::evaluateToNew() {
  return detail::makeCurriedValue<N, P>(this->subCells(), nullptr);
}

template <unsigned N, class P>
int64_t EvPartialApplicationCell<N, P>::asInt() {
  detail::refuseTypedFunctionValue(11);
}

template <unsigned N, class P>
double EvPartialApplicationCell<N, P>::asFloat() {
  detail::refuseTypedFunctionValue(12);
}

template <unsigned N, class P>
bool EvPartialApplicationCell<N, P>::asBool() {
  detail::refuseTypedFunctionValue(13);
}

template <unsigned N, class P>
kvu::DateTime EvPartialApplicationCell<N, P>::asDateTime() {
  detail::refuseTypedFunctionValue(14);
}

template <unsigned N, class P>
void EvPartialApplicationCell<N, P>::asString(kvu::kvuStdString&) {
  detail::refuseTypedFunctionValue(15);
}

template <unsigned N, class P>
void EvPartialApplicationCell<N, P>::accept(AegVisitor& visitor) {
  visitor.VisitPartialApplicationCell(*this);
}

// EvCurriedFunctionCell

template <unsigned N, class P>
EvCurriedFunctionCell<N, P>::EvCurriedFunctionCell(const EvCell& function) {
  static_assert(sizeof(EvCurriedFunctionCell) == 16);
  EvCell& slot = this->subCell(N);
  if (&function == &slot) return;
  // The empty cell there needs no release.
  EvCell::rawCopy(&slot, function);
  try {
    slot.afterCopy();
  } catch (...) {
    // A copy whose afterCopy failed owns nothing: it must not be released.
    new (&slot) EvCell();
    this->destroySharedClosure();
    throw;
  }
}

template <unsigned N, class P>
void EvCurriedFunctionCell<N, P>::getDataType(FENU_DataTypes::DataType& out) {
  detail::assignMetaType(out);
}

template <unsigned N, class P>
EvCurriedFunctionCell<N, P>::EvCurriedFunctionCell(Unfilled) {}

// A copy's afterCopy is one atomic increment and cannot fail.

template <unsigned N, class P>
void EvCurriedFunctionCell<N, P>::evaluate() {
  currentEvaluationState().pushCopy(*this);
}

template <unsigned N, class P>
void EvCurriedFunctionCell<N, P>::evaluateTo(EvCell& out) {
  EvCell::rawCopy(&out, *this)->afterCopy();
}

template <unsigned N, class P>
EvCell* EvCurriedFunctionCell<N, P>::evaluateToNew() {
  EvCell* copy = EvCell::rawCopy(allocateCells<1>(), *this);
  copy->afterCopy();
  return copy;
}

template <unsigned N, class P>
int64_t EvCurriedFunctionCell<N, P>::asInt() {
  detail::refuseTypedFunctionValue(21);
}

template <unsigned N, class P>
double EvCurriedFunctionCell<N, P>::asFloat() {
  detail::refuseTypedFunctionValue(22);
}

template <unsigned N, class P>
bool EvCurriedFunctionCell<N, P>::asBool() {
  detail::refuseTypedFunctionValue(23);
}

template <unsigned N, class P>
kvu::DateTime EvCurriedFunctionCell<N, P>::asDateTime() {
  detail::refuseTypedFunctionValue(24);
}

template <unsigned N, class P>
void EvCurriedFunctionCell<N, P>::asString(kvu::kvuStdString&) {
  detail::refuseTypedFunctionValue(25);
}

// The held arguments are pushed before the new frame exists, so that open
// positions read the caller's frame.

template <unsigned N, class P>
void EvCurriedFunctionCell<N, P>::apply() {
  if constexpr (detail::kChecksStack<P>)
    if (ogm::stackLowMarkPassed()) [[unlikely]] return StackPolicy_StackSaverOn::apply(*this);
  EvCell* cells = this->subCells();
#ifndef NDEBUG
  detail::checkOpenPositions(cells, N);
#endif
  detail::evaluateArguments<N>(cells);
  EvaluationState& state = detail::stateAfterArguments<N>();
  state.pushFrame(N);
  cells[N].apply();
  state.popFrameMovingResult();
}

template <unsigned N, class P>
void EvCurriedFunctionCell<N, P>::applyTo(EvCell& out) {
  if constexpr (detail::kChecksStack<P>)
    if (ogm::stackLowMarkPassed()) [[unlikely]] return StackPolicy_StackSaverOn::applyTo(*this, out);
  EvCell* cells = this->subCells();
#ifndef NDEBUG
  detail::checkOpenPositions(cells, N);
#endif
  detail::evaluateArguments<N>(cells);
  EvaluationState& state = detail::stateAfterArguments<N>();
  state.pushFrame(N);
  cells[N].applyTo(out);
  state.popOwnFrame();
}

template <unsigned N, class P>
EvCell* EvCurriedFunctionCell<N, P>::applyToNew() {
  if constexpr (detail::kChecksStack<P>)
    if (ogm::stackLowMarkPassed()) [[unlikely]] return StackPolicy_StackSaverOn::applyToNew(*this);
  EvCell* cells = this->subCells();
#ifndef NDEBUG
  detail::checkOpenPositions(cells, N);
#endif
  detail::evaluateArguments<N>(cells);
  EvaluationState& state = detail::stateAfterArguments<N>();
  state.pushFrame(N);
  EvCell* result = cells[N].applyToNew();
  state.popOwnFrame();
  return result;
}

template <unsigned N, class P>
void EvCurriedFunctionCell<N, P>::copyTo(EvCell& out) {
  EvCurriedFunctionCell* copy = nullptr;
  try {
    copy = new (&out) EvCurriedFunctionCell(Unfilled{});
    EvCell* from = this->subCells();
    EvCell* to = copy->subCells();
    for (unsigned i = 0; i <= N; ++i) from[i].copyTo(to[i]);
  } catch (...) {
    // The sub-cells not yet copied are empty cells.
    if (copy != nullptr) copy->release();
    new (&out) EvCell();
    throw;
  }
}

// The factories: one table of constructors per kind and policy, indexed by
// the arity once it is known to be in range. The cell object comes from
// pool 1 before the block; when the block cannot be had, it goes back.

namespace detail {

template <class Cell>
EvCell* constructWithBody(void* at, const EvCell& body) {
  return new (at) Cell(body);
}

template <class Cell>
EvCell* constructEmpty(void* at) {
  return new (at) Cell();
}

template <template <unsigned, class> class Kind, class P, unsigned First, unsigned... I>
constexpr auto bodyConstructors(std::integer_sequence<unsigned, I...>) {
  return std::array<EvCell* (*)(void*, const EvCell&), sizeof...(I)>{&constructWithBody<Kind<First + I, P>>...};
}

template <template <unsigned, class> class Kind, class P, unsigned First, unsigned... I>
constexpr auto emptyConstructors(std::integer_sequence<unsigned, I...>) {
  return std::array<EvCell* (*)(void*), sizeof...(I)>{&constructEmpty<Kind<First + I, P>>...};
}

template <class Construct, class... Arguments>
EvCell* inPoolCell(Construct construct, const Arguments&... arguments) {
  void* cell = allocateCells<1>();
  try {
    return construct(cell, arguments...);
  } catch (...) {
    freeCells<1>(cell);
    throw;
  }
}

inline constexpr auto kCallArities = std::make_integer_sequence<unsigned, 17>();
inline constexpr auto kPartialArities = std::make_integer_sequence<unsigned, 16>();

}  // namespace detail

template <class P>
EvCell* newFunctionCell(const EvCell& body, uint32_t arity) {
  static constexpr auto constructors = detail::bodyConstructors<EvFunctionCell, P, 0>(detail::kCallArities);
  if (arity >= constructors.size()) return nullptr;
  return detail::inPoolCell(constructors[arity], body);
}

template <class P>
EvCell* newTailCallFunctionCell(const EvCell& body, uint32_t arity) {
  static constexpr auto constructors = detail::bodyConstructors<EvTailCallFunctionCell, P, 0>(detail::kCallArities);
  if (arity >= constructors.size()) return nullptr;
  return detail::inPoolCell(constructors[arity], body);
}

template <class P>
EvCell* newDynamicFunctionCell(const EvCell& body, uint32_t arity) {
  static constexpr auto constructors = detail::bodyConstructors<EvDynamicFunctionCell, P, 0>(detail::kCallArities);
  if (arity >= constructors.size()) return nullptr;
  return detail::inPoolCell(constructors[arity], body);
}

template <class P>
EvCell* newEmptyDynamicFunctionCell(uint32_t arity) {
  static constexpr auto constructors = detail::emptyConstructors<EvDynamicFunctionCell, P, 0>(detail::kCallArities);
  if (arity >= constructors.size()) return nullptr;
  return detail::inPoolCell(constructors[arity]);
}

template <class P>
EvCell* newPartialApplicationCell(uint32_t arity) {
  static constexpr auto constructors =
      detail::emptyConstructors<EvPartialApplicationCell, P, 1>(detail::kPartialArities);
  // Arity 0 wraps round to the largest number.
  if (arity - 1 >= constructors.size()) return nullptr;
  return detail::inPoolCell(constructors[arity - 1]);
}

}  // namespace FENU_Evaluator
