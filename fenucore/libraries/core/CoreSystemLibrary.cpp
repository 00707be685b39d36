#include "fenucore/libraries/core/CoreSystemLibrary.h"

#include <array>

#include "fenucore/libraries/LibraryClasses.h"

namespace FENU_Libraries {

namespace {

// Each group joins its place here when its functions are built.
constexpr std::array<CoreRegistrationGroup, 9> kGroups = {
    &CoreSystemLibrary::registerOperators,
    &CoreSystemLibrary::registerMathFunctions,
    &CoreSystemLibrary::registerTupleElementFunctions,
    &CoreSystemLibrary::registerRecordElementFunction,
    nullptr,  // variable-set and session-variable functions
    nullptr,  // debug functions
    nullptr,  // system functions
    &CoreSystemLibrary::registerIterationFunctions,
    nullptr,  // dynamic SQL functions
};

}  // namespace

const char* CoreSystemLibrary::name() const { return libraryDisplayName(LibraryClass::Core); }

std::span<const CoreRegistrationGroup> CoreSystemLibrary::groups() noexcept { return kGroups; }

FENU_Evaluator::LowLevelLibrary* CoreSystemLibrary::create() { return createWith(groups()); }

FENU_Evaluator::LowLevelLibrary* CoreSystemLibrary::createWith(std::span<const CoreRegistrationGroup> groups) {
  return FENU_Evaluator::createLibrary<CoreSystemLibrary>([groups](CoreSystemLibrary& library) {
    for (CoreRegistrationGroup group : groups)
      if (group != nullptr) group(library);
  });
}

}  // namespace FENU_Libraries
