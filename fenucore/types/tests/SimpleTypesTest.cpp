/*
 * Covers the types that are not built from element lists: primes, type variables, combined primes,
 * recursive references and external types, together with the names of type codes. A thread running
 * through the tests is what a handle copy does: a non-polymorphic type is shared, while a
 * polymorphic one is cloned with its variable numbers and restrictions kept. The external name
 * tests register into a table that outlives each test, so they compare codes with each other
 * rather than with fixed numbers.
 */
#include <gtest/gtest.h>

#include <string>

#include "fenucore/types/CombinedTypes.h"
#include "fenucore/types/ExternalTypeNames.h"
#include "fenucore/types/SimpleTypes.h"
#include "fenucore/types/tests/TypeBuilders.h"
#include "fenucore/util/Exception.h"

namespace FENU_DataTypes {
namespace {

using namespace FENU_DataTypes::testing;

TEST(TypeNames, PrimesUndefinedAndNamedCombinations) {
  struct Case {
    cTypeCode code;
    const char* name;
  };
  // A combination is 0x10000 plus the bits of its primes: Numeric is 0x10000 + 2 (Int) + 4 (Float)
  // = 0x10006, and PrimeNotInt is 0x10000 + 1 + 4 + 8 = 0x1000D. Bits without the 0x10000 mark,
  // such as 3, have no name, nor does a combination of one prime, such as 0x10002.
  const Case cases[] = {
      {0, "Undefined"},        {1, "Bool"},          {2, "Int"},           {4, "Float"},
      {8, "String"},           {0x20000, "Library"}, {0x20001, "DateTime"}, {0x20002, "Duration"},
      {0x20003, "MimeResource"}, {0x20004, "MetaType"}, {0x20005, "XmlTag"}, {0x20006, "Drawing"},
      {0x20007, "Bitmap"},     {0x10006, "Numeric"}, {0x1000E, "Value"},   {0x1000F, "Prime"},
      {0x1000D, "PrimeNotInt"}, {0x1000B, "PrimeNotFloat"}, {0x10007, "PrimeNotString"},
      {3, ""},                 {0x10002, ""},        {0x20008, ""},        {-1, ""},
      {0x80002, ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(GetTypeName(c.code), c.name) << std::hex << c.code;
}

TEST(PrimeTypes, EveryPrimeIsOneSharedObjectNamedByItsCode) {
  const cTypeCode primes[] = {tcBool,     tcInt,          tcFloat,     tcString, tcLibrary,  tcDateTime,
                              tcDuration, tcMimeResource, tcMetaType,  tcXmlTag, tcDrawing, tcBitmap};
  for (cTypeCode code : primes) {
    DataType a = Prime(code);
    DataType b = Prime(code);
    // Object identity, not just equality: two requests for the same prime give one object.
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(a->GetTypeCode(), code);
    EXPECT_EQ(a->GetText().str(), GetTypeName(code));
    EXPECT_TRUE(a->IsFullyDefined());
    EXPECT_FALSE(a->IsPolymorphic());
    EXPECT_TRUE(a->IsEssentiallyNonPolymorphic());
    EXPECT_FALSE(a->IsComplex());
  }
  // The class's own instance() and the lookup by code lead to the same object.
  DataType viaClass(DataTypeInt::instance());
  EXPECT_EQ(viaClass.Get(), Int().Get());
  // A code that belongs to no prime yields a null pointer, so the result must be tested before use
  // when the code is not known to be a prime.
  EXPECT_EQ(PrimeDataTypeInstance(0x20008), nullptr);
  EXPECT_EQ(PrimeDataTypeInstance(tcUndefined), nullptr);
}

TEST(PrimeTypes, CloneOfAPrimeSharesIt) {
  DataType type = Int();
  int32_t count = type->GetRefCount();
  DataType clone(type->Clone());
  EXPECT_EQ(clone.Get(), type.Get());
  // The one extra reference is the clone handle's; cloning a prime makes no new object.
  EXPECT_EQ(type->GetRefCount(), count + 1);
}

TEST(TypeVariables, TextIsTheNumberWhateverTheRestriction) {
  // The restriction is left out of the text, so two variables that print alike can still differ.
  EXPECT_EQ(Text(Var(3)), "'3");
  EXPECT_EQ(Text(Var(3, tcNumeric)), "'3");
  EXPECT_EQ(Text(Var(12)), "'12");
  DataType variable = Var(3, tcNumeric);
  EXPECT_TRUE(variable->IsTypeVariable());
  EXPECT_TRUE(variable->IsPolymorphic());
  EXPECT_TRUE(variable->IsFullyDefined());
  EXPECT_FALSE(variable->IsEssentiallyNonPolymorphic());
  EXPECT_EQ(variable->GetRestriction(), tcNumeric);
}

TEST(TypeVariables, CloneIsANewVariableWithTheSameNumberAndRestriction) {
  DataType variable = Var(4, tcValue);
  DataType clone(variable);
  EXPECT_NE(clone.Get(), variable.Get());
  // A variable's type code is its number negated.
  EXPECT_EQ(clone->GetTypeCode(), -4);
  EXPECT_EQ(clone->GetRestriction(), tcValue);
}

TEST(TypeVariables, RenumberingInPlace) {
  DataType variable = Var(2);
  // The setters belong to the concrete class, so the object is reached by a cast; going through
  // the handle's reference changes it in place, without a clone.
  auto& imp = static_cast<DataTypePurePolymorphic&>(*variable);
  imp.SetVariableNumber(9);
  imp.SetRestriction(tcSequence);
  EXPECT_EQ(imp.GetVariableNumber(), 9u);
  EXPECT_EQ(variable->GetTypeCode(), -9);
  EXPECT_EQ(variable->GetRestriction(), tcSequence);
}

TEST(TypeVariables, CompareSortsVariablesFirstThenByNumberThenRestriction) {
  EXPECT_EQ(Var(1)->Compare(*Int()), -1);
  // Between two variables the result is the difference of their numbers: 2 - 5 = -3.
  EXPECT_EQ(Var(2)->Compare(*Var(5)), -3);
  EXPECT_EQ(Var(5)->Compare(*Var(2)), 3);
  // With equal numbers the restrictions are subtracted: 0 - 0x10006 = -65542.
  EXPECT_EQ(Var(4)->Compare(*Var(4, tcNumeric)), -65542);
  EXPECT_EQ(Var(4, tcNumeric)->Compare(*Var(4, tcNumeric)), 0);
  EXPECT_GT(Int()->Compare(*Var(1)), 0);
  // Variables sort before every type tried here, whatever their number, because their codes are
  // negative.
  EXPECT_LT(Var(7)->Compare(*List(Int())), 0);
}

TEST(CombinedPrimes, NumericOverAVariable) {
  // The second argument is the number of the variable made inside; that variable takes the
  // combined code as its restriction.
  DataType numeric(MakeCombinedPrimeType(tcNumeric, 1));
  EXPECT_EQ(Text(numeric), "Numeric['1]");
  EXPECT_EQ(numeric->GetTypeCode(), tcNumeric);
  DataType& instance = numeric->GetInstanceType();
  EXPECT_EQ(instance->GetTypeCode(), -1);
  EXPECT_EQ(instance->GetRestriction(), tcNumeric);
  EXPECT_TRUE(numeric->IsComplex());
  EXPECT_TRUE(numeric->IsPolymorphic());
  EXPECT_TRUE(numeric->IsFullyDefined());
  EXPECT_FALSE(numeric->IsEssentiallyNonPolymorphic());

  std::vector<DataType*> subTypes;
  numeric->GetSubTypes(subTypes);
  ASSERT_EQ(subTypes.size(), 1u);
  // The sub-type is the address of the handle inside the type, not of a copy, so writing through
  // it changes the type.
  EXPECT_EQ(subTypes[0], &instance);
}

TEST(CombinedPrimes, Texts) {
  struct Case {
    cTypeCode code;
    uint32_t k;
    const char* text;
  };
  // The brackets depend on how many prime bits the code has: one bit, as in 0x10002, prints none,
  // while two bits (0x10003) or no bits at all (0x10000) print the variable. Codes without a name
  // print as ErrorCombinedType.
  const Case cases[] = {
      {tcValue, 2, "Value['2]"},
      {tcPrime, 1, "Prime['1]"},
      {tcPrimeNotInt, 3, "PrimeNotInt['3]"},
      {tcPrimeNotFloat, 1, "PrimeNotFloat['1]"},
      {tcPrimeNotString, 2, "PrimeNotString['2]"},
      {0x10002, 1, "ErrorCombinedType"},  // one prime: no brackets
      {0x10008, 1, "ErrorCombinedType"},
      {0x10003, 1, "ErrorCombinedType['1]"},
      {0x10000, 5, "ErrorCombinedType['5]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(DataType(MakeCombinedPrimeType(c.code, c.k))), c.text);
}

TEST(CombinedPrimes, OfOnePrimeIsNotComplexAndAnswersLikeAPrime) {
  // Only the Int bit is set, so nothing is left open: the variable number passed in shows up in
  // neither the sub-types nor the comparison.
  DataType intOnly(MakeCombinedPrimeType(0x10002, 1));
  EXPECT_FALSE(intOnly->IsComplex());
  EXPECT_FALSE(intOnly->IsPolymorphic());
  EXPECT_TRUE(intOnly->IsFullyDefined());
  EXPECT_TRUE(intOnly->IsEssentiallyNonPolymorphic());
  std::vector<DataType*> subTypes;
  intOnly->GetSubTypes(subTypes);
  EXPECT_TRUE(subTypes.empty());
  // Compared by code alone.
  EXPECT_EQ(intOnly->Compare(*DataType(MakeCombinedPrimeType(0x10002, 7))), 0);
  // Not polymorphic: copies share it.
  DataType copy(intOnly);
  EXPECT_EQ(copy.Get(), intOnly.Get());
}

TEST(CombinedPrimes, OverAConcreteTypeIsRefused) {
  DataType instance = Int();
  // Compared again after the exception, to show that the refused construction gave back any
  // reference it took.
  int32_t references = instance->GetRefCount();
  try {
    DataType refused(new DataTypeCombinedPrime(tcNumeric, instance));
    FAIL() << "no exception";
  } catch (const kvu::Exception& e) {
    EXPECT_STREQ(e.what(), "A combined type with non-polymorphic instance type created!");
  }
  EXPECT_EQ(instance->GetRefCount(), references);
}

TEST(CombinedPrimes, CloneHasAFreshVariable) {
  DataType numeric(MakeCombinedPrimeType(tcNumeric, 2));
  DataType copy(numeric);
  EXPECT_NE(copy.Get(), numeric.Get());
  // The inner variable is cloned as well as the outer type; sharing it would let a change to the
  // copy reach the original.
  EXPECT_NE(copy->GetInstanceType().Get(), numeric->GetInstanceType().Get());
  EXPECT_EQ(Text(copy), "Numeric['2]");
  EXPECT_EQ(copy->GetInstanceType()->GetRestriction(), tcNumeric);
  EXPECT_EQ(copy->Compare(*numeric), 0);
}

TEST(RecursiveReference, WrapsTheReferencedType) {
  DataType recursive(new DataTypeRecursiveReference(Int()));
  EXPECT_EQ(Text(recursive), "Recursive[Int]");
  EXPECT_EQ(recursive->GetTypeCode(), tcRecursiveReference);
  EXPECT_EQ(recursive->GetReferencedType().Get(), Int().Get());
  EXPECT_TRUE(recursive->IsComplex());
  EXPECT_FALSE(recursive->IsPolymorphic());

  // The reference is as polymorphic as the type it wraps: around List['1] a copy is a new object,
  // with the wrapped text unchanged.
  DataType polymorphic(new DataTypeRecursiveReference(List(Var(1))));
  DataType copy(polymorphic);
  EXPECT_NE(copy.Get(), polymorphic.Get());
  EXPECT_EQ(Text(copy), "Recursive[List['1]]");
}

TEST(ExternalTypes, NamesGiveStableCodesAndTexts) {
  int first = RegisterExternalTypeName("SimpleTypesTest.Image");
  int second = RegisterExternalTypeName("SimpleTypesTest.Sound");
  ASSERT_GE(first, tcExternal);
  // Codes are handed out consecutively, so this holds only while nothing else registers a name
  // between the two calls.
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(RegisterExternalTypeName("SimpleTypesTest.Image"), first);
  EXPECT_EQ(FindExternalTypeName("SimpleTypesTest.Sound"), second);
  EXPECT_EQ(FindExternalTypeName("SimpleTypesTest.Unknown"), 0);
  EXPECT_EQ(FindExternalTypeName(nullptr), 0);

  DataType image(MakeExternalType(first));
  EXPECT_EQ(Text(image), "SimpleTypesTest.Image");
  EXPECT_TRUE(image->IsExternal());
  EXPECT_FALSE(image->IsPolymorphic());
  EXPECT_TRUE(image->IsFullyDefined());
  DataType copy(image);
  EXPECT_EQ(copy.Get(), image.Get());
  // A code under which no name was registered prints as empty text rather than failing.
  EXPECT_EQ(Text(DataType(MakeExternalType(tcExternal + 0xFFFF))), "");
}

// Null is stored as an empty name but never matched, so the second call appends again and gets the
// next code instead of the first one's.
TEST(ExternalTypes, ANullNameIsAppendedEmptyAndMatchesNothing) {
  int a = RegisterExternalTypeName(nullptr);
  int b = RegisterExternalTypeName(nullptr);
  EXPECT_NE(a, 0);
  EXPECT_EQ(b, a + 1);
  EXPECT_TRUE(ExternalTypeName(a).empty());
}

}  // namespace
}  // namespace FENU_DataTypes
