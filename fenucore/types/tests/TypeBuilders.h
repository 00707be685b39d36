/*
 * Lets tests write types as nested calls, such as Function(Bool(), List(Int())), instead of
 * calling makers and wrapping raw pointers in handles. Each builder returns an owning handle and
 * takes its parts by value, moving them into the new type, so a polymorphic part passed as a named
 * handle is cloned on the way in. Text and SubTypeTexts turn the results back into strings for
 * comparison.
 */
#pragma once

// Short ways to build types in tests.

#include <string>
#include <utility>
#include <vector>

#include "fenucore/types/CollectionTypes.h"
#include "fenucore/types/DataType.h"
#include "fenucore/types/FunctionTypes.h"
#include "fenucore/types/RecordTypes.h"
#include "fenucore/types/SimpleTypes.h"
#include "fenucore/types/TupleTypes.h"

namespace FENU_DataTypes::testing {

inline DataType Prime(cTypeCode code) { return DataType(PrimeDataTypeInstance(code)); }
inline DataType Int() { return Prime(tcInt); }
inline DataType Bool() { return Prime(tcBool); }
inline DataType Float() { return Prime(tcFloat); }
inline DataType String() { return Prime(tcString); }

// A restriction of 0 leaves the variable unrestricted.
inline DataType Var(uint32_t k, cTypeCode restriction = 0) {
  return DataType(new DataTypePurePolymorphic(TypeVariableCode(k), restriction));
}

inline DataType List(DataType element) { return DataType(MakeListType(std::move(element))); }
inline DataType Array(DataType element) { return DataType(MakeArrayType(std::move(element))); }
inline DataType Map(DataType key, DataType value) { return DataType(MakeMapType(std::move(key), std::move(value))); }

// The result comes first and the arguments after it, in the same order as GetArgumentType counts
// them.
template <class... Arguments>
DataType Function(DataType result, Arguments... arguments) {
  std::vector<DataType> list;
  (list.push_back(std::move(arguments)), ...);
  return DataType(new DataTypeFunction(std::move(result), std::move(list)));
}

// A chain of links ending in rest: Undefined for a closed tuple, a
// variable for an open one.
inline DataType TupleChain(cTypeCode code, std::vector<DataType> elements, DataType rest) {
  // Works from the last element back, because a link needs its finished tail. For {Int, String},
  // the String link is made around rest first and the Int link around that. Testing before
  // decrementing lets the unsigned index stop at 0, and with no elements the rest itself is
  // returned.
  for (std::size_t i = elements.size(); i-- > 0;)
    rest = DataType(new DataTypeTuple(code, std::move(elements[i]), std::move(rest)));
  return rest;
}
template <class... Elements>
DataType Tuple(Elements... elements) {
  std::vector<DataType> list;
  (list.push_back(std::move(elements)), ...);
  return TupleChain(tcTuple, std::move(list), DataType());
}

using Fields = std::vector<std::pair<const char*, DataType>>;
inline RecordFieldMap FieldMap(Fields fields) {
  RecordFieldMap map;
  for (auto& [name, type] : fields) map.emplace(name, std::move(type));
  return map;
}
inline DataType ExactRecord(Fields fields) { return DataType(new DataTypeExactRecord(FieldMap(std::move(fields)))); }
inline DataType ExtendableRecord(Fields fields) {
  return DataType(new DataTypeExtendableRecord(FieldMap(std::move(fields))));
}
// An extendable record whose rest is the given type (a variable or the
// next record of a chain).
inline DataType ExtendableRecord(Fields fields, DataType rest) {
  // The record is made with its default rest, which is then replaced; the cast holds because the
  // object was created as an extendable record just before.
  DataType record = ExtendableRecord(std::move(fields));
  static_cast<DataTypeRecord&>(*record).Rest() = std::move(rest);
  return record;
}

inline std::string Text(const DataType& type) { return type->GetText().str(); }

// The texts of the type's direct sub-types, in GetSubTypes order.
inline std::vector<std::string> SubTypeTexts(DataType& type) {
  // These point to handles inside the type, so they are read while the type is still alive and
  // unchanged.
  std::vector<DataType*> subTypes;
  type->GetSubTypes(subTypes);
  std::vector<std::string> texts;
  for (DataType* subType : subTypes) texts.push_back(Text(*subType));
  return texts;
}

}  // namespace FENU_DataTypes::testing
