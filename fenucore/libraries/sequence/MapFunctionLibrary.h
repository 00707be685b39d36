#pragma once

#include <span>

#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/libraries/CatalogueRows.h"

namespace FENU_Libraries {

// The Map library: maps made from two arrays or from a record, and their
// keys, values and positions. Access by key, length and emptiness of maps
// are the Sequence library's.
class MapFunctionLibrary final : public FENU_Evaluator::LowLevelLibrary {
 public:
  // "Map Library".
  const char* name() const override;

  static FENU_Evaluator::LowLevelLibrary* create();
  // createMap, keys, values, key, value, findKey, findValue, hasKey,
  // hasValue, asStringMap, each a single implementation.
  static void registerFunctions(FENU_Evaluator::LowLevelLibrary& library);
  static std::span<const CatalogueRow> rows() noexcept;
};

}  // namespace FENU_Libraries
