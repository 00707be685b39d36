#pragma once

#include "fenucore/types/DataType.h"
#include "fenucore/types/TypeCheckingEnvironment.h"

namespace FENU_DataTypes {

// How well a registered type fits a requested one, for the choice among
// the implementations of one function name:
//   2  the same type, once the variables of each are numbered 1, 2, ... in
//      the order of their first appearance and their restrictions merged;
//   1  not the same, but the registered type unifies with a fresh copy of
//      the requested one in the given mode;
//   0  neither.
// Neither type is changed; any number of threads may call it at once.
int MatchDataTypes(const DataType& registered, const DataType& requested, UnifyMode mode);

}  // namespace FENU_DataTypes
