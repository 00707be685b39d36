/*
 * Pins down the shared type objects handed out by argument count (functions, function
 * applications, tuples) and those for collections and primes. The texts fix how variables are
 * numbered: a function's result is '1 and its arguments start at '2, while a tuple starts at '1.
 */
#include <gtest/gtest.h>

#include "fenucore/types/ShapeTypes.h"

namespace FENU_DataTypes {
namespace {

TEST(ShapeTypes, TablesCoverZeroToSixteenArguments) {
  EXPECT_EQ(SharedPolymorphicFunctionType(0)->GetText().str(), "( -> '1)");
  EXPECT_EQ(SharedPolymorphicFunctionType(2)->GetText().str(), "('2 * '3 -> '1)");
  EXPECT_EQ(SharedPolymorphicFunctionType(16)->GetArgumentCount(), 16);
  EXPECT_EQ(SharedFunctionApplicationType(1)->GetText().str(), "('2 * ('2 -> '1) -> '1)");
  // A tuple of no elements has no shape of its own, so entry 0 is undefined, unlike function entry
  // 0, which is "( -> '1)".
  EXPECT_EQ(SharedPolymorphicTupleType(0)->GetTypeCode(), tcUndefined);
  EXPECT_EQ(SharedPolymorphicTupleType(3)->GetText().str(), "Tuple['1, '2, '3]");
  // Addresses are compared, so a count of 17 must yield the UndefinedDataType handle itself.
  for (const DataType* beyond : {&SharedPolymorphicFunctionType(17), &SharedFunctionApplicationType(17),
                                 &SharedPolymorphicTupleType(17)})
    EXPECT_EQ(beyond, &UndefinedDataType);
  // The same object every time; copies are the holders' own.
  EXPECT_EQ(&SharedPolymorphicFunctionType(2), &SharedPolymorphicFunctionType(2));
  // Copying a handle to a polymorphic type clones the object, so a holder can change its copy
  // without touching the shared one.
  DataType copy = SharedPolymorphicFunctionType(2);
  EXPECT_NE(copy.Get(), SharedPolymorphicFunctionType(2).Get());
}

TEST(ShapeTypes, CollectionsQueryRowsAndPrimes) {
  EXPECT_EQ(SharedListType()->GetText().str(), "List['1]");
  EXPECT_EQ(SharedArrayType()->GetText().str(), "Array['1]");
  EXPECT_EQ(SharedUntypedQueryType()->GetText().str(), "List[Map[String][String]]");
  EXPECT_EQ(SharedBoolType()->GetTypeCode(), tcBool);
  EXPECT_EQ(SharedIntType()->GetTypeCode(), tcInt);
  EXPECT_EQ(SharedFloatType()->GetTypeCode(), tcFloat);
  EXPECT_EQ(SharedStringType()->GetTypeCode(), tcString);
}

}  // namespace
}  // namespace FENU_DataTypes
