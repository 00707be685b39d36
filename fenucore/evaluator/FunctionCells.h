#pragma once

#include <atomic>
#include <cstdint>

#include "fenucore/evaluator/EvClosureCell.h"
#include "fenucore/evaluator/ProgramMetaData.h"
#include "fenucore/evaluator/StackPolicy.h"

namespace FENU_DataTypes {
class DataType;
}

namespace FENU_Evaluator {

class AegVisitor;

// The cells through which a program calls functions, one class per kind,
// arity N and stack policy P (the two policies differ only in their class).
// The payload of each is a block of the calling thread's pools that holds
// the sub-cells in place: the N arguments, then at N what is called.
//
// The member definitions are not in this header: every instance is made
// once, in the instantiation units of FunctionCellDefinitions.h. Call cells
// come from the factories (FunctionCellFactories.h).

// The count of the holders of a shared closure block, after its sub-cells.
struct refCountClosureData {
  std::atomic<uint32_t> count;
};

static_assert(sizeof(refCountClosureData) == 4 && std::atomic<uint32_t>::is_always_lock_free);

// A closure whose block may be shared: copies are more holders of the same
// block (one atomic increment); the holder that lets go last releases the
// sub-cells and gives the block back, on whatever thread it runs.
template <unsigned K, class D>
class EvClosureWithRefCountCell : public EvClosureCell<K, sizeof(D)> {
 public:
  // K empty sub-cells and one holder.
  EvClosureWithRefCountCell();

  D& closureData() const noexcept;

  void destroy(bool freeObject) override;
  void release() override;
  void afterCopy() override;

 protected:
  // This level's destructor: one holder less; the last one runs the closure
  // level on the block, the others only forget it (payload null).
  void destroySharedClosure() noexcept;
};

// A call of a named function with N argument expressions. Sub-cell N is a
// raw copy of the function definition's cell, borrowed: releasing or
// destroying the call never touches it. The cell is a graph node and is
// never copied as a value.
template <unsigned N, class P>
class EvFunctionCell : public EvClosureCell<N + 1, 0> {
 public:
  // N empty argument cells; the body's two words into sub-cell N.
  explicit EvFunctionCell(const EvCell& body);

  // The call: the arguments are evaluated in order in the caller's frame,
  // a frame of them is pushed, the body is evaluated in it (the same
  // operation), the frame is popped. With StackPolicy_StackSaverOn a call
  // that finds the native stack below the thread's low mark first moves, as
  // a whole, to a new block of the extendable stack. A failure leaves the
  // frame and the values pushed so far for whoever catches it to unwind
  // (EvaluationStackMark).
  void evaluate() override;
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;
  // The typed results: the call's steps with the body's same typed
  // operation, whose result (for asString already in io) is held while the
  // frame is popped; no result value is pushed.
  int64_t asInt() override;
  double asFloat() override;
  bool asBool() override;
  kvu::DateTime asDateTime() override;
  void asString(kvu::kvuStdString& io) override;
  // The result type of the called function, as the program's metadata
  // knows it; Undefined otherwise.
  void getDataType(FENU_DataTypes::DataType& out) override;
  void destroy(bool freeObject) override;
  // The argument cells and the block; not the body.
  void release() override;
  void accept(AegVisitor& visitor) override;
  // Refused: std::runtime_error "Not sure if we should ever be here...".
  void afterCopy() override;
  int32_t argumentCount() override;
  bool isFunctionCell() override;

 protected:
  // All N + 1 sub-cells empty.
  EvFunctionCell();

  // This level's destructor: the body is emptied unreleased, then the
  // closure level gives up the arguments and the block.
  void destroyFunctionCell() noexcept;
};

// The same call in tail position: its evaluation replaces the caller's frame.
template <unsigned N, class P>
class EvTailCallFunctionCell : public EvFunctionCell<N, P> {
 public:
  explicit EvTailCallFunctionCell(const EvCell& body);

