/*
 * Implements the variable set operators and the session variable commands, and registers both
 * groups. Each set operator has one function that evaluates its arguments, checks the set and
 * constructs the result cell; evaluateTo calls it directly, while evaluate and evaluateToNew go
 * through pushResult and newResult, which provide the storage. The session commands instead change
 * the variables of the active thread context's open transaction.
 */
#include "fenucore/libraries/core/VariableSetFunctions.h"

#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/evaluator/MapCells.h"
#include "fenucore/evaluator/ThreadContextInterface.h"
#include "fenucore/libraries/TypeConstants.h"
#include "fenucore/libraries/core/CoreSystemLibrary.h"
#include "fenucore/memory/StackSpace.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvCell;
using FENU_Evaluator::EvMapCell;
using FENU_Evaluator::EvMapCellData;

namespace {

// The data of a set value; a value that is no map is an invalid map.
const EvMapCellData& setData(EvCell& value) {
  // A map cell without data is refused like a value of another class. The returned reference
  // points into data held by the cell, so the caller must keep that cell until it has finished
  // with the data.
  auto* map = dynamic_cast<EvMapCell*>(&value);
  if (map == nullptr || map->data() == nullptr) throw FENU_Evaluator::EvException(19, 2);
  return *map->data();
}

// out = the set that compute gives of the argument cells. New data without
// references is given to the result cell; shared data gains one reference.
template <class Compute>
void setResult(EvCell& out, Compute compute) {
  // Computed before out is constructed, so a throw leaves out as raw storage. pushResult and
  // newResult depend on this: when fill throws they do not release the cell.
  EvMapCellData* data = compute();
  new (&out) EvMapCell(data);
}

void updated(EvCell* a, EvCell& out) {
  // The operands are evaluated in order and the set is checked last, inside setResult, so an error
  // raised by the name or the value comes before the one for an invalid map.
  TakenCell set(newValueOf(a[0]));
  const kvu::kvuStdString name = argumentText(a[1]);
  const kvu::kvuStdString value = argumentText(a[2]);
  setResult(out, [&] { return setData(*set).updatedWith(name, value); });
}

void removed(EvCell* a, EvCell& out) {
  // When the name is absent the result shares this cell's data, so the cell must live until
  // setResult has built the result with its own reference.
  TakenCell set(newValueOf(a[0]));
  const kvu::kvuStdString name = argumentText(a[1]);
  setResult(out, [&] { return setData(*set).without(name); });
}

void joined(EvCell* a, EvCell& out) {
  TakenCell first(newValueOf(a[0]));
  TakenCell second(newValueOf(a[1]));
  setResult(out, [&] { return setData(*first).joinedWith(setData(*second)); });
}

// The three ways to deliver a result that fill(arguments, out) makes.
void pushResult(EvCell* a, void (*fill)(EvCell*, EvCell&)) {
  // Raw storage, so no destructor runs on the cell when the function ends. After a successful
  // pushMoved its contents belong to the evaluation stack and must not be released here.
  alignas(EvCell) unsigned char storage[sizeof(EvCell)];
  auto* cell = reinterpret_cast<EvCell*>(storage);
  // Outside the try block because a failed fill leaves no cell to release.
  fill(a, *cell);
  try {
    FENU_Evaluator::currentEvaluationState().pushMoved(*cell);
  } catch (...) {
    // The push failed, so the finished cell is still held here and would leak its map data.
    cell->release();
    throw;
  }
}
// The caller owns the returned cell. If fill throws, the storage is freed without a release, since
// no cell was constructed in it.
EvCell* newResult(EvCell* a, void (*fill)(EvCell*, EvCell&)) {
  auto* cell = static_cast<EvCell*>(FENU_Evaluator::allocateCells<1>());
  try {
    fill(a, *cell);
  } catch (...) {
    FENU_Evaluator::freeCells<1>(cell);
    throw;
  }
  return cell;
}

// Runs f(variables) on the open transaction's session variables, if any.
template <class F>
void withPendingVariables(F f) {
  // Without an active context, or with no open transaction (variables is null), f is not run and
  // the command has no effect.
  FENU_Evaluator::ThreadContextInterface* context = FENU_Evaluator::ThreadContextInterface::active();
  if (context == nullptr) return;
  context->transactionContext().withTransactionVariables([&](VariableSet* variables) {
    if (variables == nullptr) return;
    f(*variables);
    // Set after f returns, even if f changed nothing, as when removing an absent name; if f
    // throws, this call leaves the flag alone.
    variables->setModified(true);
  });
}

}  // namespace

