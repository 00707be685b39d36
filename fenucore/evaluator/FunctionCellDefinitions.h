#pragma once

// The members of the function-cell templates and the factories. Included
// only by the units that make the instances (FunctionCells*.cpp); everyone
// else sees the declarations of FunctionCells.h and FunctionCellFactories.h.

#include <array>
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

// The dynamic call of both policies. cells is a call block of N + 1 cells.
template <unsigned N>
struct DynamicCall {
  static void evaluate(EvCell* cells);
  static void evaluateTo(EvCell* cells, EvCell& out);
  static EvCell* evaluateToNew(EvCell* cells);
};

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
  state.popFrame();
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
  state.popFrame();
  EvCell::releaseAndFree(function);
  return result;
}

#define FENU_EXTERN_CALL_BLOCK(N) extern template struct CallBlock<N>; extern template struct DynamicCall<N>;
FENU_ARITIES_0_16(FENU_EXTERN_CALL_BLOCK)
#undef FENU_EXTERN_CALL_BLOCK

// "MetaType" into out, unless out already holds it.
void assignMetaType(FENU_DataTypes::DataType& out);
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
  EvaluationState& state = currentEvaluationState();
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
  EvaluationState& state = currentEvaluationState();
  state.pushFrame(N);
  cells[N].evaluateTo(out);
  state.popFrame();
}

template <unsigned N, class P>
EvCell* EvFunctionCell<N, P>::evaluateToNew() {
  if constexpr (detail::kChecksStack<P>)
    if (ogm::stackLowMarkPassed()) [[unlikely]] return StackPolicy_StackSaverOn::evaluateToNew(*this);
  EvCell* cells = this->subCells();
  detail::evaluateArguments<N>(cells);
  EvaluationState& state = currentEvaluationState();
  state.pushFrame(N);
  EvCell* result = cells[N].evaluateToNew();
  state.popFrame();
  return result;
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
  currentEvaluationState().replaceFrame(N);
  return cells[N].evaluate();
}

template <unsigned N, class P>
void EvTailCallFunctionCell<N, P>::evaluateTo(EvCell& out) {
  if constexpr (detail::kChecksStack<P>)
    if (ogm::stackLowMarkPassed()) [[unlikely]] return StackPolicy_StackSaverOn::evaluateTo(*this, out);
  EvCell* cells = this->subCells();
  detail::evaluateArguments<N>(cells);
  currentEvaluationState().replaceFrame(N);
  return cells[N].evaluateTo(out);
}

template <unsigned N, class P>
EvCell* EvTailCallFunctionCell<N, P>::evaluateToNew() {
  if constexpr (detail::kChecksStack<P>)
    if (ogm::stackLowMarkPassed()) [[unlikely]] return StackPolicy_StackSaverOn::evaluateToNew(*this);
  EvCell* cells = this->subCells();
  detail::evaluateArguments<N>(cells);
  currentEvaluationState().replaceFrame(N);
  return cells[N].evaluateToNew();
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
