#pragma once

#include <cstdint>

#include "fenucore/types/DataType.h"

namespace FENU_DataTypes {

// The concrete collections. Sub-types: [element]; a map [value, key].
class FENU_VISIBLE DataTypeCollection : public DataTypeComplex {
 public:
  DataType& GetElementType() override { return subTypes[0]; }

 protected:
  using DataTypeComplex::DataTypeComplex;
};

class FENU_VISIBLE DataTypeList final : public DataTypeCollection {
 public:
  explicit DataTypeList(DataType element);

  kvu::kvuStdString GetText() const override;
  DataType& GetIndexType() override;  // Int

 protected:
  DataTypeImp* Rebuilt(SubTypeArray&& subTypes) const override;
};

class FENU_VISIBLE DataTypeArray final : public DataTypeCollection {
 public:
  explicit DataTypeArray(DataType element);

  kvu::kvuStdString GetText() const override;
  DataType& GetIndexType() override;  // Int

 protected:
  DataTypeImp* Rebuilt(SubTypeArray&& subTypes) const override;
};

// The element of a map is its value type, the index its key type.
class FENU_VISIBLE DataTypeMap final : public DataTypeCollection {
 public:
  DataTypeMap(DataType key, DataType value);

  kvu::kvuStdString GetText() const override;
  DataType& GetIndexType() override { return subTypes[1]; }

 protected:
  DataTypeImp* Rebuilt(SubTypeArray&& subTypes) const override;
};

// The abstract collections stand for any of several concrete kinds until
// unification settles which one. Sub-types: [element, instance], an
// Indexable [element, instance, index]. The instance is a type variable
// restricted to the collection's own code, whose low bits name the kinds
// it may become (Map 1, List 2, Array 4, String 8).
class FENU_VISIBLE DataTypeAbstractCollection : public DataTypeComplex {
 public:
  DataType& GetElementType() override { return subTypes[0]; }
  DataType& GetInstanceType() override { return subTypes[1]; }

 protected:
  using DataTypeComplex::DataTypeComplex;
};

// List or Array.
class FENU_VISIBLE DataTypeSequence final : public DataTypeAbstractCollection {
 public:
  DataTypeSequence(DataType instance, DataType element);

  kvu::kvuStdString GetText() const override;
  DataType& GetIndexType() override;  // Int

 protected:
  DataTypeImp* Rebuilt(SubTypeArray&& subTypes) const override;
};

// List, Array or String.
class FENU_VISIBLE DataTypeSequenceStr final : public DataTypeAbstractCollection {
 public:
  DataTypeSequenceStr(DataType instance, DataType element);

  kvu::kvuStdString GetText() const override;
  DataType& GetIndexType() override;  // Int

 protected:
  DataTypeImp* Rebuilt(SubTypeArray&& subTypes) const override;
};

// Map, List, Array or String.
class FENU_VISIBLE DataTypeIndexable final : public DataTypeAbstractCollection {
 public:
  DataTypeIndexable(DataType instance, DataType index, DataType element);

  kvu::kvuStdString GetText() const override;
  DataType& GetIndexType() override { return subTypes[2]; }

 protected:
  DataTypeImp* Rebuilt(SubTypeArray&& subTypes) const override;
};

// Makers: the handles are moved in; each result has one reference, the
// caller's. The WithVariable forms make the instance: a new variable 'k
// restricted to the collection's code.
[[nodiscard]] DataTypeImp* MakeListType(DataType element);
[[nodiscard]] DataTypeImp* MakeArrayType(DataType element);
[[nodiscard]] DataTypeImp* MakeMapType(DataType key, DataType value);
[[nodiscard]] DataTypeImp* MakeSequenceType(DataType instance, DataType element);
[[nodiscard]] DataTypeImp* MakeSequenceTypeWithVariable(uint32_t k, DataType element);
[[nodiscard]] DataTypeImp* MakeSequenceStrType(DataType instance, DataType element);
[[nodiscard]] DataTypeImp* MakeSequenceStrTypeWithVariable(uint32_t k, DataType element);
[[nodiscard]] DataTypeImp* MakeIndexableType(DataType instance, DataType index, DataType element);
[[nodiscard]] DataTypeImp* MakeIndexableTypeWithVariable(uint32_t k, DataType index, DataType element);

}  // namespace FENU_DataTypes
