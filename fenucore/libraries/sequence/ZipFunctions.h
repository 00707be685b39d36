#pragma once

// zip, zipBy (zipWith), zipByIdx, cross, crossBy, crossByIdx and groupBy.
// Every argument is evaluated in order, also when a sequence is empty (a
// function is then never applied). A result is new: an array, a list of one
// array segment from index 0 (or the empty list), or a map.
#include "fenucore/libraries/BuiltinCells.h"

namespace FENU_Libraries {

#define FENU_ZIP_CLASS(name, arguments)                                     \
  class name final : public sopCellResult<name, arguments> {               \
   public:                                                                  \
    static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);      \
  };

// Pairs (a_i, b_i) up to the shorter length; fn(a_i, b_i); fn(i, a_i, b_i)
// (its fourth cell stays empty).
FENU_ZIP_CLASS(sopArrayZip, 2)
FENU_ZIP_CLASS(sopListZip, 2)
FENU_ZIP_CLASS(sopArrayZipBy, 3)
FENU_ZIP_CLASS(sopListZipBy, 3)
FENU_ZIP_CLASS(sopArrayZipByIdx, 4)
FENU_ZIP_CLASS(sopListZipByIdx, 4)
// Every pair (a_i, b_j) in row order; fn(a_i, b_j); fn(i, a_i, j, b_j).
// A result of 2^32 elements or more raises EvException 2 first.
FENU_ZIP_CLASS(sopArrayCross, 2)
FENU_ZIP_CLASS(sopListCross, 2)
FENU_ZIP_CLASS(sopArrayCrossBy, 3)
FENU_ZIP_CLASS(sopListCrossBy, 3)
FENU_ZIP_CLASS(sopArrayCrossByIdx, 4)
FENU_ZIP_CLASS(sopListCrossByIdx, 4)
// The map from each key fn(x), in the order of first appearance, to the
// list of the elements with that key.
FENU_ZIP_CLASS(sopArrayGroupBy, 2)
FENU_ZIP_CLASS(sopListGroupBy, 2)

#undef FENU_ZIP_CLASS

}  // namespace FENU_Libraries
