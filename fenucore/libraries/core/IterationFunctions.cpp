/*
 * Runs the loops and the sequencing built-ins on cells. A loop evaluates its arguments to new
 * cells, hands them to SequenceAlgorithms and gets its result back as a pool cell, which evaluate
 * pushes, evaluateTo moves into the caller's cell and evaluateToNew passes on as it is. return and
 * aside work the other way round: evaluateTo does the work and the other two operations run it on
 * a fresh cell. The registration at the end ties the classes to their names and types.
 */
#include "fenucore/libraries/core/IterationFunctions.h"

#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/libraries/core/CoreSystemLibrary.h"
#include "fenucore/libraries/sequence/SequenceAlgorithms.h"
#include "fenucore/memory/StackSpace.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvCell;

namespace {

// The argument can be an expression that nests further evaluations, so it is read inside
// withStackSpace.
int64_t intOf(EvCell& argument) {
  return ogm::withStackSpace([&] { return argument.asInt(); });
}

// The result cell of a loop, computed by run: on the evaluation stack
// (evaluate), in the caller's cell or in a new pool cell. A loop that
// fails leaves nothing of its own on the stack: the frames and values it
// pushed are released at the mark.
template <class Run>
EvCell* loopResult(Run run) {
  // The mark has to exist before run starts. The result is a pool cell, not a stack value, so it
  // outlives the release at the end of this scope.
  FENU_Evaluator::EvaluationStackMark mark;
  return run();
}

// The pool cell's value onto the stack, the cell back to the pool.
void pushResult(EvCell* result) {
  try {
    FENU_Evaluator::currentEvaluationState().pushMoved(*result);
  } catch (...) {
    // After a failed push the value is still in the cell, so value and cell are both given up.
    EvCell::releaseAndFree(result);
    throw;
  }
  // The value has moved to the stack, so only the cell's memory is returned here.
  FENU_Evaluator::freeCells<1>(result);
}

// Arguments are evaluated from left to right, and each TakenCell owns its value, so a later
// argument that throws leaks none of the earlier ones. iterate passes 0 as its step; a 0 given to
// iterateBy reaches iterateRange as the same value.
EvCell* iterateOver(EvCell* a, bool withStep) {
  return loopResult([&] {
    TakenCell zero(newValueOf(a[0]));
    const int64_t from = intOf(a[1]);
    const int64_t to = intOf(a[2]);
    const int64_t step = withStep ? intOf(a[3]) : 0;
    TakenCell fn(newValueOf(a[withStep ? 4 : 3]));
    // take gives the initial value up to the loop, while the function cell stays owned here until
    // the loop has returned.
    return SequenceAlgorithms::iterateRange(*fn, from, to, step, zero.take());
  });
}

// The evaluation order is value, function, condition, although repeatUntil receives them as
// function, condition, value.
EvCell* repeatOver(EvCell* a) {
  return loopResult([&] {
    TakenCell x(newValueOf(a[0]));
    TakenCell fn(newValueOf(a[1]));
    TakenCell cond(newValueOf(a[2]));
    return SequenceAlgorithms::repeatUntil(*fn, *cond, x.take());
  });
}

// evaluate and evaluateToNew over an evaluateTo.
template <class Cell>
void evaluateThroughCell(Cell& self) {
  auto* cell = static_cast<EvCell*>(FENU_Evaluator::allocateCells<1>());
  try {
    self.evaluateTo(*cell);
  } catch (...) {
    // Only the memory is freed, without a release: an evaluateTo that throws must leave no value
    // in its target.
    FENU_Evaluator::freeCells<1>(cell);
    throw;
  }
  pushResult(cell);
}
// As above, but the filled cell goes to the caller, who then owns it.
template <class Cell>
EvCell* evaluateToNewCell(Cell& self) {
  auto* cell = static_cast<EvCell*>(FENU_Evaluator::allocateCells<1>());
  try {
    self.evaluateTo(*cell);
  } catch (...) {
    FENU_Evaluator::freeCells<1>(cell);
    throw;
  }
  return cell;
}

}  // namespace

void sopIterate::evaluate() { pushResult(iterateOver(subCells(), false)); }
void sopIterate::evaluateTo(EvCell& out) { EvCell::moveTo(iterateOver(subCells(), false), out); }
EvCell* sopIterate::evaluateToNew() { return iterateOver(subCells(), false); }

void sopIterateBy::evaluate() { pushResult(iterateOver(subCells(), true)); }
void sopIterateBy::evaluateTo(EvCell& out) { EvCell::moveTo(iterateOver(subCells(), true), out); }
EvCell* sopIterateBy::evaluateToNew() { return iterateOver(subCells(), true); }