  // The arguments are evaluated in the running frame, replace its arguments
  // (and what lies above them) and the body is entered as the last step: a
  // chain of tail calls keeps the native stack, the evaluation stack and the
  // frame stack as they are. The owner of the running frame pops it. The
  // typed results enter the body's same typed operation the same way.
  void evaluate() override;
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;
  int64_t asInt() override;
  double asFloat() override;
  bool asBool() override;
  kvu::DateTime asDateTime() override;
  void asString(kvu::kvuStdString& io) override;
};

// A call of a function value known only at run time. Sub-cell N, the
// expression that yields the function, belongs to the cell.
template <unsigned N, class P>
class EvDynamicFunctionCell : public EvFunctionCell<N, P> {
 public:
  // All N + 1 sub-cells empty; the graph builder fills them.
  EvDynamicFunctionCell();
  // As EvFunctionCell, but what the body held now belongs to this cell.
  explicit EvDynamicFunctionCell(const EvCell& body);

  // The arguments are evaluated, then the function value F in a new pool
  // cell, both in the caller's frame; F is applied to a frame of the
  // arguments, the frame is popped and F is released and given back. When
  // the frame push or the application fails, F is given back before the
  // exception passes on; the rest is left for the catcher to unwind. Both
  // policies run the same code: no stack check of its own.
  void evaluate() override;
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;
  // The call's evaluate, then its one result taken off the stack: the
  // payload read as the kind asked for (the value owns nothing), or for
  // asString a copy of the text into io before the value is released.
  int64_t asInt() override;
  double asFloat() override;
  bool asBool() override;
  kvu::DateTime asDateTime() override;
  void asString(kvu::kvuStdString& io) override;
  // "MetaType".
  void getDataType(FENU_DataTypes::DataType& out) override;
  void destroy(bool freeObject) override;
  // All N + 1 sub-cells and the block.
  void release() override;
  void accept(AegVisitor& visitor) override;

 protected:
  // This level's destructor: the owned body is released, then the function
  // level runs.
  void destroyDynamicFunctionCell() noexcept;
};

// A partial application of a function of N arguments: sub-cells 0 to N - 1
// hold the supplied arguments or missing-argument placeholders, sub-cell N
// the function expression, all owned.
template <unsigned N, class P>
class EvPartialApplicationCell : public EvDynamicFunctionCell<N, P> {
  static_assert(N >= 1);

 public:
  // All N + 1 sub-cells empty; the graph builder fills them.
  EvPartialApplicationCell();

  // A new curried value EvCurriedFunctionCell<N,P> of its own block: the
  // function value is evaluated first, then the arguments in order, in the
  // caller's frame (a placeholder becomes an open position). No frame is
  // pushed and the native stack is not checked. When any step fails,
  // nothing made here stays behind: the function value and the new value
  // are released and their cells given back, out holds nothing, and the
  // exception passes on.
  void evaluate() override;
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;
  // A function value has no such form: kvu::Exception 9 with sub-codes 11
  // (asInt) to 15 (asString), before anything is evaluated.
  int64_t asInt() override;
  double asFloat() override;
  bool asBool() override;
  kvu::DateTime asDateTime() override;
  void asString(kvu::kvuStdString& io) override;
  void accept(AegVisitor& visitor) override;
};

// The value of a partial application: the function value in sub-cell N and
// the N arguments it holds, in a block shared by the value's copies.
template <unsigned N, class P>
class EvCurriedFunctionCell : public EvClosureWithRefCountCell<N + 1, refCountClosureData> {
  static_assert(N >= 1);

 public:
  // One holder, N empty argument cells, and the cell's own share of the
  // function value in sub-cell N (raw copy, then its afterCopy). When that
  // afterCopy fails, the block goes back and the exception passes on.
  explicit EvCurriedFunctionCell(const EvCell& function);

