#pragma once

#include <span>

#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/libraries/CatalogueRows.h"

namespace FENU_Libraries {

// The Sequence library: the generic functions over lists and arrays (map,
// filter and select, search and count, fold, sort, zip, cross, groupBy),
// sub-sequences, slices and concatenation, and element access, length and
// emptiness of every indexable collection.
class SequenceFunctionLibrary final : public FENU_Evaluator::LowLevelLibrary {
 public:
  // "Sequence Library".
  const char* name() const override;

  // The library filled by its three steps in order. When a step throws, the
  // library built so far is destroyed and the exception passes on.
  static FENU_Evaluator::LowLevelLibrary* create();

  // The steps, each entering its table of rows in catalogue order.
  // map, search, sort, filter and select, find, fold, zip, cross, groupBy,
  // countRep.
  static void registerSequenceFunctions(FENU_Evaluator::LowLevelLibrary& library);
  // sub, subList, subStr, the slice operators, longerThan, append, ++,
  // appendAll.
  static void registerSliceAndAppendFunctions(FENU_Evaluator::LowLevelLibrary& library);
  // __get_element__, length, strLen, size, empty, nonEmpty.
  static void registerIndexableFunctions(FENU_Evaluator::LowLevelLibrary& library);

  // The steps' tables.
  static std::span<const CatalogueRow> sequenceRows() noexcept;
  static std::span<const CatalogueRow> sliceAndAppendRows() noexcept;
  static std::span<const CatalogueRow> indexableRows() noexcept;
};

}  // namespace FENU_Libraries
