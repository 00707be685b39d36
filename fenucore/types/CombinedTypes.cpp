/*
 * Builds and prints types that hold one inner type: primes restricted to a set, and recursive
 * references. A combined prime keeps its type variable as its sub-type even when one prime is left
 * in its code, but then it prints as that prime and reports itself not complex, so walks pass over
 * the variable.
 */
#include "fenucore/types/CombinedTypes.h"

#include "fenucore/types/SimpleTypes.h"
#include "fenucore/util/Exception.h"

namespace FENU_DataTypes {

namespace {

bool IsSinglePrime(cTypeCode code) {
  cTypeCode mask = code & tcPrimeBits;
  return code >= 0 && (mask == tcBool || mask == tcInt || mask == tcFloat || mask == tcString);
}

DataType CheckedInstance(DataType instance) {
  if (!instance->IsTypeVariable())
    throw kvu::Exception("A combined type with non-polymorphic instance type created!");
  return instance;
}

}  // namespace

// The check runs on the argument of the base constructor, so a wrong instance throws before the
// object exists.
DataTypeCombinedPrime::DataTypeCombinedPrime(cTypeCode code, DataType instance)
    : DataTypeComplex(code, SubTypeList(CheckedInstance(std::move(instance)))) {}

kvu::kvuStdString DataTypeCombinedPrime::GetText() const {
  kvu::kvuStdString text = GetTypeName(GetTypeCode());
  if (text.empty()) text = "ErrorCombinedType";
  if (IsSinglePrime(GetTypeCode())) return text;
  text += "[";
  text += subTypes[0]->GetText();
  text += "]";
  return text;
}

bool DataTypeCombinedPrime::IsComplex() const { return !IsSinglePrime(GetTypeCode()); }

// Passing the whole list picks the private constructor, which does not check the instance again.
DataTypeImp* DataTypeCombinedPrime::Rebuilt(SubTypeArray&& subTypes) const {
  // A copy of the instance is a variable again.
  return new DataTypeCombinedPrime(GetTypeCode(), std::move(subTypes));
}

DataTypeImp* MakeCombinedPrimeType(cTypeCode c, uint32_t k) {
  return new DataTypeCombinedPrime(c, DataType(new DataTypePurePolymorphic(TypeVariableCode(k), c)));
}

DataTypeRecursiveReference::DataTypeRecursiveReference(DataType referenced)
    : DataTypeComplex(tcRecursiveReference, SubTypeList(std::move(referenced))) {}

kvu::kvuStdString DataTypeRecursiveReference::GetText() const {
  return "Recursive[" + subTypes[0]->GetText() + "]";
}

DataTypeImp* DataTypeRecursiveReference::Rebuilt(SubTypeArray&& subTypes) const {
  return new DataTypeRecursiveReference(std::move(subTypes[0]));
}

}  // namespace FENU_DataTypes