  // A copy of the value: one more holder of the block.
  void evaluate() override;
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;
  // A function value has no such form: kvu::Exception 9 with sub-codes 21
  // (asInt) to 25 (asString); nothing is evaluated.
  int64_t asInt() override;
  double asFloat() override;
  bool asBool() override;
  kvu::DateTime asDateTime() override;
  void asString(kvu::kvuStdString& io) override;
  // The function called with the N held arguments, evaluated in order in
  // the caller's frame: a supplied value is pushed as a copy, an open
  // position k pushes argument k of that frame (the frame must have it;
  // the other arguments of the frame are not passed on). The frame of the
  // N values is pushed, the function value applied to it and the frame
  // popped: apply leaves one value more on the stack, applyTo and
  // applyToNew none. With StackPolicy_StackSaverOn an application that
  // finds the native stack below the thread's low mark moves, as a whole,
  // to a new block of the extendable stack. A failure leaves the frame and
  // the values pushed so far for whoever catches it (EvaluationStackMark).
  void apply() override;
  void applyTo(EvCell& out) override;
  EvCell* applyToNew() override;
  // A new block of one holder, each sub-cell copied by its own copyTo (so
  // a held curried value is copied deeply too). When a sub-cell's copy
  // fails, the half-made copy is released and out holds nothing.
  void copyTo(EvCell& out) override;
  // "MetaType".
  void getDataType(FENU_DataTypes::DataType& out) override;

 private:
  // One holder and N + 1 empty sub-cells, for copyTo to fill.
  struct Unfilled {};
  explicit EvCurriedFunctionCell(Unfilled);
};

// The type of a call of the function whose graph cell is body: component 0
// (the result) of the type the metadata records for body, and true. Without
// metadata, or when it does not know body, out becomes Undefined and the
// answer is false. Assignments that would not change out are skipped.
bool getFunctionCellDataType(ProgramMetaData::Imp* metaData, EvCell& body, FENU_DataTypes::DataType& out);

// The instances: arities 0 to 16 (partial applications and curried values
// from 1), both policies.
#define FENU_ARITIES_1_16(X) \
  X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) X(16)
#define FENU_ARITIES_0_16(X) X(0) FENU_ARITIES_1_16(X)
#define FENU_SHARED_CLOSURES(X) \
  X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17)

#define FENU_EXTERN_SHARED_CLOSURE(K) extern template class EvClosureWithRefCountCell<K, refCountClosureData>;
#define FENU_EXTERN_CALL_CELLS(N)                                          \
  extern template class EvFunctionCell<N, StackPolicy_StackSaverOff>;         \
  extern template class EvFunctionCell<N, StackPolicy_StackSaverOn>;          \
  extern template class EvTailCallFunctionCell<N, StackPolicy_StackSaverOff>; \
  extern template class EvTailCallFunctionCell<N, StackPolicy_StackSaverOn>;  \
  extern template class EvDynamicFunctionCell<N, StackPolicy_StackSaverOff>;  \
  extern template class EvDynamicFunctionCell<N, StackPolicy_StackSaverOn>;
#define FENU_EXTERN_CURRIED_CELLS(N)                                          \
  extern template class EvPartialApplicationCell<N, StackPolicy_StackSaverOff>; \
  extern template class EvPartialApplicationCell<N, StackPolicy_StackSaverOn>;  \
  extern template class EvCurriedFunctionCell<N, StackPolicy_StackSaverOff>;    \
  extern template class EvCurriedFunctionCell<N, StackPolicy_StackSaverOn>;
FENU_SHARED_CLOSURES(FENU_EXTERN_SHARED_CLOSURE)
FENU_ARITIES_0_16(FENU_EXTERN_CALL_CELLS)
FENU_ARITIES_1_16(FENU_EXTERN_CURRIED_CELLS)
#undef FENU_EXTERN_SHARED_CLOSURE
#undef FENU_EXTERN_CALL_CELLS
#undef FENU_EXTERN_CURRIED_CELLS

}  // namespace FENU_Evaluator
