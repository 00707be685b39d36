/*
 * Exercises tuple and function types: their texts, element access, cloning, ordering and the
 * makers that number variables. A tuple is a chain of links, each holding an element and a tail; a
 * closed chain ends in an Undefined handle and an open one in its rest type. A function keeps its
 * result at index 0 and its arguments from 1, an order that the sub-types and the comparison
 * follow too. Partial application derives a new function type from an existing one and a mask,
 * leaving the original as it was.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fenucore/types/FunctionTypes.h"
#include "fenucore/types/TupleTypes.h"
#include "fenucore/types/tests/TypeBuilders.h"

namespace FENU_DataTypes {
namespace {

using namespace FENU_DataTypes::testing;

TEST(TupleTypes, ClosedTupleQueries) {
  DataType tuple = Tuple(Int(), String(), Bool());
  EXPECT_EQ(Text(tuple), "Tuple[Int, String, Bool]");
  EXPECT_EQ(tuple->GetTupleSize(), 3);
  EXPECT_EQ(Text(tuple->GetTupleElementType(0)), "Int");
  EXPECT_EQ(Text(tuple->GetTupleElementType(2)), "Bool");
  // An index past the last element gives the shared Undefined handle, by address, so callers need
  // no range check before asking.
  EXPECT_EQ(&tuple->GetTupleElementType(3), &UndefinedDataType);
  // Tail n is what remains after dropping the first n elements.
  EXPECT_EQ(Text(tuple->GetTupleTail(1)), "Tuple[String, Bool]");
  EXPECT_EQ(Text(tuple->GetTupleTail(2)), "Tuple[Bool]");
  // Tail 0 is not the tuple itself; like a tail beyond the end, it is the shared Undefined handle.
  EXPECT_EQ(&tuple->GetTupleTail(0), &UndefinedDataType);
  EXPECT_EQ(&tuple->GetTupleTail(4), &UndefinedDataType);
  // The tail of the last link is its closing Undefined handle.
  EXPECT_EQ(tuple->GetTupleTail(3)->GetTypeCode(), tcUndefined);
  EXPECT_EQ(&tuple->GetTupleRest(), &UndefinedDataType);
  EXPECT_TRUE(tuple->IsFullyDefined());
  EXPECT_FALSE(tuple->IsPolymorphic());
  EXPECT_EQ(SubTypeTexts(tuple), (std::vector<std::string>{"Int", "String", "Bool"}));
  // The tail is the handle inside the chain.
  EXPECT_EQ(&tuple->GetTupleTail(2), &tuple->GetTupleTail(1)->GetTupleTail(1));
}

TEST(TupleTypes, OpenTupleQueries) {
  // Two elements numbered from 1 take '1 and '2, and the rest takes the next number, '3.
  DataType tuple(MakePolymorphicOpenTupleType(2, 1));
  EXPECT_EQ(Text(tuple), "TupleX['1, '2]['3]");
  EXPECT_EQ(tuple->GetTypeCode(), tcOpenTuple);
  // Each link carries the open code, not just the first, so a tail of an open tuple is an open
  // tuple itself.
  EXPECT_EQ(tuple->GetTupleTail(1)->GetTypeCode(), tcOpenTuple);
  EXPECT_EQ(tuple->GetTupleSize(), 2);
  EXPECT_EQ(Text(tuple->GetTupleRest()), "'3");
  // The rest is no separate field: it is the handle that ends the chain, the same one reached by
  // dropping all the elements.
  EXPECT_EQ(&tuple->GetTupleRest(), &tuple->GetTupleTail(2));
  EXPECT_EQ(SubTypeTexts(tuple), (std::vector<std::string>{"'1", "'2", "'3"}));

  DataType openInt = TupleChain(tcOpenTuple, {Int()}, Var(2));
  EXPECT_EQ(Text(openInt), "TupleX[Int]['2]");
  // A variable in the rest position does not count here, although it makes the tuple polymorphic;
  // a variable among the elements does count, as the closed tuple below shows.
  EXPECT_TRUE(openInt->IsEssentiallyNonPolymorphic());
  EXPECT_TRUE(openInt->IsPolymorphic());
  EXPECT_FALSE(Tuple(Int(), Var(1))->IsEssentiallyNonPolymorphic());
  // One Undefined element is enough to leave the whole tuple not fully defined.
  EXPECT_FALSE(Tuple(Int(), DataType())->IsFullyDefined());
}

TEST(TupleTypes, PolymorphicMakers) {
  struct Case {
    DataTypeImp* type;
    const char* text;
  };
  // A size of 0 is treated as 1 by both makers, so neither can produce an empty tuple.
  const Case cases[] = {
      {MakePolymorphicTupleType(3, 1), "Tuple['1, '2, '3]"},
      {MakePolymorphicTupleType(1, 5), "Tuple['5]"},
      {MakePolymorphicTupleType(0, 5), "Tuple['5]"},
      {MakePolymorphicOpenTupleType(3, 2), "TupleX['2, '3, '4]['5]"},
      {MakePolymorphicOpenTupleType(1, 4), "TupleX['4]['5]"},
      {MakePolymorphicOpenTupleType(0, 4), "TupleX['4]['5]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(DataType(c.type)), c.text);
  DataType closed(MakePolymorphicTupleType(2, 1));
  EXPECT_EQ(closed->GetTupleTail(1)->GetTypeCode(), tcTuple);
}

TEST(TupleTypes, CloneCopiesThePolymorphicLinksOnly) {
  DataType tuple = TupleChain(tcOpenTuple, {Int(), Var(1)}, Var(2));
  DataType copy(tuple);
  EXPECT_NE(copy.Get(), tuple.Get());
  EXPECT_EQ(Text(copy), "TupleX[Int, '1]['2]");
  // The concrete element stays the same object in the copy; only the variable beside it is
  // duplicated.
  EXPECT_EQ(copy->GetTupleElementType(0).Get(), tuple->GetTupleElementType(0).Get());
  EXPECT_NE(copy->GetTupleElementType(1).Get(), tuple->GetTupleElementType(1).Get());
  EXPECT_EQ(copy->GetTupleTail(1)->GetTypeCode(), tcOpenTuple);

  DataType concrete = Tuple(Int(), String());
  DataType shared(concrete);
  EXPECT_EQ(shared.Get(), concrete.Get());
}

TEST(TupleTypes, CompareByLengthThenElements) {
  EXPECT_LT(Tuple(Int())->Compare(*Tuple(Int(), Int())), 0);
  // Equal lengths are decided by the first differing element, here Int (2) before Float (4).
  EXPECT_LT(Tuple(Int(), Int())->Compare(*Tuple(Int(), Float())), 0);
  EXPECT_EQ(Tuple(Int(), String())->Compare(*Tuple(Int(), String())), 0);
  // With the same single element, the closed tuple sorts before the open one.
  EXPECT_LT(Tuple(Int())->Compare(*TupleChain(tcOpenTuple, {Int()}, Var(1))), 0);
}

TEST(FunctionTypes, TextsAndArguments) {
  EXPECT_EQ(Text(Function(Bool(), Int(), Int())), "(Int * Int -> Bool)");
  EXPECT_EQ(Text(Function(Var(1), List(Var(1)))), "(List['1] -> '1)");
  EXPECT_EQ(Text(Function(Int(), Function(Bool(), Int()))), "((Int -> Bool) -> Int)");

  // Index 0 is the result even when there are no arguments, so the first index out of range is 1,
  // not 0.
  DataType noArguments = Function(Int());
  EXPECT_EQ(Text(noArguments), "( -> Int)");
  EXPECT_EQ(noArguments->GetArgumentCount(), 0);
  EXPECT_EQ(Text(noArguments->GetArgumentType(0)), "Int");
  EXPECT_EQ(&noArguments->GetArgumentType(1), &UndefinedDataType);

  DataType function = Function(Bool(), Int(), String());
  EXPECT_EQ(function->GetArgumentCount(), 2);
  EXPECT_EQ(Text(function->GetArgumentType(2)), "String");
  // Appending changes the function in place; the new argument goes after the existing ones.
  static_cast<DataTypeFunction&>(*function).AppendArgument(Float());
  EXPECT_EQ(Text(function), "(Int * String * Float -> Bool)");
  EXPECT_EQ(SubTypeTexts(function), (std::vector<std::string>{"Bool", "Int", "String", "Float"}));
}

TEST(FunctionTypes, PolymorphicAndApplicationMakers) {
  EXPECT_EQ(Text(DataType(MakePolymorphicFunctionType(2))), "('2 * '3 -> '1)");
  EXPECT_EQ(Text(DataType(MakePolymorphicFunctionType(0))), "( -> '1)");

  DataType application(MakeFunctionApplicationType(1));
  EXPECT_EQ(Text(application), "('2 * ('2 -> '1) -> '1)");
  // An application type has a class of its own but the code of a plain function, so the type code
  // cannot tell the two apart.
  EXPECT_NE(dynamic_cast<DataTypeFunctionApplication*>(application.Get()), nullptr);
  EXPECT_EQ(application->GetTypeCode(), tcFunction);
  // The outer variables are objects of their own.
  EXPECT_NE(application->GetArgumentType(1).Get(), application->GetArgumentType(2)->GetArgumentType(1).Get());
  EXPECT_EQ(Text(DataType(MakeFunctionApplicationType(2))), "('2 * '3 * ('2 * '3 -> '1) -> '1)");

  // Cloning does not keep the class: the result is a plain DataTypeFunction with the same text.
  DataType clone(application->Clone());
  EXPECT_EQ(typeid(*clone), typeid(DataTypeFunction));
  EXPECT_EQ(Text(clone), Text(application));
}

TEST(FunctionTypes, PartialApplicationTypes) {
  struct Case {
    std::vector<bool> mask;
    const char* text;
  };
  // A true in the mask marks an argument given now, a false one left for later. For {true, false,
  // true}, Int and Bool are given, the function itself follows them, and the result is (String ->
  // Float). Places the mask does not reach count as false, and entries beyond the arguments are
  // ignored, as the last two rows show.
  const Case cases[] = {
      {{true, false, true}, "(Int * Bool * (Int * String * Bool -> Float) -> (String -> Float))"},
      {{true, true, true}, "(Int * String * Bool * (Int * String * Bool -> Float) -> ( -> Float))"},
      {{false, false, false},
       "((Int * String * Bool -> Float) -> (Int * String * Bool -> Float))"},
      {{}, "((Int * String * Bool -> Float) -> (Int * String * Bool -> Float))"},
      {{false, true}, "(String * (Int * String * Bool -> Float) -> (Int * Bool -> Float))"},
      {{false, false, true, true}, "(Bool * (Int * String * Bool -> Float) -> (Int * String -> Float))"},
  };
  DataType function = Function(Float(), Int(), String(), Bool());
  for (const Case& c : cases) {
    // Starts out as another type to show that the maker replaces whatever the output held.
    DataType out = Int();
    MakePartialApplicationType(static_cast<DataTypeFunction&>(*function), c.mask, out);
    EXPECT_EQ(Text(out), c.text);
  }
  // The function passed in by reference must come through all the masks unchanged.
  EXPECT_EQ(Text(function), "(Int * String * Bool -> Float)");
}

TEST(FunctionTypes, PartialApplicationOfAPolymorphicFunctionCopiesItsVariables) {
  DataType function(MakePolymorphicFunctionType(2));
  DataType out;
  MakePartialApplicationType(static_cast<DataTypeFunction&>(*function), {true}, out);
  // The numbers are kept, so '2 and '3 still link the given argument, the function and the
  // remaining function.
  EXPECT_EQ(Text(out), "('2 * ('2 * '3 -> '1) -> ('3 -> '1))");
  std::vector<DataType*> subTypes;
  out->GetSubTypes(subTypes);
  // The copied function sits among the sub-types as a new object; sharing the original would tie
  // its variables to the derived type.
  for (DataType* subType : subTypes) EXPECT_NE(subType->Get(), function.Get());
  EXPECT_NE(out->GetArgumentType(1).Get(), function->GetArgumentType(1).Get());
}

TEST(FunctionTypes, CompareByArgumentCountThenResultFirst) {
  EXPECT_LT(Function(Bool(), Int())->Compare(*Function(Bool(), Int(), Int())), 0);
  // The result decides first: Bool (1) comes before Int (2), even though the arguments, Float and
  // Bool, are in the opposite order.
  EXPECT_LT(Function(Bool(), Float())->Compare(*Function(Int(), Bool())), 0);
  EXPECT_EQ(Function(Bool(), Int())->Compare(*Function(Bool(), Int())), 0);
  EXPECT_EQ(DataType(MakeFunctionApplicationType(1))->Compare(*DataType(MakeFunctionApplicationType(1))), 0);
}

}  // namespace
}  // namespace FENU_DataTypes
