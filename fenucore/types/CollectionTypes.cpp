/*
 * Implements the collection types: lists, arrays and maps, and the abstract sequences and
 * indexables, which also carry an instance type. Each class passes its parts to its base with the
 * element or value type at place 0, and GetText and Rebuilt pick them out again by place.
 * Constructors take the parts in the order of the written text, which for types with several parts
 * differs from the stored order. The Make functions create the objects, some with a type variable
 * as the instance.
 */
#include "fenucore/types/CollectionTypes.h"

#include "fenucore/types/SimpleTypes.h"

namespace FENU_DataTypes {

namespace {

// The index type of the collections indexed by position.
DataType& IntIndexType() {
  // Created on the first call and shared by all the types that return it, so a change made through
  // the reference would affect every one of them.
  static DataType intType(DataTypeInt::instance());
  return intType;
}

// Makes variable number k and gives it the code of the collection kind it is to stand for.
DataType InstanceVariable(cTypeCode collectionCode, uint32_t k) {
  return DataType(new DataTypePurePolymorphic(TypeVariableCode(k), collectionCode));
}

}  // namespace

DataTypeList::DataTypeList(DataType element) : DataTypeCollection(tcList, SubTypeList(std::move(element))) {}

kvu::kvuStdString DataTypeList::GetText() const { return "List[" + subTypes[0]->GetText() + "]"; }

DataType& DataTypeList::GetIndexType() { return IntIndexType(); }

// Makes a new type of the same kind from parts in stored order. The parameter hides the member
// subTypes, so the moves empty the array passed in and leave this type as it was.
DataTypeImp* DataTypeList::Rebuilt(SubTypeArray&& subTypes) const { return new DataTypeList(std::move(subTypes[0])); }

DataTypeArray::DataTypeArray(DataType element) : DataTypeCollection(tcArray, SubTypeList(std::move(element))) {}

kvu::kvuStdString DataTypeArray::GetText() const { return "Array[" + subTypes[0]->GetText() + "]"; }

DataType& DataTypeArray::GetIndexType() { return IntIndexType(); }

DataTypeImp* DataTypeArray::Rebuilt(SubTypeArray&& subTypes) const { return new DataTypeArray(std::move(subTypes[0])); }

// Stores the value first and the key second: key String and value Int become the places Int,
// String.
DataTypeMap::DataTypeMap(DataType key, DataType value)
    : DataTypeCollection(tcMap, SubTypeList(std::move(value), std::move(key))) {}

kvu::kvuStdString DataTypeMap::GetText() const {
  // Reads place 1 before place 0, so the key comes first in the text: Map[String][Int].
  return "Map[" + subTypes[1]->GetText() + "][" + subTypes[0]->GetText() + "]";
}

DataTypeImp* DataTypeMap::Rebuilt(SubTypeArray&& subTypes) const {
  // Turns the stored order back into the constructor's. Both parts are of type DataType, so the
  // compiler would not notice if key and value were exchanged.
  return new DataTypeMap(std::move(subTypes[1]), std::move(subTypes[0]));
}

// The element goes to place 0 and the instance to place 1, the reverse of the parameters.
DataTypeSequence::DataTypeSequence(DataType instance, DataType element)
    : DataTypeAbstractCollection(tcSequence, SubTypeList(std::move(element), std::move(instance))) {}

kvu::kvuStdString DataTypeSequence::GetText() const {
  return "Sequence[" + subTypes[1]->GetText() + "][" + subTypes[0]->GetText() + "]";
}

DataType& DataTypeSequence::GetIndexType() { return IntIndexType(); }

DataTypeImp* DataTypeSequence::Rebuilt(SubTypeArray&& subTypes) const {
  return new DataTypeSequence(std::move(subTypes[1]), std::move(subTypes[0]));
}

// Has the same layout as DataTypeSequence; the code tcSequenceStr and the text keep the two kinds
// apart.
DataTypeSequenceStr::DataTypeSequenceStr(DataType instance, DataType element)
    : DataTypeAbstractCollection(tcSequenceStr, SubTypeList(std::move(element), std::move(instance))) {}

kvu::kvuStdString DataTypeSequenceStr::GetText() const {
  return "SequenceStr[" + subTypes[1]->GetText() + "][" + subTypes[0]->GetText() + "]";
}

DataType& DataTypeSequenceStr::GetIndexType() { return IntIndexType(); }

DataTypeImp* DataTypeSequenceStr::Rebuilt(SubTypeArray&& subTypes) const {
  return new DataTypeSequenceStr(std::move(subTypes[1]), std::move(subTypes[0]));
}

// The index comes last, at place 2, so element and instance have the same places as in the
// sequences.
DataTypeIndexable::DataTypeIndexable(DataType instance, DataType index, DataType element)
    : DataTypeAbstractCollection(tcIndexable,
                                 SubTypeList(std::move(element), std::move(instance), std::move(index))) {}

kvu::kvuStdString DataTypeIndexable::GetText() const {
  return "Indexable[" + subTypes[1]->GetText() + "][" + subTypes[2]->GetText() + "][" + subTypes[0]->GetText() +
         "]";
}

DataTypeImp* DataTypeIndexable::Rebuilt(SubTypeArray&& subTypes) const {
  // Stored as element, instance, index; the constructor wants instance, index, element, hence the
  // places 1, 2, 0.
  return new DataTypeIndexable(std::move(subTypes[1]), std::move(subTypes[2]), std::move(subTypes[0]));
}

// Like the other Make functions, returns a new object as a plain pointer that the caller has to
// take over.
DataTypeImp* MakeListType(DataType element) { return new DataTypeList(std::move(element)); }

DataTypeImp* MakeArrayType(DataType element) { return new DataTypeArray(std::move(element)); }

DataTypeImp* MakeMapType(DataType key, DataType value) { return new DataTypeMap(std::move(key), std::move(value)); }

DataTypeImp* MakeSequenceType(DataType instance, DataType element) {
  return new DataTypeSequence(std::move(instance), std::move(element));
}

// The code given to the variable must be that of the type being built, here tcSequence; the two
// similar functions below pass their own.
DataTypeImp* MakeSequenceTypeWithVariable(uint32_t k, DataType element) {
  return MakeSequenceType(InstanceVariable(tcSequence, k), std::move(element));
}

DataTypeImp* MakeSequenceStrType(DataType instance, DataType element) {
  return new DataTypeSequenceStr(std::move(instance), std::move(element));
}

DataTypeImp* MakeSequenceStrTypeWithVariable(uint32_t k, DataType element) {
  return MakeSequenceStrType(InstanceVariable(tcSequenceStr, k), std::move(element));
}

DataTypeImp* MakeIndexableType(DataType instance, DataType index, DataType element) {
  return new DataTypeIndexable(std::move(instance), std::move(index), std::move(element));
}

// Only the instance is a variable; index and element are passed on as given.
DataTypeImp* MakeIndexableTypeWithVariable(uint32_t k, DataType index, DataType element) {
  return MakeIndexableType(InstanceVariable(tcIndexable, k), std::move(index), std::move(element));
}

}  // namespace FENU_DataTypes
