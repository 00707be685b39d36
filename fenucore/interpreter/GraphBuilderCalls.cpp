/*
 * Makes the function cells for calls, applications and partial applications, and arranges the
 * sub-cells of a partial application. Each maker checks the arity before it asks a factory, then
 * turns the stack saver bit of the options into one of two policy types. The cells come back with
 * empty argument sub-cells. For a partial application, the arguments and the function are first
 * packed at the left of the sub-cells, then spread over their places.
 */
#include "fenucore/interpreter/GraphBuilderCalls.h"

#include <string>

#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/FunctionCellFactories.h"
#include "fenucore/evaluator/StackPolicy.h"
#include "fenucore/util/Exception.h"

namespace FENU_Interpreter {

using FENU_Evaluator::EvCell;

namespace {

// The stack policy is a template argument, so the run-time option is resolved by the caller, which
// picks between two instantiations. A kind outside the enum gives null, which made turns into an
// exception.
template <class P>
EvCell* callCell(CallCellKind kind, const EvCell& body, uint32_t arity) {
  switch (kind) {
    case CallCellKind::Plain: return FENU_Evaluator::newFunctionCell<P>(body, arity);
    case CallCellKind::TailCall: return FENU_Evaluator::newTailCallFunctionCell<P>(body, arity);
    case CallCellKind::Dynamic: return FENU_Evaluator::newDynamicFunctionCell<P>(body, arity);
  }
  return nullptr;
}

bool savesStack(uint16_t options) { return (options & kOptionStackSaver) != 0; }

// The factories answer null only beyond their tables, which checkBuiltArity
// has excluded; a null here is a fault of the tables.
EvCell* made(EvCell* cell) {
  if (cell == nullptr) throw kvu::Exception("Graph builder: no function cell class for the arity!");
  return cell;
}

}  // namespace

void checkBuiltArity(uint32_t arity, const char* what) {
  if (arity <= kMaxBuiltArity) return;
  throw kvu::Exception(kvu::kvuStdString("Graph builder: ") + what + " of " + std::to_string(arity).c_str() +
                       " arguments; at most " + std::to_string(kMaxBuiltArity).c_str() + " are supported!");
}

EvCell* newCallCell(CallCellKind kind, const EvCell& body, uint32_t arity, uint16_t options) {
  checkBuiltArity(arity, kind == CallCellKind::Dynamic ? "a call of a function value" : "a call");
  // Done before the factory is chosen, and independent of the stack policy: options 0x804 turn a
  // tail call into a plain cell that saves the stack.
  if (kind == CallCellKind::TailCall && (options & kOptionNoTailCalls) != 0) kind = CallCellKind::Plain;
  return made(savesStack(options) ? callCell<FENU_Evaluator::StackPolicy_StackSaverOn>(kind, body, arity)
                                  : callCell<FENU_Evaluator::StackPolicy_StackSaverOff>(kind, body, arity));
}

EvCell* newApplicationCell(uint32_t arity, uint16_t options) {
  checkBuiltArity(arity, "an application");
  return made(savesStack(options)
                  ? FENU_Evaluator::newEmptyDynamicFunctionCell<FENU_Evaluator::StackPolicy_StackSaverOn>(arity)
                  : FENU_Evaluator::newEmptyDynamicFunctionCell<FENU_Evaluator::StackPolicy_StackSaverOff>(arity));
}

EvCell* newPartialApplicationShell(uint32_t placeCount, uint16_t options) {
  checkBuiltArity(placeCount, "a partial application");
  if (placeCount == 0) throw kvu::Exception("Graph builder: a partial application without places!");
  return made(savesStack(options)
                  ? FENU_Evaluator::newPartialApplicationCell<FENU_Evaluator::StackPolicy_StackSaverOn>(placeCount)
                  : FENU_Evaluator::newPartialApplicationCell<FENU_Evaluator::StackPolicy_StackSaverOff>(placeCount));
}

void placePartialApplicationArguments(EvCell* subCells, const std::vector<bool>& supplied,
                                      uint32_t subExpressionCount) {
  const auto placeCount = static_cast<int64_t>(supplied.size());
  const auto n = static_cast<int64_t>(subExpressionCount);
  int64_t suppliedCount = 0;
  for (bool place : supplied) suppliedCount += place ? 1 : 0;
  // Guarantees that k below runs out of arguments exactly when the supplied places are used up, so
  // no index falls below 0. The count is signed because k starts at -1 when only the function is
  // there.
  if (n < 1 || suppliedCount != n - 1)
    throw kvu::Exception("Graph builder: a partial application whose arguments do not match its places!");
  // The function goes behind the places; its old cell is then free.
  if (n - 1 != placeCount) {
    EvCell::rawCopy(subCells + placeCount, subCells[n - 1]);
    // Placement new runs no destructor on the old words, so the copy stays their one holder. The
    // cell must be empty because a hole or an argument may land in it.
    new (subCells + n - 1) EvCell();
  }
  // From the right: each supplied place takes the last argument not yet
  // placed; once the remaining arguments fill the places to their left
  // they are where they belong.
  int64_t k = n - 2;
  // With places hole, supplied, hole, supplied and sub-cells a, b, f, the function f goes to 4 and
  // k starts at 1. Then b goes to 3, place 2 becomes hole 2 - 0 = 2, a goes to 1 and place 0
  // becomes hole 0 - (-1) = 1. With no holes, j equals k at once and nothing moves.
  for (int64_t j = placeCount - 1; j >= 0 && j != k; --j) {
    if (supplied[static_cast<std::size_t>(j)]) {
      EvCell::rawCopy(subCells + j, subCells[k]);
      new (subCells + k) EvCell();
      --k;
    } else {
      // Places 0 to j number j + 1 and k + 1 arguments are left for them, so j - k counts the
      // holes up to and including this one.
      EvCell::moveTo(FENU_Evaluator::newMissingArgumentCell(static_cast<int32_t>(j - k)), subCells[j]);
    }
  }
}

}  // namespace FENU_Interpreter