void sopUpdateVarSet::evaluate() { pushResult(subCells(), &updated); }
void sopUpdateVarSet::evaluateTo(EvCell& out) { updated(subCells(), out); }
EvCell* sopUpdateVarSet::evaluateToNew() { return newResult(subCells(), &updated); }

void sopRemoveFromVarSet::evaluate() { pushResult(subCells(), &removed); }
void sopRemoveFromVarSet::evaluateTo(EvCell& out) { removed(subCells(), out); }
EvCell* sopRemoveFromVarSet::evaluateToNew() { return newResult(subCells(), &removed); }

void sopJoinVarSets::evaluate() { pushResult(subCells(), &joined); }
void sopJoinVarSets::evaluateTo(EvCell& out) { joined(subCells(), out); }
EvCell* sopJoinVarSets::evaluateToNew() { return newResult(subCells(), &joined); }

void sopEncodeUrlQuery::compute(EvCell* a, kvu::kvuStdString& out) {
  TakenCell set(newValueOf(a[0]));
  const EvMapCellData& data = setData(*set);
  std::string text;
  // Reused for keys and values, so each text must be encoded and appended before the next asString
  // call.
  kvu::kvuStdString part;
  for (uint64_t i = 0; i < data.size(); ++i) {
    // Testing text works as a test for the first pair, because even an empty name with an empty
    // value leaves "=" behind. The entries a: "x y" and b: "1" give "a=x%20y&b=1".
    if (!text.empty()) text += '&';
    data.keys()->element(i).asString(part);
    text += part.encodeUri().str();
    text += '=';
    data.values()->element(i).asString(part);
    text += part.encodeUri().str();
  }
  out = kvu::kvuStdString(text.c_str(), text.size());
}

bool sopSetSessionVar::compute(EvCell* a) {
  const kvu::kvuStdString name = argumentText(a[0]);
  // The operand may have any type, so it is evaluated to a cell first and then turned into text;
  // an Int 42 is stored as "42". This happens before the transaction is looked up, so errors in
  // the operands appear even when nothing will be stored.
  TakenCell value(newValueOf(a[1]));
  kvu::kvuStdString text;
  value->asString(text);
  withPendingVariables([&](VariableSet& variables) { variables.set(name, text); });
  return true;
}

bool sopResetSessionVar::compute(EvCell* a) {
  // Evaluated even when no transaction is open, as in sopSetSessionVar.
  const kvu::kvuStdString name = argumentText(a[0]);
  withPendingVariables([&](VariableSet& variables) { variables.remove(name); });
  return true;
}

void CoreSystemLibrary::registerVariableSetFunctions(FENU_Evaluator::LowLevelLibrary& library) {
  using FENU_DataTypes::DataType;
  // The types are parsed once, at the first registration. Their argument counts must match the
  // cells the operators read by index: the three of updateType are a[0], a[1] and a[2] in updated.
  static const DataType removeType = FENU_Evaluator::typeFromSignature("( VariableSet * String -> VariableSet )");
  static const DataType updateType =
      FENU_Evaluator::typeFromSignature("( VariableSet * String * String -> VariableSet )");
  static const DataType joinType = FENU_Evaluator::typeFromSignature("( VariableSet * VariableSet -> VariableSet )");
  static const DataType encodeType = FENU_Evaluator::typeFromSignature("( VariableSet -> String )");
  static const DataType setType = FENU_Evaluator::typeFromSignature("( String * Value['1] -> Bool )");
  const TypeConstants& t = typeConstants();

  library.registerFunction<sopRemoveFromVarSet>("RemoveFromValueSet", removeType,
                                                "Removes a variable with the given name from the variable set.");
  library.registerFunction<sopUpdateVarSet>("UpdateValueSet", updateType,
                                            "Updates the variable set with given var. name and var. value.");
  library.registerFunction<sopJoinVarSets>("JoinValueSets", joinType, "Joins two variable sets.");
  library.registerFunction<sopEncodeUrlQuery>("EncodeUrlQuery", encodeType,
                                              "Encodes variable set for HTTP query string.");
  library.registerFunction<sopSetSessionVar>("__set_session_var__", setType, "Sets a session variable value.");
  library.registerFunction<sopResetSessionVar>("__reset_session_var__", t.stringToBool,
                                               "Resets all session variables.");
}

}  // namespace FENU_Libraries
