/*
 * Builds the one shared TypeConstants object on the first call of typeConstants(). The constructor
 * fills the simple types and the shape tables in its initializer list, then walks kSignatures and
 * reads each text into the field named beside it. signatureConstants() exposes the same table, so
 * a caller can match each text with its field.
 */
#include "fenucore/libraries/TypeConstants.h"

#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/types/CollectionTypes.h"
#include "fenucore/types/SimpleTypes.h"
#include "fenucore/types/TypeCode.h"

namespace FENU_Libraries {

namespace {

using FENU_DataTypes::DataType;

// Each row ties a signature text to the member it fills. A new signature needs a field in
// TypeConstants, a row here and a higher count in the assertion below; a field without a row would
// keep its default-constructed value.
constexpr SignatureConstant kSignatures[] = {
    {"( Bool -> Bool )", &TypeConstants::boolToBool},
    {"( Int -> Int )", &TypeConstants::intToInt},
    {"( Float -> Float )", &TypeConstants::floatToFloat},
    {"( String -> String )", &TypeConstants::stringToString},
    {"( Numeric['1] -> Numeric['1] )", &TypeConstants::numericToNumeric},
    {"( List['1] -> List['1] )", &TypeConstants::listToList},
    {"( List['1] -> '1 )", &TypeConstants::listToElement},
    {"( -> Bool )", &TypeConstants::toBool},
    {"( -> Int )", &TypeConstants::toInt},
    {"( -> String )", &TypeConstants::toString},
    {"( Int -> Float )", &TypeConstants::intToFloat},
    {"( Bool -> Float )", &TypeConstants::boolToFloat},
    {"( String -> Float )", &TypeConstants::stringToFloat},
    {"( Float -> Int )", &TypeConstants::floatToInt},
    {"( Bool -> Int )", &TypeConstants::boolToInt},
    {"( String -> Int )", &TypeConstants::stringToInt},
    {"( Int -> Bool )", &TypeConstants::intToBool},
    {"( Float -> Bool )", &TypeConstants::floatToBool},
    {"( String -> Bool )", &TypeConstants::stringToBool},
    {"( Int -> String )", &TypeConstants::intToString},
    {"( Float -> String )", &TypeConstants::floatToString},
    {"( Bool -> String )", &TypeConstants::boolToString},
    {"( '1 -> '1 )", &TypeConstants::identity},
    {"( Bool * Bool -> Bool )", &TypeConstants::boolBoolToBool},
    {"( Int * Int -> Int )", &TypeConstants::intIntToInt},
    {"( Float * Float -> Float )", &TypeConstants::floatFloatToFloat},
    {"( String * String -> String )", &TypeConstants::stringStringToString},
    {"( Numeric['1] * Numeric['1] -> Numeric['1] )", &TypeConstants::numericNumericToNumeric},
    {"( Value['1] * Value['1] -> Value['1] )", &TypeConstants::valueValueToValue},
};
static_assert(std::size(kSignatures) == 29);

DataType prime(FENU_DataTypes::cTypeCode code) { return DataType(FENU_DataTypes::PrimeDataTypeInstance(code)); }

// The table keeps addresses, so Shape must return references that outlive it. It has
// kShapeTableArity + 1 entries, which makes the index run from 0 up to and including
// kShapeTableArity.
template <const DataType& (*Shape)(unsigned)>
TypeConstants::ShapeTable shapeTable() {
  TypeConstants::ShapeTable table{};
  for (unsigned k = 0; k < table.size(); ++k) table[k] = &Shape(k);
  return table;
}

}  // namespace

// Members are initialized in the order of their declaration, not of this list. typeVariable1 must
// stay declared before mapType, which is built from it.
TypeConstants::TypeConstants()
    : typeVariable1(FENU_Evaluator::typeFromSignature("'1")),
      undefined(FENU_DataTypes::UndefinedDataType),
      intType(FENU_DataTypes::SharedIntType()),
      floatType(FENU_DataTypes::SharedFloatType()),
      boolType(FENU_DataTypes::SharedBoolType()),
      stringType(FENU_DataTypes::SharedStringType()),
      dateTimeType(prime(FENU_DataTypes::tcDateTime)),
      metaType(prime(FENU_DataTypes::tcMetaType)),
      listType(FENU_DataTypes::SharedListType()),
      arrayType(FENU_DataTypes::SharedArrayType()),
      mapType(FENU_DataTypes::MakeMapType(typeVariable1, FENU_Evaluator::typeFromSignature("'2"))),
      libraryType(prime(FENU_DataTypes::tcLibrary)),
      untypedQueryType(FENU_DataTypes::SharedUntypedQueryType()),
      closedTupleTypes(shapeTable<&FENU_DataTypes::SharedPolymorphicTupleType>()),
      polymorphicFunctionTypes(shapeTable<&FENU_DataTypes::SharedPolymorphicFunctionType>()),
      applicationTypes(shapeTable<&FENU_DataTypes::SharedFunctionApplicationType>()) {
  // For the first row this assigns the type read from "( Bool -> Bool )" to boolToBool through the
  // member pointer.
  for (const SignatureConstant& signature : kSignatures)
    this->*signature.field = FENU_Evaluator::typeFromSignature(signature.text);
}

// The constructor and whatever it calls must not call this function: entering the initialization
// of the same static again is undefined behaviour.
const TypeConstants& typeConstants() {
  // Never destroyed: cells and registrations may reach the types while the
  // process ends.
  static const TypeConstants* const constants = new TypeConstants();
  return *constants;
}

std::span<const SignatureConstant> signatureConstants() noexcept { return kSignatures; }

}  // namespace FENU_Libraries
