/*
 * Checks the collection types built by the makers: their printed texts, the element, index and
 * instance handles they expose, and how they are cloned and compared. Many checks compare
 * addresses rather than texts, because they are about which parts are shared and which are
 * separate. Small builders wrap the makers in handles, and the remaining builders come from the
 * shared test support.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fenucore/types/CollectionTypes.h"
#include "fenucore/types/tests/TypeBuilders.h"

namespace FENU_DataTypes {
namespace {

using namespace FENU_DataTypes::testing;

// The number k is that of the instance variable, which the text shows first: Sequence(4, Int())
// prints as Sequence['4][Int].
DataType Sequence(uint32_t k, DataType element) {
  return DataType(MakeSequenceTypeWithVariable(k, std::move(element)));
}
DataType SequenceStr(uint32_t k, DataType element) {
  return DataType(MakeSequenceStrTypeWithVariable(k, std::move(element)));
}
DataType Indexable(uint32_t k, DataType index, DataType element) {
  return DataType(MakeIndexableTypeWithVariable(k, std::move(index), std::move(element)));
}

TEST(CollectionTypes, Texts) {
  struct Case {
    DataType type;
    const char* text;
  };
  std::vector<Case> cases;
  cases.push_back({List(List(Int())), "List[List[Int]]"});
  cases.push_back({Array(String()), "Array[String]"});
  cases.push_back({Map(String(), List(Int())), "Map[String][List[Int]]"});
  cases.push_back({Sequence(1, Var(2)), "Sequence['1]['2]"});
  cases.push_back({Sequence(4, Int()), "Sequence['4][Int]"});
  cases.push_back({SequenceStr(3, Bool()), "SequenceStr['3][Bool]"});
  cases.push_back({Indexable(1, Var(2), Var(3)), "Indexable['1]['2]['3]"});
  // The instance comes before the other parts in the text, and an Indexable shows its index before
  // its element.
  for (const Case& c : cases) EXPECT_EQ(Text(c.type), c.text);
}

TEST(CollectionTypes, MapElementIsTheValueAndIndexTheKey) {
  DataType map = Map(String(), Int());
  EXPECT_EQ(map->GetTypeCode(), tcMap);
  EXPECT_EQ(Text(map->GetElementType()), "Int");
  EXPECT_EQ(Text(map->GetIndexType()), "String");
  // Compares addresses: a map has no instance of its own and returns the shared Undefined handle
  // itself.
  EXPECT_EQ(&map->GetInstanceType(), &UndefinedDataType);
}

TEST(CollectionTypes, ListsArraysAndSequencesAreIndexedByInt) {
  std::vector<DataType> types;
  types.push_back(List(Var(1)));
  types.push_back(Array(Bool()));
  types.push_back(Sequence(1, Var(2)));
  types.push_back(SequenceStr(1, Var(2)));
  for (DataType& type : types) {
    // Pointer equality holds because Int is one shared object, so the index type of each of these
    // collections is that very object.
    EXPECT_EQ(type->GetIndexType().Get(), Int().Get()) << Text(type);
    EXPECT_NE(&type->GetIndexType(), &UndefinedDataType);
  }
}

TEST(CollectionTypes, AbstractCollectionsHaveARestrictedInstanceVariable) {
  struct Case {
    DataType type;
    cTypeCode code;
  };
  std::vector<Case> cases;
  cases.push_back({Sequence(4, Int()), tcSequence});
  cases.push_back({SequenceStr(4, Int()), tcSequenceStr});
  cases.push_back({Indexable(4, String(), Int()), tcIndexable});
  for (const Case& c : cases) {
    EXPECT_EQ(c.type->GetTypeCode(), c.code);
    DataType& instance = c.type->GetInstanceType();
    // A variable's code is its negated number, so instance '4 has the code -4.
    EXPECT_EQ(instance->GetTypeCode(), -4);
    // The restriction of the instance equals the code of the collection, which keeps the variable
    // to that kind.
    EXPECT_EQ(instance->GetRestriction(), c.code);
    EXPECT_EQ(Text(c.type->GetElementType()), "Int");
    // The instance variable makes every abstract collection polymorphic.
    EXPECT_TRUE(c.type->IsPolymorphic());
    EXPECT_FALSE(c.type->IsEssentiallyNonPolymorphic());
  }
}

TEST(CollectionTypes, IndexableSubTypesAreElementInstanceIndex) {
  DataType indexable = Indexable(1, Var(2), Var(3));
  EXPECT_EQ(Text(indexable->GetIndexType()), "'2");
  EXPECT_EQ(Text(indexable->GetElementType()), "'3");
  // The pointers lead to the handles inside the type, not to copies, so writing through them would
  // change the type. The order is not that of the text, where the instance comes first and the
  // element last.
  std::vector<DataType*> subTypes;
  indexable->GetSubTypes(subTypes);
  ASSERT_EQ(subTypes.size(), 3u);
  EXPECT_EQ(subTypes[0], &indexable->GetElementType());
  EXPECT_EQ(subTypes[1], &indexable->GetInstanceType());
  EXPECT_EQ(subTypes[2], &indexable->GetIndexType());
}

TEST(CollectionTypes, MakersOverAGivenInstance) {
  // The given variable becomes the instance as it is, so its number 5 shows up in the text.
  DataType sequence(MakeSequenceType(Var(5, tcSequence), Int()));
  EXPECT_EQ(Text(sequence), "Sequence['5][Int]");
  DataType indexable(MakeIndexableType(Var(1, tcIndexable), Int(), String()));
  EXPECT_EQ(Text(indexable), "Indexable['1][Int][String]");
  // A number 0 when the instance written was not a variable.
  EXPECT_EQ(SequenceStr(0, Int())->GetInstanceType()->GetTypeCode(), 0);
}

TEST(CollectionTypes, CloneSharesConcretePartsAndCopiesVariables) {
  DataType concrete = List(Int());
  DataType clone(concrete->Clone());
  EXPECT_NE(clone.Get(), concrete.Get());
  EXPECT_NE(dynamic_cast<DataTypeList*>(clone.Get()), nullptr);
  // The clone is a new list object, but its concrete element Int is the same object as in the
  // original.
  EXPECT_EQ(clone->GetElementType().Get(), concrete->GetElementType().Get());

  DataType map = Map(List(Var(1)), Int());
  DataType mapClone(map);
  // Each part is decided separately. The key List['1] holds a variable and is copied, while the
  // value Int is concrete and stays shared.
  EXPECT_NE(mapClone->GetIndexType().Get(), map->GetIndexType().Get());
  EXPECT_EQ(mapClone->GetElementType().Get(), map->GetElementType().Get());
  EXPECT_EQ(Text(mapClone), "Map[List['1]][Int]");

  std::vector<DataType> types;
  types.push_back(Array(Var(2)));
  types.push_back(Sequence(1, Var(2)));
  types.push_back(SequenceStr(1, Var(4)));
  types.push_back(Indexable(1, Var(2), Var(3)));
  for (const DataType& type : types) {
    DataType copy(type);
    EXPECT_NE(copy.Get(), type.Get());
    // Compares the classes of the objects themselves, which equal texts alone would not prove.
    EXPECT_EQ(typeid(*copy), typeid(*type));
    EXPECT_EQ(Text(copy), Text(type));
    // Each element here is a variable. Were it shared, renumbering the copy in place would also
    // change the original.
    EXPECT_NE(copy->GetElementType().Get(), type->GetElementType().Get());
    EXPECT_EQ(copy->GetInstanceType()->GetRestriction(), type->GetInstanceType()->GetRestriction());
  }
}

TEST(CollectionTypes, CompareByCodeThenSubTypesInLayoutOrder) {
  // Each line compares neighbours, so together they fix the order Map, List, Array, Sequence,
  // SequenceStr, Indexable.
  EXPECT_LT(Map(Int(), Int())->Compare(*List(Int())), 0);
  EXPECT_LT(List(Int())->Compare(*Array(Int())), 0);
  EXPECT_LT(Array(Int())->Compare(*Sequence(1, Int())), 0);
  EXPECT_LT(Sequence(1, Int())->Compare(*SequenceStr(1, Int())), 0);
  EXPECT_LT(SequenceStr(1, Int())->Compare(*Indexable(1, Int(), Int())), 0);
  // Values before keys: String (8) against Int (2).
  EXPECT_GT(Map(Int(), String())->Compare(*Map(String(), Int())), 0);
  // Elements before instances.
  EXPECT_LT(Sequence(9, Int())->Compare(*Sequence(1, Float())), 0);
  // Variables are ordered by number. Their negated codes, -1 and -2, would give the opposite
  // order.
  EXPECT_LT(Sequence(1, Int())->Compare(*Sequence(2, Int())), 0);
}

}  // namespace
}  // namespace FENU_DataTypes
