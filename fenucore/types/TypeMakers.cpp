/*
 * Builds record, tuple and applied function types for callers that hold only a field map, a size
 * or a function handle. The record makers move a private copy of the caller's map into the new
 * object, and the handle forms wrap the pointer that the matching pointer form returns.
 */
#include "fenucore/types/TypeMakers.h"

#include "fenucore/types/FunctionTypes.h"
#include "fenucore/types/RecordTypes.h"
#include "fenucore/types/SimpleTypes.h"
#include "fenucore/types/TupleTypes.h"

namespace FENU_DataTypes {

DataTypeImp* MakeExactRecordType(const RecordFieldMap& fields) {
  RecordFieldMap copy(fields);
  return new DataTypeExactRecord(std::move(copy));
}

DataTypeImp* MakeRecordType(const RecordFieldMap& fields, uint32_t k) {
  if (k == 0) return MakeExactRecordType(fields);
  RecordFieldMap copy(fields);
  auto* record = new DataTypeExtendableRecord(std::move(copy));
  // The record's rest takes over the only reference to the new variable; k = 5 gives it the code
  // -5.
  record->Rest().assign(new DataTypePurePolymorphic(TypeVariableCode(k), 0));
  return record;
}

DataTypeImp* MakeEmptyRecordType() { return new DataTypeEmptyRecord(); }

DataType MakeExactRecordTypeFrom(const RecordFieldMap& fields) { return DataType(MakeExactRecordType(fields)); }

DataType MakePolymorphicTupleTypeFrom(unsigned n, uint32_t k) { return DataType(MakePolymorphicTupleType(n, k)); }

DataType MakePolymorphicOpenTupleTypeFrom(unsigned n, uint32_t k) {
  return DataType(MakePolymorphicOpenTupleType(n, k));
}

void GetApplicationResultType(const DataType& function, DataType& out, const std::vector<bool>& mask) {
  // The cast also yields null for an empty handle and for a type that is no function, so out is
  // set to Undefined rather than keeping its old contents.
  if (auto* functionType = dynamic_cast<DataTypeFunction*>(function.Get())) {
    MakePartialApplicationType(*functionType, mask, out);
  } else {
    out = UndefinedDataType;
  }
}

}  // namespace FENU_DataTypes
