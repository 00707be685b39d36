#pragma once

// Maps (catalogs) made from two arrays or from a record, and read: their
// key and value arrays, the Nth key or value, the position of a key or
// value, and membership.
#include <cstdint>

#include "fenucore/libraries/BuiltinCells.h"

namespace FENU_Libraries {

// A map over the two arrays themselves (Int arrays as arrays of cells):
// nothing copied, duplicate keys kept in order. Arrays of different
// lengths raise EvException 19.
class sopMapCreate final : public sopCellResult<sopMapCreate, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

// The map's own key or value array, shared.
class sopMapKeys final : public sopCellResult<sopMapKeys, 1> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopMapValues final : public sopCellResult<sopMapValues, 1> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

// A copy of the key or value at a position that wraps like an array
// index; an empty map raises EvException 22 (the position unevaluated).
class sopMapKey final : public sopCellResult<sopMapKey, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopMapValue final : public sopCellResult<sopMapValue, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

// The position of the first equal key or value (compare), -1 when none;
// has: whether there is one.
class sopMapFindKey final : public sopBinaryInt<sopMapFindKey> {
 public:
  static int64_t compute(FENU_Evaluator::EvCell* a);
};
class sopMapFindValue final : public sopBinaryInt<sopMapFindValue> {
 public:
  static int64_t compute(FENU_Evaluator::EvCell* a);
};
class sopMapHasKey final : public sopBinaryBool<sopMapHasKey> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a);
};
class sopMapHasValue final : public sopBinaryBool<sopMapHasValue> {
 public:
  static bool compute(FENU_Evaluator::EvCell* a);
};

// A map from each field name of a record, in name order, to the field
// value's short display text (unquoted; long strings abbreviated). Any
// other value raises EvException 17.
class sopAsStringMap final : public sopCellResult<sopAsStringMap, 1> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

}  // namespace FENU_Libraries
