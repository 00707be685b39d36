/*
 * Pins down how DataType handles own, share and clone the reference-counted DataTypeImp objects
 * behind them, and what those objects answer when questioned. In the cases here an empty handle
 * holds the shared Undefined object, so it can still be dereferenced. Whether a copy shares or
 * clones depends on the type containing variables, and several later tests rely on that rule. The
 * rest covers ordering, sub type walks that work on the handles themselves, and the range of
 * variable numbers.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "fenucore/types/DataType.h"
#include "fenucore/types/tests/TypeBuilders.h"

namespace FENU_DataTypes {
namespace {

using namespace FENU_DataTypes::testing;

// Tests compare addresses with this object, because the text "Undefined" alone could not tell a
// second Undefined object from the shared one.
DataTypeImp* UndefinedObject() { return UndefinedDataType.Get(); }

TEST(DataTypeHandle, NewHandleNullAndMovedFromHoldUndefined) {
  DataType fresh;
  DataType fromNull(nullptr);
  DataType source = List(Int());
  DataTypeImp* list = source.Get();
  DataType moved(std::move(source));

  // The moved-from handle is read on purpose: a move leaves the Undefined object behind, not null,
  // so operator-> still works on it.
  for (const DataType* handle : {&fresh, &fromNull, &source}) {
    EXPECT_EQ(handle->Get(), UndefinedObject());
    EXPECT_EQ(Text(*handle), "Undefined");
    EXPECT_EQ((*handle)->GetTypeCode(), tcUndefined);
  }
  EXPECT_EQ(moved.Get(), list);

  DataType target = Int();
  target = std::move(moved);
  EXPECT_EQ(target.Get(), list);
  EXPECT_EQ(moved.Get(), UndefinedObject());

  target.assign(nullptr);
  EXPECT_EQ(target.Get(), UndefinedObject());
}

TEST(DataTypeHandle, UndefinedAnswers) {
  EXPECT_FALSE(UndefinedDataType->IsFullyDefined());
  EXPECT_FALSE(UndefinedDataType->IsPolymorphic());
  EXPECT_TRUE(UndefinedDataType->IsEssentiallyNonPolymorphic());
  EXPECT_FALSE(UndefinedDataType->IsComplex());
  // Even an explicit Clone() hands back the same object, which keeps comparisons by address with
  // UndefinedObject() valid.
  DataType copy(UndefinedDataType->Clone());
  EXPECT_EQ(copy.Get(), UndefinedObject());
}

TEST(DataTypeHandle, CopyOfConcreteTypeSharesAndOfPolymorphicTypeClones) {
  DataType concrete = List(Int());
  {
    // List[Int] has no variables, so the copy only adds a reference: the count goes from 1 to 2,
    // and back to 1 when the block ends.
    DataType copy(concrete);
    EXPECT_EQ(copy.Get(), concrete.Get());
    EXPECT_EQ(concrete->GetRefCount(), 2);
  }
  EXPECT_EQ(concrete->GetRefCount(), 1);

  DataType polymorphic = List(Var(1));
  // With a variable inside, copying clones instead, and the count of the source stays at 1. The
  // element is cloned too, so a change made through one copy's sub types does not reach the other.
  DataType copy(polymorphic);
  EXPECT_NE(copy.Get(), polymorphic.Get());
  EXPECT_NE(copy->GetElementType().Get(), polymorphic->GetElementType().Get());
  EXPECT_EQ(Text(copy), "List['1]");
  EXPECT_EQ(polymorphic->GetRefCount(), 1);

  DataType assigned;
  assigned = polymorphic;
  EXPECT_NE(assigned.Get(), polymorphic.Get());
  EXPECT_EQ(Text(assigned), "List['1]");
}

TEST(DataTypeHandle, AssigningTheSameObjectKeepsTheCount) {
  DataType a = List(Var(1));
  // Share() hands b a reference to the same object. Copying the handle would not do, since
  // List['1] is polymorphic and would be cloned.
  DataType b(a->Share());
  ASSERT_EQ(a->GetRefCount(), 2);
  DataTypeImp* object = a.Get();

  // The reference lets the next line assign a handle to itself. All three assignments meet the
  // object already held, so they must neither clone the polymorphic type nor change the count of
  // 2.
  DataType& self = a;
  a = self;
  a = b;
  b = a;
  EXPECT_EQ(a.Get(), object);
  EXPECT_EQ(b.Get(), object);
  EXPECT_EQ(object->GetRefCount(), 2);
}

TEST(DataTypeHandle, StoringATypeIntoItsOwnSubTypeIsRefused) {
  DataType list = List(Int());
  // This is the list's own element handle, not a copy. As List[Int] is concrete, assigning the
  // list to it would share the object and make the list contain itself, a cycle that reference
  // counting could never release.
  DataType& element = list->GetElementType();
  try {
    element = list;
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Recursive data type detected!");
  }
  // The refusal does not restore the old value: Int is gone and the handle holds Undefined. The
  // count of 1 shows that no reference to the list was kept.
  EXPECT_EQ(element.Get(), UndefinedObject());
  EXPECT_EQ(list->GetRefCount(), 1);
  EXPECT_EQ(Text(list), "List[Undefined]");

  // The same through assign, which hands over a reference of its own.
  DataType map = Map(String(), Int());
  // Share() has already raised the count to 2 when assign refuses, so assign must give that
  // reference back for the count to be 1 again.
  EXPECT_THROW(map->GetIndexType().assign(map->Share()), std::runtime_error);
  EXPECT_EQ(map->GetIndexType().Get(), UndefinedObject());
  EXPECT_EQ(map->GetRefCount(), 1);
  EXPECT_EQ(Text(map), "Map[Undefined][Int]");

  // A handle left so can be assigned again.
  element = Bool();
  EXPECT_EQ(Text(list), "List[Bool]");
}

TEST(DataTypeHandle, GettersThatDoNotApplyGiveTheirDefaults) {
  DataType type = Int();
  // Addresses are compared because these getters return the global handle itself. Check that a
  // getter applies to the type before assigning through its result, or the assignment would go to
  // UndefinedDataType.
  EXPECT_EQ(&type->GetElementType(), &UndefinedDataType);
  EXPECT_EQ(&type->GetIndexType(), &UndefinedDataType);
  EXPECT_EQ(&type->GetInstanceType(), &UndefinedDataType);
  EXPECT_EQ(&type->GetReferencedType(), &UndefinedDataType);
  EXPECT_EQ(&type->GetArgumentType(0), &UndefinedDataType);
  EXPECT_EQ(&type->GetTupleElementType(0), &UndefinedDataType);
  EXPECT_EQ(&type->GetTupleTail(1), &UndefinedDataType);
  EXPECT_EQ(&type->GetTupleRest(), &UndefinedDataType);
  EXPECT_EQ(type->GetArgumentCount(), -1);
  EXPECT_EQ(type->GetTupleSize(), -1);
  EXPECT_EQ(type->GetRestriction(), 0);
  EXPECT_FALSE(type->IsExternal());
  EXPECT_EQ(type->GetFieldType("a"), nullptr);
  EXPECT_EQ(type->GetRecordRest(), nullptr);
  EXPECT_EQ(type->GetFlattenedRecord(), nullptr);

  RecordFieldMap fields;
  DataType rest;
  RecordFieldTextMap texts;
  kvu::kvuStdString restText;
  RecordFieldNameSet names;
  type->CollectFields(fields, rest);
  // Unlike the other collectors, which leave their outputs empty or Undefined here, this one puts
  // the text of the whole type into the rest text.
  type->CollectFieldTexts(texts, restText);
  type->CollectFieldNames(names);
  EXPECT_TRUE(fields.empty());
  EXPECT_EQ(rest.Get(), UndefinedObject());
  EXPECT_TRUE(texts.empty());
  EXPECT_EQ(restText.str(), "Int");
  EXPECT_TRUE(names.empty());

  std::vector<DataType*> subTypes;
  type->GetSubTypes(subTypes);
  EXPECT_TRUE(subTypes.empty());
}

TEST(DataTypeHandle, CompareOrdersByCodeThenSubTypes) {
  struct Case {
    DataType a;
    DataType b;
    int sign;
  };
  std::vector<Case> cases;
  cases.push_back({Int(), Float(), -1});
  cases.push_back({Float(), Int(), 1});
  cases.push_back({List(Int()), List(Float()), -1});
  cases.push_back({List(Int()), List(Int()), 0});
  cases.push_back({Function(Bool(), Int()), Function(Bool(), Int(), Int()), -1});
  // The first map holds String values and the second Int values, and String sorts after Int, hence
  // 1. Comparing the index types first would give -1.
  cases.push_back({Map(Int(), String()), Map(String(), Int()), 1});  // values first
  cases.push_back({Map(Int(), Int()), List(Int()), -1});
  cases.push_back({Int(), Var(1), 1});
  cases.push_back({List(Var(1)), List(Var(2)), -1});
  for (const Case& c : cases) {
    int result = c.a->Compare(*c.b);
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << Text(c.a) << " against " << Text(c.b);
  }
  // The loop above checks signs only. These two fix the values: -2 for Int against Float, -1 for a
  // function with one argument fewer.
  EXPECT_EQ(Int()->Compare(*Float()), -2);
  EXPECT_EQ(Function(Bool(), Int())->Compare(*Function(Bool(), Int(), Int())), -1);
}

TEST(DataTypeHandle, GetSubTypesAppendsInVisitOrder) {
  DataType map = Map(String(), Int());
  std::vector<DataType*> subTypes{nullptr};  // not cleared first
  map->GetSubTypes(subTypes);
  ASSERT_EQ(subTypes.size(), 3u);
  EXPECT_EQ(subTypes[1], &map->GetElementType());
  EXPECT_EQ(Text(*subTypes[1]), "Int");
  EXPECT_EQ(subTypes[2], &map->GetIndexType());
  EXPECT_EQ(Text(*subTypes[2]), "String");

  // The result type comes first, then the arguments in order: Bool, Int, String for (Int * String
  // -> Bool).
  DataType function = Function(Bool(), Int(), String());
  subTypes.clear();
  function->GetSubTypes(subTypes);
  ASSERT_EQ(subTypes.size(), 3u);
  EXPECT_EQ(Text(*subTypes[0]), "Bool");
  EXPECT_EQ(Text(*subTypes[2]), "String");
}

TEST(DataTypeHandle, VisitorDescendsByDepthAndStops) {
  DataType type = Function(List(List(Int())), String(), Bool());
  std::vector<std::string> seen;
  DataTypeVisitorFunction all([&seen](DataType& t) -> uint8_t {
    seen.push_back(Text(t));
    return VisitInside;
  });
  // The depth counts the levels below the direct sub types. 0 visits just the result and the two
  // arguments, 1 adds List[Int], and the innermost Int would need 2.
  EXPECT_TRUE(type->VisitSubTypes(all, 0));
  EXPECT_EQ(seen, (std::vector<std::string>{"List[List[Int]]", "String", "Bool"}));

  seen.clear();
  EXPECT_TRUE(type->VisitSubTypes(all, 1));
  EXPECT_EQ(seen, (std::vector<std::string>{"List[List[Int]]", "List[Int]", "String", "Bool"}));

  seen.clear();
  // VisitWholeType starts with the type itself, which VisitSubTypes leaves out, and here it gets
  // down to the innermost Int without being given a depth.
  EXPECT_TRUE(type.VisitWholeType(all));
  EXPECT_EQ(seen, (std::vector<std::string>{Text(type), "List[List[Int]]", "List[Int]", "Int", "String", "Bool"}));

  int visits = 0;
  DataTypeVisitorFunction stopAtFirst([&visits](DataType&) -> uint8_t {
    ++visits;
    return VisitStop;
  });
  // False tells the caller that a visitor stopped the walk; a walk that runs to its end returns
  // true.
  EXPECT_FALSE(type->VisitSubTypes(stopAtFirst, 4));
  EXPECT_EQ(visits, 1);

  // A stop deep inside ends the whole walk.
  seen.clear();
  DataTypeVisitorFunction stopAtInt([&seen](DataType& t) -> uint8_t {
    seen.push_back(Text(t));
    return t->GetTypeCode() == tcInt ? VisitStop : VisitInside;
  });
  EXPECT_FALSE(type->VisitSubTypes(stopAtInt, 10));
  EXPECT_EQ(seen, (std::vector<std::string>{"List[List[Int]]", "List[Int]", "Int"}));
}

TEST(DataTypeHandle, VisitorMayReplaceTheHandleBeforeTheWalkGoesInside) {
  DataType type = List(Var(1));
  std::vector<std::string> seen;
  DataTypeVisitorFunction replace([&seen](DataType& t) -> uint8_t {
    seen.push_back(Text(t));
    // The visitor gets the handle by reference, and the walk reads it again afterwards. So '1 is
    // recorded first, then the walk goes into the new Array[Bool] and meets Bool.
    if (t->IsTypeVariable()) t = Array(Bool());
    return VisitInside;
  });
  EXPECT_TRUE(type->VisitSubTypes(replace, 1));
  EXPECT_EQ(seen, (std::vector<std::string>{"'1", "Bool"}));
  EXPECT_EQ(Text(type), "List[Array[Bool]]");
}

TEST(DataTypeHandle, AllSubTypesWithAnEmptyPredicateThrows) {
  // The predicate is called only when there is a sub type to test. List[Int] has one, so the empty
  // function throws; Int has none, so the answer is true.
  EXPECT_THROW(List(Int())->AllSubTypes(SubTypePredicate()), std::bad_function_call);
  EXPECT_TRUE(Int()->AllSubTypes(SubTypePredicate()));
}

TEST(DataTypeHandle, FindMinMaxPolyTypesWidensTheRange) {
  DataType type = Tuple(Var(3), Var(7));
  // Zero stands for "no range yet"; taken as a real minimum it would stay below 3. A range already
  // set is widened at both ends, from 5..5 to 3..7.
  unsigned min = 0;
  unsigned max = 0;
  type.FindMinMaxPolyTypesContinue(min, max);
  EXPECT_EQ(min, 3u);
  EXPECT_EQ(max, 7u);
  min = max = 5;
  type.FindMinMaxPolyTypesContinue(min, max);
  EXPECT_EQ(min, 3u);
  EXPECT_EQ(max, 7u);
  min = max = 0;
  Var(4).FindMinMaxPolyTypesContinue(min, max);
  EXPECT_EQ(min, 4u);
  EXPECT_EQ(max, 4u);
}

}  // namespace
}  // namespace FENU_DataTypes
