#pragma once

#include <array>
#include <span>

#include "fenucore/types/DataType.h"
#include "fenucore/types/ShapeTypes.h"

namespace FENU_Libraries {

// The process-wide types that the built-in libraries and the front end
// share instead of reading the same type texts again. Made once, in the
// order below (start-up makes them), and never destroyed, like the shared
// Undefined type: registrations keep their addresses for the whole run.
// The tables of tuple, function and application shapes are the ones the
// parser reads (ShapeTypes.h), not copies.
struct TypeConstants {
  TypeConstants();
  TypeConstants(const TypeConstants&) = delete;
  TypeConstants& operator=(const TypeConstants&) = delete;

  using DataType = FENU_DataTypes::DataType;
  using ShapeTable = std::array<const DataType*, FENU_DataTypes::kShapeTableArity + 1>;

  DataType typeVariable1;  // '1
  const DataType& undefined;
  const DataType& intType;
  const DataType& floatType;
  const DataType& boolType;
  const DataType& stringType;
  DataType dateTimeType;
  DataType metaType;
  const DataType& listType;   // List['1]
  const DataType& arrayType;  // Array['1]
  DataType mapType;           // Map['1]['2]
  DataType libraryType;
  const DataType& untypedQueryType;  // List[Map[String][String]]
  // Index 0 Undefined, k the closed tuple of '1 .. 'k.
  ShapeTable closedTupleTypes;
  // Index k: k arguments, arguments and result '1 .. 'k+1.
  ShapeTable polymorphicFunctionTypes;
  // Index k: the application of a function to k arguments.
  ShapeTable applicationTypes;

  // The common signatures, in the order of signatureConstants().
  DataType boolToBool, intToInt, floatToFloat, stringToString, numericToNumeric, listToList, listToElement;
  DataType toBool, toInt, toString;
  DataType intToFloat, boolToFloat, stringToFloat, floatToInt, boolToInt, stringToInt, intToBool, floatToBool,
      stringToBool, intToString, floatToString, boolToString;
  DataType identity;
  DataType boolBoolToBool, intIntToInt, floatFloatToFloat, stringStringToString, numericNumericToNumeric,
      valueValueToValue;
};

// The constants, made on first use (thread-safely).
const TypeConstants& typeConstants();

// A signature constant: its text and its field.
struct SignatureConstant {
  const char* text;
  FENU_DataTypes::DataType TypeConstants::*field;
};
// The 29 signature constants in the order they are made.
std::span<const SignatureConstant> signatureConstants() noexcept;

}  // namespace FENU_Libraries
