#include "fenucore/libraries/sequence/SequenceFunctionLibrary.h"

#include <initializer_list>

#include "fenucore/libraries/LibraryClasses.h"
#include "fenucore/libraries/sequence/IndexableFunctions.h"

namespace FENU_Libraries {

namespace {

constexpr RowKind kDeclared = RowKind::Declared;
constexpr RowKind kOverload = RowKind::Overload;
constexpr RowKind kSingle = RowKind::Single;

// Each table holds its step's rows in catalogue order, the signature and
// help texts exactly as the catalogue gives them; a family of functions
// inserts its rows at their places.

constexpr std::initializer_list<CatalogueRow> kSequenceRows = {
};

constexpr std::initializer_list<CatalogueRow> kSliceAndAppendRows = {
};

constexpr std::initializer_list<CatalogueRow> kIndexableRows = {
    {"__get_element__", kDeclared, "(Indexable['1]['2]['3] * '2 -> '3)", nullptr,
     "Extracts an element from the indexable collection:\n  col[idx]"},
    {"__get_element__", kOverload, "(List['3] * Int -> '3)", &prototypeOf<sopListGetElement>,
     "Extracts an element at the given index from the list:\n  lst[N]"},
    {"__get_element__", kOverload, "(Array['3] * Int -> '3)", &prototypeOf<sopArrayGetElement>,
     "Extracts an element at the given index from the array:\n  arr[N]"},
    {"__get_element__", kOverload, "(String * Int -> String)", &prototypeOf<sopStringGetElement>,
     "Extracts a character at the given index from the String:\n  str[N]"},
    {"__get_element__", kOverload, "(Map['2]['3] * '2 -> '3)", &prototypeOf<sopMapGetElement>,
     "Extracts an element at the given index from the map:\n  aMap[N]"},
    {"length", kDeclared, "(Indexable['1]['2]['3] -> Int)", nullptr, "Returns the size of the collection."},
    {"length", kOverload, "(List['3] -> Int)", &prototypeOf<sopListLength>, "Returns the size of the list."},
    {"length", kOverload, "(Array['3] -> Int)", &prototypeOf<sopArrayLength>, "Returns the size of the array."},
    {"length", kOverload, "(String -> Int)", &prototypeOf<sopStringLength>,
     "Returns the length of the character string."},
    {"length", kOverload, "(Map['2]['3] -> Int)", &prototypeOf<sopMapLength>, "Returns the size of the map."},
    {"strLen", kSingle, "(String -> Int)", &prototypeOf<sopStringLength>,
     "Returns the length of the character string."},
    {"size", kDeclared, "(Indexable['1]['2]['3] -> Int)", nullptr, "Returns the size of the collection."},
    {"size", kOverload, "(List['3] -> Int)", &prototypeOf<sopListLength>, "Returns the size of the list."},
    {"size", kOverload, "(Array['3] -> Int)", &prototypeOf<sopArrayLength>, "Returns the size of the array."},
    {"size", kOverload, "(String -> Int)", &prototypeOf<sopStringLength>,
     "Returns the length of the character string."},
    {"size", kOverload, "(Map['2]['3] -> Int)", &prototypeOf<sopMapLength>, "Returns the size of the map."},
    {"empty", kDeclared, "(Indexable['1]['2]['3] -> Bool)", nullptr, "Checks whether the collection is empty."},
    {"empty", kOverload, "(List['3] -> Bool)", &prototypeOf<sopListEmpty>, "Checks whether the list is empty."},
    {"empty", kOverload, "(Array['3] -> Bool)", &prototypeOf<sopArrayEmpty>, "Checks whether the array is empty."},
    {"empty", kOverload, "(String -> Bool)", &prototypeOf<sopStringEmpty>, "Checks whether the string is empty."},
    {"empty", kOverload, "(Map['2]['3] -> Bool)", &prototypeOf<sopMapEmpty>, "Checks whether the map is empty."},
    {"nonEmpty", kDeclared, "(Indexable['1]['2]['3] -> Bool)", nullptr,
     "Checks whether the collection is non-empty."},
    {"nonEmpty", kOverload, "(List['3] -> Bool)", &prototypeOf<sopListNonEmpty>,
     "Checks whether the list is non-empty."},
    {"nonEmpty", kOverload, "(Array['3] -> Bool)", &prototypeOf<sopArrayNonEmpty>,
     "Checks whether the array is non-empty."},
    {"nonEmpty", kOverload, "(String -> Bool)", &prototypeOf<sopStringNonEmpty>,
     "Checks whether the string is non-empty."},
    {"nonEmpty", kOverload, "(Map['2]['3] -> Bool)", &prototypeOf<sopMapNonEmpty>,
     "Checks whether the map is non-empty."},
};

std::span<const CatalogueRow> rowsOf(std::initializer_list<CatalogueRow> rows) noexcept {
  return {rows.begin(), rows.size()};
}

}  // namespace

const char* SequenceFunctionLibrary::name() const { return libraryDisplayName(LibraryClass::Sequence); }

FENU_Evaluator::LowLevelLibrary* SequenceFunctionLibrary::create() {
  return FENU_Evaluator::createLibrary<SequenceFunctionLibrary>(
      &registerSequenceFunctions, &registerSliceAndAppendFunctions, &registerIndexableFunctions);
}

std::span<const CatalogueRow> SequenceFunctionLibrary::sequenceRows() noexcept { return rowsOf(kSequenceRows); }

std::span<const CatalogueRow> SequenceFunctionLibrary::sliceAndAppendRows() noexcept {
  return rowsOf(kSliceAndAppendRows);
}

std::span<const CatalogueRow> SequenceFunctionLibrary::indexableRows() noexcept { return rowsOf(kIndexableRows); }

void SequenceFunctionLibrary::registerSequenceFunctions(FENU_Evaluator::LowLevelLibrary& library) {
  static const Catalogue catalogue(sequenceRows());
  catalogue.registerInto(library);
}

void SequenceFunctionLibrary::registerSliceAndAppendFunctions(FENU_Evaluator::LowLevelLibrary& library) {
  static const Catalogue catalogue(sliceAndAppendRows());
  catalogue.registerInto(library);
}

void SequenceFunctionLibrary::registerIndexableFunctions(FENU_Evaluator::LowLevelLibrary& library) {
  static const Catalogue catalogue(indexableRows());
  catalogue.registerInto(library);
}

}  // namespace FENU_Libraries
