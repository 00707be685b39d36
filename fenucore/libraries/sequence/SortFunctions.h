#pragma once

// The sorts: sort (Int, Float, String by bytes), sortAscii, sortUtf8 and
// sortBy with the program's order. Each returns new data of copies and
// leaves its argument unchanged: a new array, or a list of one array
// segment from index 0. An empty list argument is itself the result (sortBy
// then leaves its function unevaluated).
#include "fenucore/libraries/BuiltinCells.h"

namespace FENU_Libraries {

#define FENU_SORT_CLASS(name, arguments)                                    \
  class name final : public sopCellResult<name, arguments> {               \
   public:                                                                  \
    static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);      \
  };

FENU_SORT_CLASS(sopArraySortInt, 1)
FENU_SORT_CLASS(sopListSortInt, 1)
FENU_SORT_CLASS(sopArraySortFloat, 1)
FENU_SORT_CLASS(sopListSortFloat, 1)
// sort of Strings and sortAscii: by bytes.
FENU_SORT_CLASS(sopArraySortStringAscii, 1)
FENU_SORT_CLASS(sopListSortStringAscii, 1)
// sortUtf8: by the collation of the UTF-8 locale.
FENU_SORT_CLASS(sopArraySortStringUtf8, 1)
FENU_SORT_CLASS(sopListSortStringUtf8, 1)
// sortBy(seq, less): stable; any answers of less give a permutation.
FENU_SORT_CLASS(sopArraySortBy, 2)
FENU_SORT_CLASS(sopListSortBy, 2)

#undef FENU_SORT_CLASS

}  // namespace FENU_Libraries
