/*
 * Answers questions about cells of the evaluation graph, hands single cells on as copies, and
 * offers a polling wait. The functions get their argument cells unevaluated: Inspected picks the
 * cell to look at, follow and bodyOrSelf lead from it to the wanted node, and copyCell puts the
 * copy into the result cell. Each produce method makes that choice, and the evaluate methods of
 * MetaValueFunction deliver what produce wrote to a given cell, a new cell or the evaluation
 * stack.
 */
#include "fenucore/libraries/meta/MetaFunctions.h"

#include <chrono>
#include <thread>

#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvClosureCell.h"
#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/ReferenceCells.h"
#include "fenucore/memory/StackSpace.h"
#include "fenucore/util/Exception.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvCell;

namespace {

// The cell a meta function looks at: the argument cell, or, when that is a
// meta call itself, the cell the call yields (owned for the scope).
class Inspected {
 public:
  explicit Inspected(EvCell& argument) : cell_(&argument) {
    if (argument.isMetaFunction()) {
      owned_.reset(ogm::withStackSpace([&] { return argument.evaluateToNew(); }));
      cell_ = owned_.get();
    }
  }
  EvCell& operator*() const noexcept { return *cell_; }
  EvCell* get() const noexcept { return cell_; }

 private:
  // Borrowed: the graph's own cell or the one owned_ holds, so a pointer from get() must not
  // outlive this object.
  EvCell* cell_;
  TakenCell owned_{nullptr};
};

// Through function references and proxies to the cell they stand for. A
// proxy not yet filled points at itself and ends the walk.
EvCell* follow(EvCell* cell) {
  for (;;) {
    if (dynamic_cast<FENU_Evaluator::EvFunctionReferenceCell*>(cell) == nullptr &&
        dynamic_cast<FENU_Evaluator::EvIndirectionCell*>(cell) == nullptr)
      return cell;
    EvCell* next = cell->payloadPointer<EvCell>();
    if (next == nullptr || next == cell) return cell;
    cell = next;
  }
}

// A function cell's body: the sub-cell after its arguments.
EvCell* bodyOrSelf(EvCell* cell) {
  // The payload is an array with the body last: with two arguments, the body is sub-cell 2.
  if (!cell->isFunctionCell()) return cell;
  return cell->payloadPointer<EvCell>() + cell->argumentCount();
}

// A repaired copy of the cell in out; out stays empty when the repair fails.
void copyCell(EvCell& source, EvCell& out) {
  EvCell* copy = EvCell::rawCopy(&out, source);
  try {
    copy->afterCopy();
  } catch (...) {
    // Placement new overwrites the half-repaired copy without running its destructor, so the
    // caller is left with an empty cell.
    new (&out) EvCell();
    throw;
  }
}

}  // namespace

int64_t metaArgCount::compute(EvCell* a) {
  const Inspected cell(a[0]);
  return (*cell).argumentCount();
}

void metaName::compute(EvCell* a, kvu::kvuStdString& out) {
  const Inspected cell(a[0]);
  out = FENU_Evaluator::cellDescription(*cell);
}

void metaGetTypeName::compute(EvCell*, kvu::kvuStdString& out) { out = "Undefined"; }

void metaGetSource::compute(EvCell*, kvu::kvuStdString& out) { out = "TODO: MetaLibrary, operator metaGetSource..."; }

template <unsigned N, int First>
void MetaValueFunction<N, First>::evaluateTo(EvCell& out) {
  produce(out);
}

template <unsigned N, int First>
EvCell* MetaValueFunction<N, First>::evaluateToNew() {
  auto* cell = static_cast<EvCell*>(FENU_Evaluator::allocateCells<1>());
  try {
    produce(*cell);
  } catch (...) {
    // Gives back the storage alone, which relies on produce leaving the cell empty when it throws.
    FENU_Evaluator::freeCells<1>(cell);
    throw;
  }
  return cell;
}

template <unsigned N, int First>
void MetaValueFunction<N, First>::evaluate() {
  EvCell* value = evaluateToNew();
  try {
    FENU_Evaluator::currentEvaluationState().pushMoved(*value);
  } catch (...) {
    // Until the push succeeds the value still sits in this cell and must be released with it;
    // after the move only the storage is left to free.
    EvCell::releaseAndFree(value);
    throw;
  }
  FENU_Evaluator::freeCells<1>(value);
}

