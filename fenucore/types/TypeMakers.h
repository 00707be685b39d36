#pragma once

#include <cstdint>
#include <vector>

#include "fenucore/types/DataType.h"

namespace FENU_DataTypes {

// The small makers that unification and the type checker build types with.
// Each new type has one reference, the caller's: the Make...Type forms hand
// it over as an owning pointer, the Make...From forms inside a handle. Field
// maps are copied (a polymorphic field is cloned), never taken over. The
// list maker is MakeListType in CollectionTypes.h.

// An exact record of the fields, also when there are none (code
// tcExactRecord, not the empty record).
[[nodiscard]] DataTypeImp* MakeExactRecordType(const RecordFieldMap& fields);
// k = 0: MakeExactRecordType. Otherwise an extendable record of the fields
// whose rest is a new unrestricted variable 'k.
[[nodiscard]] DataTypeImp* MakeRecordType(const RecordFieldMap& fields, uint32_t k);
[[nodiscard]] DataTypeImp* MakeEmptyRecordType();

DataType MakeExactRecordTypeFrom(const RecordFieldMap& fields);
DataType MakePolymorphicTupleTypeFrom(unsigned n, uint32_t k);
DataType MakePolymorphicOpenTupleTypeFrom(unsigned n, uint32_t k);

// The type of applying function to the arguments whose bit is set in mask
// (MakePartialApplicationType); Undefined when function does not hold a
// function type.
void GetApplicationResultType(const DataType& function, DataType& out, const std::vector<bool>& mask);

}  // namespace FENU_DataTypes
