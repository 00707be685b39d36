#pragma once

#include <cstdint>

#include "fenucore/types/DataType.h"

namespace FENU_DataTypes {

// A prime type: one class per prime code (Bool, Int, Float, String and the
// library primes from tcLibrary to tcBitmap), each with exactly one shared
// instance. Every prime type in the system is a handle on that instance.
template <cTypeCode C>
class FENU_VISIBLE dtcPrimeDataType final : public DataTypeSimple {
 public:
  // The shared instance with one more reference, which the caller owns.
  static DataTypeImp* instance() noexcept;

  kvu::kvuStdString GetText() const override { return GetTypeName(C); }

 private:
  friend union SharedTypeInstance<dtcPrimeDataType>;
  constexpr dtcPrimeDataType() noexcept : DataTypeSimple(C) {}
};

using DataTypeBool = dtcPrimeDataType<tcBool>;
using DataTypeInt = dtcPrimeDataType<tcInt>;
using DataTypeFloat = dtcPrimeDataType<tcFloat>;
using DataTypeString = dtcPrimeDataType<tcString>;

// The shared instance of a prime code, with one more reference; null for a
// code that is not a prime.
DataTypeImp* PrimeDataTypeInstance(cTypeCode code) noexcept;

// Process-wide handles on the primes that values carry, beside
// UndefinedDataType: constant-initialised and never destroyed, so that
// cells may answer them at any time, also while the process ends. Nothing
// may be assigned through them.
FENU_VISIBLE extern const DataType& BoolDataType;
FENU_VISIBLE extern const DataType& IntDataType;
FENU_VISIBLE extern const DataType& FloatDataType;
FENU_VISIBLE extern const DataType& StringDataType;
FENU_VISIBLE extern const DataType& DateTimeDataType;

// A type that an extension library registered by name: code tcExternal + i
// for the name at position i of the external type names.
class FENU_VISIBLE DataTypeExternal final : public DataTypeSimple {
 public:
  explicit DataTypeExternal(cTypeCode code) : DataTypeSimple(code) {}

  // The registered name.
  kvu::kvuStdString GetText() const override;
  bool IsExternal() const override { return true; }
};

[[nodiscard]] DataTypeImp* MakeExternalType(cTypeCode code);

// A type variable 'k (code -k). The restriction is 0 when the variable may
// stand for any type, else the code of a combined prime or of an abstract
// collection whose members it may stand for. Renumbering and unification
// change a variable's number and restriction in place, through its one
// holder.
class FENU_VISIBLE DataTypePurePolymorphic final : public DataTypeSimple {
 public:
  DataTypePurePolymorphic(cTypeCode code, cTypeCode restriction) : DataTypeSimple(code), restriction_(restriction) {}

  uint32_t GetVariableNumber() const { return TypeVariableNumber(GetTypeCode()); }
  void SetVariableNumber(uint32_t k) { SetTypeCode(TypeVariableCode(k)); }
  void SetRestriction(cTypeCode restriction) { restriction_ = restriction; }

  // "'" and the number; the restriction is not shown.
  kvu::kvuStdString GetText() const override;
  bool IsPolymorphic() const override { return true; }
  cTypeCode GetRestriction() const override { return restriction_; }
  bool IsEssentiallyNonPolymorphic() const override { return false; }
  // Variables sort before every other type, by number, then by restriction.
  int Compare(const DataTypeImp& other) const override;
  DataTypeImp* Clone() const override { return new DataTypePurePolymorphic(GetTypeCode(), restriction_); }
  // A new variable with the number that numbering gives this occurrence.
  DataTypeImp* CopyVariables(VariableNumbering* numbering) const override;

 private:
  cTypeCode restriction_;
};

// The variable a handle holds: every object with a negative code is one.
inline DataTypePurePolymorphic& VariableOf(DataType& handle) { return static_cast<DataTypePurePolymorphic&>(*handle); }

// A handle on type for a new type to hold: the same instance when type has
// no variables, else a copy, so that renumbering the new type's variables
// leaves type's alone.
inline DataType sharedCopy(const DataType& type) { return DataType(type->ShareOrClone()); }

}  // namespace FENU_DataTypes