template <unsigned N, int First>
int64_t MetaValueFunction<N, First>::asInt() {
  throw kvu::Exception(9, First);
}
template <unsigned N, int First>
double MetaValueFunction<N, First>::asFloat() {
  throw kvu::Exception(9, First + 1);
}
template <unsigned N, int First>
bool MetaValueFunction<N, First>::asBool() {
  throw kvu::Exception(9, First + 2);
}
template <unsigned N, int First>
kvu::DateTime MetaValueFunction<N, First>::asDateTime() {
  throw kvu::Exception(9, First + 3);
}
template <unsigned N, int First>
void MetaValueFunction<N, First>::asString(kvu::kvuStdString&) {
  throw kvu::Exception(9, First + 4);
}

// The member bodies are defined here, not in the header, so each base that a class uses needs its
// instantiation. For metaArg the sub-codes run from 22 (asInt) to 26 (asString).
template class MetaValueFunction<2, 22>;
// Shared by metaDefinition and metaEvalArg, so both raise sub-codes 31 to 35.
template class MetaValueFunction<1, 31>;

void metaArg::produce(EvCell& out) {
  EvCell* a = arguments();
  EvCell& indexCell = a[1];
  // Read before the cell is inspected, so an exception from the index comes first. An index of -1
  // becomes 4294967295.
  const auto index = static_cast<uint32_t>(ogm::withStackSpace([&] { return indexCell.asInt(); }));
  const Inspected inspected(a[0]);
  EvCell* cell = inspected.get();
  if (dynamic_cast<FENU_Evaluator::EvClosureBaseCell*>(cell) != nullptr) {
    // A function cell's body follows its arguments; other closures hold
    // only their arguments.
    const int64_t count = int64_t{cell->argumentCount()} + (cell->isFunctionCell() ? 1 : 0);
    EvCell* subCells = cell->payloadPointer<EvCell>();
    // For a function cell with two arguments count is 3: indexes 0 and 1 give the arguments, 2 the
    // body, and 3 raises.
    if (subCells == nullptr || int64_t{index} >= count) throw FENU_Evaluator::EvException(2, 3);
    cell = subCells + index;
  }
  // The copy must be made while inspected is alive, since cell may point into what it owns.
  copyCell(*follow(cell), out);
}

void metaDefinition::produce(EvCell& out) {
  const Inspected inspected(arguments()[0]);
  copyCell(*follow(bodyOrSelf(inspected.get())), out);
}

void metaEvalArg::produce(EvCell& out) {
  EvCell& argument = arguments()[0];
  if (dynamic_cast<FENU_Evaluator::EvArgumentCell*>(&argument) != nullptr) {
    // A parameter is evaluated straight into out; the other path copies a node without evaluating
    // it.
    argument.evaluateTo(out);
    return;
  }
  copyCell(*follow(bodyOrSelf(&argument)), out);
}

uint32_t millisecondTicks() noexcept {
  // A steady clock, so setting the system time does not disturb a running wait.
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

bool metaWaitUntil::compute(EvCell* a) {
  const int64_t interval = a[0].asInt();
  const int64_t timeout = a[1].asInt();
  const uint32_t start = millisecondTicks();
  // The condition expression is evaluated once, to a cell that is then applied anew on each pass.
  const TakenCell condition(ogm::withStackSpace([&] { return a[2].evaluateToNew(); }));
  FENU_Evaluator::EvaluationState& state = FENU_Evaluator::currentEvaluationState();
  const FENU_Evaluator::EvaluationStackMark mark(state);
  for (;;) {
    state.pushFrame(0);
    const bool holds = condition->applyAsBool();
    // Popped before the result is looked at, so both returns leave no frame behind.
    state.popFrame();
    if (holds) return true;
    // Unsigned subtraction stays right across a wrap: from 4294967290 to 5 gives 11.
    const uint32_t elapsed = millisecondTicks() - start;
    // Checked after the condition, so a timeout of zero or less still gets one test.
    if (int64_t{elapsed} >= timeout) return false;
    // The sleep is not cut to the time left: interval 100 and timeout 250 test at about 0, 100,
    // 200 and 300 ms.
    if (interval > 0) std::this_thread::sleep_for(std::chrono::milliseconds(interval));
  }
}

}  // namespace FENU_Libraries
