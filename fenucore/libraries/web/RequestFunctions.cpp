/*
 * Answers a program's questions about its surroundings by finding the current program context,
 * session or service and copying what is asked for out of its variable sets. Each of these can be
 * absent, so the helpers return null and the callers fall back to an empty set or the NULL marker
 * instead of failing. Session and service sets are reached through withLock, and the whole copy or
 * lookup runs inside the callback. Form and server sets come straight from the program context.
 */
#include "fenucore/libraries/web/RequestFunctions.h"

#include <new>

#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/FilledValues.h"
#include "fenucore/evaluator/MapCells.h"
#include "fenucore/evaluator/ProgramContextInterface.h"
#include "fenucore/evaluator/ServiceInterface.h"
#include "fenucore/evaluator/SessionInterface.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvCell;
using kvu::kvuStdString;

namespace {

// Null covers two cases, no active program context and a context without a session, so callers
// need a single check.
FENU_Evaluator::SessionInterface* currentSession() noexcept {
  FENU_Evaluator::ProgramContextInterface* context = FENU_Evaluator::currentProgramContext();
  return context != nullptr ? context->session().get() : nullptr;
}

// A variable-set value of what the set shows (its parents included), read
// under the locks of the set's chain.
EvCell* newSetValue(const VariableSet& set) {
  // Until the new cell is built around it, the data belongs to this function alone. If making the
  // value throws, the data is deleted here and the error goes on to the caller.
  auto* data = new FENU_Evaluator::EvMapCellData(set);
  try {
    return FENU_Evaluator::newFilledValue([data](EvCell& out) { new (&out) FENU_Evaluator::EvMapCell(data); });
  } catch (...) {
    delete data;
    throw;
  }
}

EvCell* newEmptySetValue() {
  const VariableSet empty;
  return newSetValue(empty);
}

// out = the value of name in the set, or the NULL marker.
void lookUp(const VariableSet& set, const kvuStdString& name, kvuStdString& out) {
  // The marker keeps a missing variable distinct from one that is present with an empty value.
  if (!set.lookup(name, out)) out = kvuStdString::nullString();
}

// The form and server sets of the current program; the NULL marker when no
// program context is active.
void formValue(const kvuStdString& name, kvuStdString& out) {
  FENU_Evaluator::ProgramContextInterface* context = FENU_Evaluator::currentProgramContext();
  if (context == nullptr)
    out = kvuStdString::nullString();
  else
    lookUp(context->requestVariables(), name, out);
}
void serverValue(const char* name, kvuStdString& out) {
  FENU_Evaluator::ProgramContextInterface* context = FENU_Evaluator::currentProgramContext();
  if (context == nullptr)
    out = kvuStdString::nullString();
  else
    lookUp(context->serverVariables(), kvuStdString(name), out);
}

// The service variables of the service that runs the program; null when
// the thread runs none.
FENU_Evaluator::SharedVariableSet* serviceVariables() noexcept {
  // The thread's state pointer is read directly because it may be null here; the service is asked
  // for only after that check.
  FENU_Evaluator::EvaluationState* state = FENU_Evaluator::tlsCurrentEvaluationState;
  if (state == nullptr || state->service() == nullptr) return nullptr;
  return &state->service()->serviceVariables();
}

}  // namespace

EvCell* sopInteractionAsk::compute(EvCell* a) {
  // The page is evaluated to text before the session is asked, so an answerAction call inside the
  // page has already run by then.
  const kvuStdString page = argumentText(a[0]);
  FENU_Evaluator::SessionInterface* session = currentSession();
  EvCell* answer = session != nullptr ? session->ask(page) : nullptr;
  if (answer == nullptr) return newEmptySetValue();
  // The answer is copied into a fresh cell, and the session's own cell is not handed to the
  // program. afterCopy has to follow rawCopy on the new cell to complete the copy.
  return FENU_Evaluator::newFilledValue([answer](EvCell& out) { EvCell::rawCopy(&out, *answer)->afterCopy(); });
}

void sopInteractionAnswerAction::compute(EvCell*, kvuStdString& out) {
  FENU_Evaluator::SessionInterface* session = currentSession();
  // With the interaction key "k1" the result is "__answer__k1.fenu".
  kvuStdString text("__answer__");
  text += session != nullptr ? session->interactionKey() : kvuStdString::nullString();
  text += ".fenu";
  out = std::move(text);
}

EvCell* sopServiceVariables::compute(EvCell*) {
  FENU_Evaluator::SharedVariableSet* variables = serviceVariables();
  if (variables == nullptr) return newEmptySetValue();
  // The value is built while the lock is held, so another thread that takes the same lock cannot
  // change the set halfway through the copy.
  return variables->withLock([](VariableSet& set) { return newSetValue(set); });
}

EvCell* sopSessionVariables::compute(EvCell*) {
  FENU_Evaluator::SessionInterface* session = currentSession();
  if (session == nullptr) return newEmptySetValue();
  return session->variables().withLock([](VariableSet& set) { return newSetValue(set); });
}

EvCell* sopFormVariables::compute(EvCell*) {
  FENU_Evaluator::ProgramContextInterface* context = FENU_Evaluator::currentProgramContext();
  if (context == nullptr) return newEmptySetValue();
  return newSetValue(context->requestVariables());
}

void sopServiceVar::compute(EvCell* a, kvuStdString& out) {
  const kvuStdString name = argumentText(a[0]);
  FENU_Evaluator::SharedVariableSet* variables = serviceVariables();
  if (variables == nullptr)
    out = kvuStdString::nullString();
  else
    variables->withLock([&](VariableSet& set) { lookUp(set, name, out); });
}

void sopSessionVar::compute(EvCell* a, kvuStdString& out) {
  const kvuStdString name = argumentText(a[0]);
  FENU_Evaluator::SessionInterface* session = currentSession();
  if (session == nullptr) {
    out = kvuStdString::nullString();
    return;
  }
  // The lookup writes out inside the callback, so the text is taken before the lock is released.
  session->variables().withLock([&](VariableSet& set) { lookUp(set, name, out); });
}

void sopFormVar::compute(EvCell* a, kvuStdString& out) { formValue(argumentText(a[0]), out); }

void sopHttpHost::compute(EvCell*, kvuStdString& out) { serverValue("http_Host", out); }
void sopHttpScript::compute(EvCell*, kvuStdString& out) { serverValue("http_Script", out); }
void sopHttpPathInfo::compute(EvCell*, kvuStdString& out) { serverValue("http_PathInfo", out); }

}  // namespace FENU_Libraries
