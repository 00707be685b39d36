/*
 * Describes the map functions in one table and registers them from it. Each row ties a name,
 * signature and description to the prototype of the cell class that does the work, declared in
 * MapFunctions.h. create passes registerFunctions to createLibrary, and registerFunctions has a
 * Catalogue built from the rows enter them into the given library.
 */
#include "fenucore/libraries/sequence/MapFunctionLibrary.h"

#include "fenucore/libraries/LibraryClasses.h"
#include "fenucore/libraries/sequence/MapFunctions.h"

namespace FENU_Libraries {

namespace {

// In these signatures the first bracket after Map is the key type and the second the value type:
// keys turns Map['2]['1] into Array['2], and values into Array['1].
constexpr CatalogueRow kMapRows[] = {
    {"createMap", kSingle, "( Array[Value['1]] * Array['2] -> Map[Value['1]]['2] )", &prototypeOf<sopMapCreate>,
     "Creates a catalog from given arrays."},
    {"keys", kSingle, "( Map['2]['1] -> Array['2] )", &prototypeOf<sopMapKeys>, "Returns map keys."},
    {"values", kSingle, "( Map['2]['1] -> Array['1] )", &prototypeOf<sopMapValues>, "Returns map values."},
    {"key", kSingle, "( Map['2]['1] * Int -> '2 )", &prototypeOf<sopMapKey>, "Returns Nth key (from 0)."},
    {"value", kSingle, "( Map['2]['1] * Int -> '1 )", &prototypeOf<sopMapValue>, "Returns Nth value."},
    {"findKey", kSingle, "( Map['2]['1] * '2 -> Int )", &prototypeOf<sopMapFindKey>,
     "Finds a position of the given key, or -1 if not found."},
    {"findValue", kSingle, "( Map['2]['1] * '1 -> Int )", &prototypeOf<sopMapFindValue>,
     "Finds a position of the given value, or -1 if not found."},
    {"hasKey", kSingle, "( Map['2]['1] * '2 -> Bool )", &prototypeOf<sopMapHasKey>,
     "Checks whether there is a given key in the map."},
    {"hasValue", kSingle, "( Map['2]['1] * '1 -> Bool )", &prototypeOf<sopMapHasValue>,
     "Checks whether there is a given value in the map."},
    {"asStringMap", kSingle, "(RecordX[]['1] -> Map[String][String])", &prototypeOf<sopAsStringMap>,
     "Converts a record to a string map."},
};

}  // namespace

const char* MapFunctionLibrary::name() const { return libraryDisplayName(LibraryClass::Map); }

FENU_Evaluator::LowLevelLibrary* MapFunctionLibrary::create() {
  return FENU_Evaluator::createLibrary<MapFunctionLibrary>(&registerFunctions);
}

// The table has static storage, so the span stays valid for the whole run.
std::span<const CatalogueRow> MapFunctionLibrary::rows() noexcept { return kMapRows; }

void MapFunctionLibrary::registerFunctions(FENU_Evaluator::LowLevelLibrary& library) {
  // Built once, on the first call, and shared by later registrations. The object is never deleted,
  // so no destructor runs at exit while something might still refer to it.
  static const Catalogue& catalogue = *new Catalogue(rows());
  catalogue.registerInto(library);
}

}  // namespace FENU_Libraries
