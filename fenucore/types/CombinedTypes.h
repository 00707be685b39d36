#pragma once

#include <cstdint>

#include "fenucore/types/DataType.h"

namespace FENU_DataTypes {

// A type variable restricted to a set of primes: code tcCombinedPrime OR a
// mask of the prime bits, over one sub-type, the instance: the variable
// that stands for the prime the combined type will become (Numeric['1] is
// Int or Float). A mask of one prime bit makes a type that is not complex
// and answers like a prime.
class FENU_VISIBLE DataTypeCombinedPrime final : public DataTypeComplex {
 public:
  // Throws kvu::Exception "A combined type with non-polymorphic instance
  // type created!" when the instance is not a type variable.
  DataTypeCombinedPrime(cTypeCode code, DataType instance);

  // The name of the code ("ErrorCombinedType" when it has none), with the
  // instance in brackets unless the mask is a single prime.
  kvu::kvuStdString GetText() const override;
  bool IsComplex() const override;
  DataType& GetInstanceType() override { return subTypes[0]; }

 protected:
  DataTypeImp* Rebuilt(SubTypeArray&& subTypes) const override;

 private:
  // Over an instance that is a variable already.
  DataTypeCombinedPrime(cTypeCode code, SubTypeArray&& subTypes) : DataTypeComplex(code, std::move(subTypes)) {}
};

// A new combined prime of code c over a new variable 'k restricted to c.
[[nodiscard]] DataTypeImp* MakeCombinedPrimeType(cTypeCode c, uint32_t k);

// "Recursive[" type "]": one sub-type, the referenced type.
class FENU_VISIBLE DataTypeRecursiveReference final : public DataTypeComplex {
 public:
  explicit DataTypeRecursiveReference(DataType referenced);

  kvu::kvuStdString GetText() const override;
  DataType& GetReferencedType() override { return subTypes[0]; }

 protected:
  DataTypeImp* Rebuilt(SubTypeArray&& subTypes) const override;
};

}  // namespace FENU_DataTypes
