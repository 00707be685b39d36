#pragma once

#include <span>

#include "fenucore/evaluator/LowLevelLibrary.h"

namespace FENU_Libraries {

// One group of the Core library's registrations.
using CoreRegistrationGroup = void (*)(FENU_Evaluator::LowLevelLibrary&);

// The Core library: operators, conditionals, math, tuple and record access,
// variable sets, debugging, system, iteration and dynamic SQL functions.
class CoreSystemLibrary final : public FENU_Evaluator::LowLevelLibrary {
 public:
  // "Core Library".
  const char* name() const override;

  // The library filled by its groups in their fixed order: the order
  // decides which group's entry of a name comes first, which registration
  // of a class wins and the order of the help texts.
  static FENU_Evaluator::LowLevelLibrary* create();
  // The same with the given groups (null ones are skipped). When a group
  // throws, the library built so far is destroyed, releasing every
  // prototype, and the exception passes on.
  static FENU_Evaluator::LowLevelLibrary* createWith(std::span<const CoreRegistrationGroup> groups);

  // The groups in the order create runs them: operators with pow, if and
  // switch; math; tuple element access; record element access; variable-set
  // and session-variable functions; debug; system; iteration; dynamic SQL.
  static std::span<const CoreRegistrationGroup> groups() noexcept;

  // The groups, each registering its names in a fixed order.
  // Operators, pow, "__sopSystemIF" and "__sopSystemSwitch".
  static void registerOperators(FENU_Evaluator::LowLevelLibrary& library);
  static void registerMathFunctions(FENU_Evaluator::LowLevelLibrary& library);
  // "__get_tuple_element_1__" to "__get_tuple_element_20__".
  static void registerTupleElementFunctions(FENU_Evaluator::LowLevelLibrary& library);
  // "__get_record_element__".
  static void registerRecordElementFunction(FENU_Evaluator::LowLevelLibrary& library);
  // RemoveFromValueSet, UpdateValueSet, JoinValueSets, EncodeUrlQuery,
  // "__set_session_var__", "__reset_session_var__".
  static void registerVariableSetFunctions(FENU_Evaluator::LowLevelLibrary& library);
  // debugOn, debugOff, debugIsOn, debugState.
  static void registerDebugFunctions(FENU_Evaluator::LowLevelLibrary& library);
  // sysLargestFreeMemoryBlock, sysLastError, sysLibContent, sysEnvDetails.
  static void registerSystemFunctions(FENU_Evaluator::LowLevelLibrary& library);
  // iterate, iterateBy, repeatUntil, return, aside.
  static void registerIterationFunctions(FENU_Evaluator::LowLevelLibrary& library);
  // dynSqlQuery, dynSqlCommand.
  static void registerDynamicSqlFunctions(FENU_Evaluator::LowLevelLibrary& library);
};

}  // namespace FENU_Libraries
