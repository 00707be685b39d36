/*
 * Maps each LibraryClass value to its display name through one constant table.
 */
#include "fenucore/libraries/LibraryClasses.h"

#include <array>

namespace FENU_Libraries {

namespace {

// Indexed by enumerator value, so the texts must follow the order of LibraryClass; one text too
// few would leave a null pointer at the end.
constexpr std::array<const char*, kLibraryClassCount> kDisplayNames = {
    "Core Library",   "Meta Library",  "Conversion Library", "DateTime Library", "File Library",
    "List Library",   "Array Library", "Map Library",        "Parallelization Library",
    "Regex Library",  "Sequence Library", "String Library",  "Web Library",      "XML Library",
    "Command Line Library",
};

}  // namespace

const char* libraryDisplayName(LibraryClass library) noexcept {
  return kDisplayNames[static_cast<std::size_t>(library)];
}

}  // namespace FENU_Libraries
