#pragma once

#include <cstdint>

#include "fenucore/types/DataType.h"

namespace FENU_DataTypes {

// A tuple is a chain of links [first, rest]: rest is the next link, or at
// the end of the chain Undefined (a closed tuple, tcTuple) or a type
// variable standing for any further elements (an open tuple, tcOpenTuple).
// The chain counts as one level: its elements and the rest variable are
// the tuple's direct sub-types.
class FENU_VISIBLE DataTypeTuple final : public DataTypeComplex {
 public:
  DataTypeTuple(cTypeCode code, DataType first, DataType rest);

  // "Tuple[" elements "]", or "TupleX[" elements "][" rest "]" when the
  // chain ends in a rest variable.
  kvu::kvuStdString GetText() const override;
  // The elements only; the rest variable does not count.
  bool IsEssentiallyNonPolymorphic() const override;
  int GetTupleSize() const override;
  DataType& GetTupleElementType(unsigned i) override;
  DataType& GetTupleTail(unsigned i) override;
  DataType& GetTupleRest() override;
  // Through AllSubTypes, which sees the sub-types as the walk does.
  bool IsFullyDefined() const override;
  bool IsPolymorphic() const override;
  bool VisitSubTypes(DataTypeVisitor& visitor, unsigned depth) override;
  bool AllSubTypes(const SubTypePredicate& predicate) const override;
  bool HoldsSubType(const DataType& handle) const override { return HoldsSubTypeInChain(handle); }

 protected:
  DataTypeImp* Rebuilt(SubTypeArray&& subTypes) const override;

 private:
  bool RestIsTuple() const { return IsTupleCode(subTypes[1]->GetTypeCode()); }
  const DataType& ElementAt(unsigned i) const;
  const DataType& FindRest() const;
};

// The closed tuple of the variables 'k ... 'k+n-1 (one element for n below 2).
[[nodiscard]] DataTypeImp* MakePolymorphicTupleType(unsigned n, uint32_t k);
// The open tuple of the variables 'k ... 'k+n-1 with the rest variable
// 'k+n (one element and the rest 'k+1 for n below 2).
[[nodiscard]] DataTypeImp* MakePolymorphicOpenTupleType(unsigned n, uint32_t k);

}  // namespace FENU_DataTypes
