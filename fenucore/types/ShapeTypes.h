#pragma once

#include "fenucore/types/DataType.h"

namespace FENU_DataTypes {

// The process-wide types that syntax-tree nodes announce before type
// checking and that the type checker starts from. Each is made once, on its
// first use (thread-safely), and never destroyed. The handles are read-only:
// copying one of the polymorphic ones clones it, so every holder that
// changes a type works on its own copy.

// Function types of n type-variable arguments (result '1, argument i 'i+1)
// and function-application types of n arguments, for n from 0 to
// kShapeTableArity; beyond that UndefinedDataType.
inline constexpr unsigned kShapeTableArity = 16;
const DataType& SharedPolymorphicFunctionType(unsigned n);
const DataType& SharedFunctionApplicationType(unsigned n);
// Entry 0 is Undefined, entry n the closed tuple of the variables '1 .. 'n,
// for n up to kShapeTableArity; beyond that UndefinedDataType.
const DataType& SharedPolymorphicTupleType(unsigned n);

// List['1], Array['1] and List[Map[String][String]], the type of an untyped
// query's rows.
const DataType& SharedListType();
const DataType& SharedArrayType();
const DataType& SharedUntypedQueryType();

// The prime types as handles.
const DataType& SharedBoolType();
const DataType& SharedIntType();
const DataType& SharedFloatType();
const DataType& SharedStringType();

}  // namespace FENU_DataTypes
