/*
 * Switches and reports the debug flag of the service found through the thread's current evaluation
 * state. The switching cells evaluate their argument first, then set the flag and hand the value
 * on; the reporting ones read the flag at the moment they are evaluated. Results leave either in a
 * cell given by the caller, in a new pool cell or on the evaluation stack.
 */
#include "fenucore/libraries/core/DebugFunctions.h"

#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/ServiceInterface.h"
#include "fenucore/libraries/TypeConstants.h"
#include "fenucore/libraries/core/CoreSystemLibrary.h"
#include "fenucore/memory/StackSpace.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvCell;

namespace {

// Null without an evaluation state or without a service in it; callers must test for it, so that
// switching then does nothing and reading gives off.
FENU_Evaluator::ServiceInterface* currentService() noexcept {
  FENU_Evaluator::EvaluationState* state = FENU_Evaluator::tlsCurrentEvaluationState;
  return state != nullptr ? state->service().get() : nullptr;
}

void setDebugMode(bool on) noexcept {
  if (FENU_Evaluator::ServiceInterface* service = currentService()) service->setDebugMode(on);
}

kvu::kvuStdString debugStateText() {
  return debugModeOn() ? kvu::kvuStdString("...debug...") : kvu::kvuStdString::nullString();
}

}  // namespace

bool debugModeOn() noexcept {
  FENU_Evaluator::ServiceInterface* service = currentService();
  return service != nullptr && service->debugMode();
}

template <bool On>
void sopDebugSwitch<On>::evaluateTo(EvCell& out) {
  EvCell& argument = subCell(0);
  ogm::withStackSpace([&] { argument.evaluateTo(out); });
  // Set only after the argument has finished, so the outermost switch wins: debugOn(debugOff(x))
  // first sets off, then on.
  setDebugMode(On);
}

template <bool On>
EvCell* sopDebugSwitch<On>::evaluateToNew() {
  EvCell& argument = subCell(0);
  EvCell* value = ogm::withStackSpace([&] { return argument.evaluateToNew(); });
  setDebugMode(On);
  return value;
}

template <bool On>
void sopDebugSwitch<On>::evaluate() {
  EvCell* value = evaluateToNew();
  try {
    // A successful push takes over the content, so afterwards only the cell's memory is freed;
    // after a failed push the content is still here and must be released as well.
    FENU_Evaluator::currentEvaluationState().pushMoved(*value);
  } catch (...) {
    EvCell::releaseAndFree(value);
    throw;
  }
  FENU_Evaluator::freeCells<1>(value);
}

// The member bodies are visible only in this unit, so both variants are instantiated here for the
// classes derived from them.
template class sopDebugSwitch<true>;
template class sopDebugSwitch<false>;

void sopDebugState::evaluate() {
  FENU_Evaluator::EvStringCell cell(debugStateText());
  try {
    FENU_Evaluator::currentEvaluationState().pushMoved(cell);
  } catch (...) {
    // This cell lives on the native stack: its text needs a release when the push fails, but there
    // is no pool memory to free.
    cell.release();
    throw;
  }
}

void sopDebugState::evaluateTo(EvCell& out) { new (&out) FENU_Evaluator::EvStringCell(debugStateText()); }

EvCell* sopDebugState::evaluateToNew() {
  // The text is made before the pool cell is requested, so a failure while making it leaves no
  // cell behind.
  kvu::kvuStdString text = debugStateText();
  return new (FENU_Evaluator::allocateCells<1>()) FENU_Evaluator::EvStringCell(std::move(text));
}

void CoreSystemLibrary::registerDebugFunctions(FENU_Evaluator::LowLevelLibrary& library) {
  const TypeConstants& t = typeConstants();
  library.registerFunction<sopDebugOn>("debugOn", t.identity, "Turns debug mode 'on' and returns the argument.");
  library.registerFunction<sopDebugOff>("debugOff", t.identity, "Turns debug mode 'off' and returns the argument.");
  library.registerFunction<sopDebugIsOn>("debugIsOn", t.toBool, "Checks whether the debug mode is turned 'on'.");
  library.registerFunction<sopDebugState>("debugState", t.toString, "Evaluates the debug state string.");
}

}  // namespace FENU_Libraries
