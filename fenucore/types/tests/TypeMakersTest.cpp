/*
 * Builds record, list, tuple and application types through their maker functions and compares the
 * printed form, type code and reference count. Raw results are wrapped in a DataType, which takes
 * over their one reference, while the makers whose names end in From are assigned to a handle
 * directly. Object addresses are compared where it matters whether a part was cloned or shared.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fenucore/types/CollectionTypes.h"
#include "fenucore/types/FunctionTypes.h"
#include "fenucore/types/RecordTypes.h"
#include "fenucore/types/TypeMakers.h"
#include "fenucore/types/tests/TypeBuilders.h"

namespace FENU_DataTypes {
namespace {

using namespace FENU_DataTypes::testing;

TEST(TypeMakers, RecordMakersCopyTheFields) {
  RecordFieldMap fields = FieldMap({{"a", Int()}, {"b", List(Var(9))}});
  DataTypeImp* sourceList = fields.at("b").Get();

  DataType exact(MakeExactRecordType(fields));
  EXPECT_EQ(exact->GetTypeCode(), tcExactRecord);
  EXPECT_EQ(Text(exact), "Record[a:Int, b:List['9]]");
  EXPECT_EQ(exact->GetRefCount(), 1);
  // The map is left as it was; its polymorphic field is cloned, the prime shared.
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields.at("b").Get(), sourceList);
  EXPECT_NE(exact->GetFieldType("b")->Get(), sourceList);
  EXPECT_EQ(exact->GetFieldType("a")->Get(), fields.at("a").Get());

  // The rest is the variable asked for, not one above the fields' variables.
  DataType extendable(MakeRecordType(fields, 7));
  EXPECT_EQ(extendable->GetTypeCode(), tcExtendableRecord);
  EXPECT_EQ(Text(extendable), "RecordX[a:Int, b:List['9]]['7]");
  ASSERT_NE(extendable->GetRecordRest(), nullptr);
  // A restriction of 0 means the rest variable may stand for anything.
  EXPECT_EQ((*extendable->GetRecordRest())->GetRestriction(), 0);
  EXPECT_EQ(extendable->GetRefCount(), 1);

  DataType fromMap = MakeExactRecordTypeFrom(fields);
  EXPECT_EQ(fromMap->GetTypeCode(), tcExactRecord);
  EXPECT_EQ(Text(fromMap), "Record[a:Int, b:List['9]]");
  EXPECT_EQ(fromMap->GetRefCount(), 1);
}

// The second argument of MakeRecordType picks the kind: 0 gives an exact record, another number an
// extendable one whose rest is that variable.
TEST(TypeMakers, RecordOfNoFieldsIsExactUnlessAskedForEmpty) {
  const RecordFieldMap none;
  DataType exact(MakeRecordType(none, 0));
  EXPECT_EQ(exact->GetTypeCode(), tcExactRecord);
  EXPECT_NE(dynamic_cast<DataTypeExactRecord*>(exact.Get()), nullptr);
  EXPECT_EQ(Text(exact), "Record[]");

  DataType open(MakeRecordType(none, 3));
  EXPECT_EQ(Text(open), "RecordX[]['3]");

  DataType empty(MakeEmptyRecordType());
  EXPECT_EQ(empty->GetTypeCode(), tcEmptyRecord);
  EXPECT_EQ(Text(empty), "Record[]");
  // Both types print as Record[], so equal texts do not prove equal types here; Compare tells them
  // apart.
  EXPECT_NE(empty->Compare(*exact), 0);
}

TEST(TypeMakers, ListAndTupleMakers) {
  DataType element = List(Var(2));
  DataType list(MakeListType(std::move(element)));
  EXPECT_EQ(Text(list), "List[List['2]]");
  // The maker moved the handle's content into the list. The emptied handle can still be
  // dereferenced and reads as undefined.
  EXPECT_EQ(element->GetTypeCode(), tcUndefined);

  // The arguments are the element count and the first variable number: 3 and 2 give '2, '3 and '4.
  // The open form below takes the next free number, '3, for its rest.
  DataType closed = MakePolymorphicTupleTypeFrom(3, 2);
  EXPECT_EQ(Text(closed), "Tuple['2, '3, '4]");
  EXPECT_EQ(closed->GetRefCount(), 1);
  DataType open = MakePolymorphicOpenTupleTypeFrom(2, 1);
  EXPECT_EQ(Text(open), "TupleX['1, '2]['3]");
  EXPECT_EQ(open->GetTypeCode(), tcOpenTuple);
}

TEST(TypeMakers, ApplicationResultOfFunctions) {
  DataType function = Function(Bool(), Int(), String());
  DataType out = Int();
  // One flag per argument, true for those supplied now. The resulting function takes the supplied
  // Int, then the function itself, and returns a function of what is left, String -> Bool.
  GetApplicationResultType(function, out, {true, false});
  EXPECT_EQ(Text(out), "(Int * (Int * String -> Bool) -> (String -> Bool))");

  // An application type is a function type too.
  DataType application(MakeFunctionApplicationType(1));
  GetApplicationResultType(application, out, {false, true});
  EXPECT_EQ(Text(out), "(('2 -> '1) * ('2 * ('2 -> '1) -> '1) -> ('2 -> '1))");

  // The result may replace the function in its own handle.
  DataType polymorphic = Function(Var(1), Var(2), Var(3));
  DataTypeImp* before = polymorphic.Get();
  GetApplicationResultType(polymorphic, polymorphic, {false, true});
  EXPECT_EQ(Text(polymorphic), "('3 * ('2 * '3 -> '1) -> ('2 -> '1))");
  // Index 0 is the result, so index 2 is the embedded function, which is a new object and not the
  // one the handle held.
  EXPECT_NE(polymorphic->GetArgumentType(2).Get(), before);
}

TEST(TypeMakers, ApplicationResultOfOtherTypesIsUndefined) {
  const DataType others[] = {Int(), List(Int()), Var(1), DataType()};
  for (const DataType& other : others) {
    // Starts as a real function, so that finding the undefined type afterwards proves the call
    // wrote to it.
    DataType out = Function(Int());
    GetApplicationResultType(other, out, {true});
    EXPECT_EQ(out.Get(), UndefinedDataType.Get()) << Text(other);
  }
}

}  // namespace
}  // namespace FENU_DataTypes