void sopRepeatUntil::evaluate() { pushResult(repeatOver(subCells())); }
void sopRepeatUntil::evaluateTo(EvCell& out) { EvCell::moveTo(repeatOver(subCells()), out); }
EvCell* sopRepeatUntil::evaluateToNew() { return repeatOver(subCells()); }

// The first value is evaluated completely, effects included, and dropped.
void sopReturn::evaluateTo(EvCell& out) {
  EvCell& discarded = subCell(0);
  ogm::withStackSpace([&] { discarded.evaluateTo(out); });
  // out served as the scratch cell for the first value; that value has to go before the second
  // argument is written over it.
  out.release();
  return subCell(1).evaluateTo(out);
}
void sopReturn::evaluate() { evaluateThroughCell(*this); }
EvCell* sopReturn::evaluateToNew() { return evaluateToNewCell(*this); }

void sopAside::evaluateTo(EvCell& out) {
  EvCell& value = subCell(0);
  ogm::withStackSpace([&] { value.evaluateTo(out); });
  try {
    FENU_Evaluator::EvaluationStackMark mark;
    // The function is evaluated before the argument is pushed, so that the copy lies directly
    // under the frame made for the call.
    TakenCell fn(newValueOf(subCell(1)));
    FENU_Evaluator::EvaluationState& state = FENU_Evaluator::currentEvaluationState();
    // The call gets a copy because out already holds the result of aside and has to keep it.
    state.pushCopy(out);
    state.pushFrame(1);
    TakenCell ignored(fn->applyToNew());
    // A throw from the call skips this line; the mark then releases the frame and the copy.
    state.popFrame();
  } catch (...) {
    // out was filled before the call, so it is emptied here to keep the rule that a failed
    // evaluateTo leaves nothing behind.
    out.release();
    throw;
  }
}
void sopAside::evaluate() { evaluateThroughCell(*this); }
EvCell* sopAside::evaluateToNew() { return evaluateToNewCell(*this); }

void CoreSystemLibrary::registerIterationFunctions(FENU_Evaluator::LowLevelLibrary& library) {
  using FENU_DataTypes::DataType;
  static const DataType iterateType = FENU_Evaluator::typeFromSignature("('1 * Int * Int * ('1 * Int -> '1) -> '1)");
  static const DataType iterateByType =
      FENU_Evaluator::typeFromSignature("('1 * Int * Int * Int * ('1 * Int -> '1) -> '1)");
  static const DataType repeatUntilType = FENU_Evaluator::typeFromSignature("('1 * ('1 -> '1) * ('1 -> Bool) -> '1)");
  // '1 and '2 are independent: the dropped value of return, like the dropped function result in
  // asideType, puts no constraint on the result type.
  static const DataType returnType = FENU_Evaluator::typeFromSignature("('1 * '2 -> '2)");
  static const DataType asideType = FENU_Evaluator::typeFromSignature("('1 * ('1 -> '2) -> '1)");

  library.registerFunction<sopIterate>("iterate", iterateType,
                                       "Left associative folding of specified integers range:\n"
                                       "  iterate(zero,2,4,fn) = fn(fn(fn(zero,2),3),4)\n"
                                       "                       = zero.fn(2).fn(3).fn(4)\n"
                                       "                       = (2..4).foldl(fn,zero)");
  library.registerFunction<sopIterateBy>("iterateBy", iterateByType,
                                         "Left associative folding of specified integers range by step:\n"
                                         "  iterateBy(zero,2,6,2,fn) = fn(fn(fn(zero,2),4),6)\n"
                                         "                           = zero.fn(2).fn(4).fn(6)\n"
                                         "                           = [2,4,6].foldl(fn,zero)");
  library.registerFunction<sopRepeatUntil>("repeatUntil", repeatUntilType,
                                           "Repeats the function evaluation until the condition is met:\n"
                                           "  repeatUntil(x,fn,cond) = \n"
                                           "         if cond(x) then x\n"
                                           "         else fn(x).repeatUntil(fn,cond) ");
  library.registerFunction<sopReturn>("return", returnType,
                                      "Evaluates both arguments, discards the 1st result and returns 2nd one.");
  library.registerFunction<sopAside>("aside", asideType,
                                     "Applies 2nd arg. to 1st, discards the result and returns 1st arg:\n"
                                     "  aside(x,fn) == fn(x).return(x)");
}

}  // namespace FENU_Libraries
