/*
 * Fills a new Core library by running a fixed table of registration functions over it. The default
 * creation passes the whole table, while createWith takes any selection, and both leave
 * construction to createLibrary, which receives the filling step as a callback.
 */
#include "fenucore/libraries/core/CoreSystemLibrary.h"

#include <array>

#include "fenucore/libraries/LibraryClasses.h"

namespace FENU_Libraries {

namespace {

// The table's order is the order of registration. An entry missing from the nine would be a null
// pointer, which createWith skips silently.
constexpr std::array<CoreRegistrationGroup, 9> kGroups = {
    &CoreSystemLibrary::registerOperators,
    &CoreSystemLibrary::registerMathFunctions,
    &CoreSystemLibrary::registerTupleElementFunctions,
    &CoreSystemLibrary::registerRecordElementFunction,
    &CoreSystemLibrary::registerVariableSetFunctions,
    &CoreSystemLibrary::registerDebugFunctions,
    &CoreSystemLibrary::registerSystemFunctions,
    &CoreSystemLibrary::registerIterationFunctions,
    &CoreSystemLibrary::registerDynamicSqlFunctions,
};

}  // namespace

const char* CoreSystemLibrary::name() const { return libraryDisplayName(LibraryClass::Core); }

std::span<const CoreRegistrationGroup> CoreSystemLibrary::groups() noexcept { return kGroups; }

FENU_Evaluator::LowLevelLibrary* CoreSystemLibrary::create() { return createWith(groups()); }

FENU_Evaluator::LowLevelLibrary* CoreSystemLibrary::createWith(std::span<const CoreRegistrationGroup> groups) {
  // The lambda copies only the span, so the caller's array of groups must stay alive while they
  // run.
  return FENU_Evaluator::createLibrary<CoreSystemLibrary>([groups](CoreSystemLibrary& library) {
    for (CoreRegistrationGroup group : groups)
      if (group != nullptr) group(library);
  });
}

}  // namespace FENU_Libraries
