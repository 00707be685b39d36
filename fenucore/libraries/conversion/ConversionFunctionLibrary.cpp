/*
 * Registers the conversion functions of the language under their names. registerFunctions pairs
 * each name with type signatures and with the classes that compute the results; create hands it to
 * createLibrary in the callback for the new library. Names with several implementations are
 * declared once with a general signature and then get an addFunction call for each of them, while
 * names with a single implementation go through registerFunction. Signatures come from the shared
 * TypeConstants where they exist there and are made locally otherwise.
 */
#include "fenucore/libraries/conversion/ConversionFunctionLibrary.h"

#include "fenucore/libraries/LibraryClasses.h"
#include "fenucore/libraries/TypeConstants.h"
#include "fenucore/libraries/conversion/ConversionFunctions.h"

namespace FENU_Libraries {

namespace {

using FENU_DataTypes::DataType;

// The implementations of asString, and of the postfix operator $.
void addStringConversions(FENU_Evaluator::LowLevelLibrary& library, const char* name, const DataType& anyToString) {
  const TypeConstants& t = typeConstants();
  library.declareFunction(name, anyToString, "Converts a value to a string.");
  library.addFunction<sopStringFromInt>(name, t.intToString, nullptr, true);
  library.addFunction<sopStringFromFloat>(name, t.floatToString, nullptr, true);
  library.addFunction<sopStringFromBool>(name, t.boolToString, nullptr, true);
  // Without this entry a String would be left to sopStringFromAny, which gives the quoted display
  // text; here abc must come out as abc, with no quotes around it.
  library.addFunction<sopStringFromString>(name, t.stringToString, nullptr, true);
  library.addFunction<sopStringFromAny>(name, anyToString, nullptr, true);
}

}  // namespace

const char* ConversionFunctionLibrary::name() const { return libraryDisplayName(LibraryClass::Conversion); }

FENU_Evaluator::LowLevelLibrary* ConversionFunctionLibrary::create() {
  return FENU_Evaluator::createLibrary<ConversionFunctionLibrary>(
      [](ConversionFunctionLibrary& library) { registerFunctions(library); });
}

void ConversionFunctionLibrary::registerFunctions(FENU_Evaluator::LowLevelLibrary& library) {
  const TypeConstants& t = typeConstants();
  // These signatures are not in TypeConstants. They are static because registrations keep the
  // addresses of their types, so the objects must outlive this call; they are made at the first
  // call and shared by later ones.
  static const DataType toFloat = FENU_Evaluator::typeFromSignature("( PrimeNotFloat['1] -> Float )");
  static const DataType toInt = FENU_Evaluator::typeFromSignature("( PrimeNotInt['1] -> Int )");
  static const DataType toBool = FENU_Evaluator::typeFromSignature("( Value['1] -> Bool )");
  static const DataType anyToString = FENU_Evaluator::typeFromSignature("( '1 -> String )");
  static const DataType floatIntToString = FENU_Evaluator::typeFromSignature("( Float * Int -> String )");
  static const DataType toChar = FENU_Evaluator::typeFromSignature("( PrimeNotString['1] -> String )");
  static const DataType sequenceToList = FENU_Evaluator::typeFromSignature("( Sequence['1]['2] -> List['2] )");
  static const DataType arrayToList = FENU_Evaluator::typeFromSignature("( Array['1] -> List['1] )");
  static const DataType sequenceToArray = FENU_Evaluator::typeFromSignature("( Sequence['1]['2] -> Array['2] )");
  static const DataType listToArray = FENU_Evaluator::typeFromSignature("( List['1] -> Array['1] )");
  static const DataType arrayToArray = FENU_Evaluator::typeFromSignature("( Array['1] -> Array['1] )");

  // Int, Bool and String have implementations; a Float argument has none, in line with
  // PrimeNotFloat in the signature.
  library.declareFunction("asFloat", toFloat, "Converts a value to a float.");
  library.addFunction<sopFloatFromInt>("asFloat", t.intToFloat, nullptr, true);
  library.addFunction<sopFloatFromBool>("asFloat", t.boolToFloat, nullptr, true);
  library.addFunction<sopFloatFromString>("asFloat", t.stringToFloat, nullptr, true);

  library.registerFunction<sopFloatCeil>("ceil", t.floatToInt, "Rounds a float to a closest not smaller integer.");
  library.registerFunction<sopFloatFloor>("floor", t.floatToInt, "Rounds a float to a closest not greater integer.");
  library.registerFunction<sopFloatRound>("round", t.floatToInt, "Rounds a float to a closest integer.");

  library.declareFunction("asInt", toInt, "Converts a value to an integer.");
  // The same class serves round, so asInt of 0.7 is 1. asBool goes by truncation instead and gives
  // false for 0.7.
  library.addFunction<sopFloatRound>("asInt", t.floatToInt, nullptr, true);
  library.addFunction<sopIntFromBool>("asInt", t.boolToInt, nullptr, true);
  // A text is read only up to the first character that does not fit an integer: the String 2.7
  // gives 2, while the Float 2.7 gives 3.
  library.addFunction<sopIntFromString>("asInt", t.stringToInt, nullptr, true);

  // Shares its signature with asInt of a String but reads a character code: for the text 7 it
  // gives 55, where asInt gives 7.
  library.registerFunction<sopStringAsciiCode>("ascii", t.stringToInt,
                                               "Returns ascii code of the first character of the string.");

  library.declareFunction("asBool", toBool, "Converts a value to a bool.");
  library.addFunction<sopBoolFromInt>("asBool", t.intToBool, nullptr, true);
  library.addFunction<sopBoolFromFloat>("asBool", t.floatToBool, nullptr, true);
  library.addFunction<sopBoolFromString>("asBool", t.stringToBool, nullptr, true);

  addStringConversions(library, "asString", anyToString);
  addStringConversions(library, "__operator_un_post_$", anyToString);

  library.declareFunction("asPreview", anyToString, "Converts a value to a shortened string.");
  library.addFunction<sopPreviewStringFromString>("asPreview", t.stringToString, nullptr, true);
  library.addFunction<sopPreviewStringFromAny>("asPreview", anyToString, nullptr, true);

  // The precision counts digits after the point: 3.14159 with precision 2 gives "3.14", and 2.0
  // with precision 0 gives "2." because the point is kept.
  library.registerFunction<sopStringFromFloat2>("toString", floatIntToString,
                                                "Converts a float value to a string with given precision.");
  library.registerFunction<sopJsonFromAny>("toJSON", anyToString, "Converts a value to a string in JSON format.");
  library.registerFunction<sopJsonFormattedFromAny>("toFmtJSON", anyToString,
                                                    "Converts a value to a string in pretty JSON format.");

  library.declareFunction("asChar", toChar, "Converts a value to a character.");
  library.addFunction<sopCharFromInt>("asChar", t.intToString, nullptr, true);
  library.addFunction<sopCharFromFloat>("asChar", t.floatToString, nullptr, true);
  // Gives T or F, and asBool reads T back as true.
  library.addFunction<sopCharFromBool>("asChar", t.boolToString, nullptr, true);

  library.declareFunction("asList", sequenceToList, "Converts a sequence to a list");
  library.addFunction<sopListFromArray>("asList", arrayToList, "Converts an array to a list.", true);
  library.addFunction<sopId>("asList", t.listToList, "Copy a list.", true);

  // Mirrors asList: here the List goes to the converting class and the Array to sopId.
  library.declareFunction("asArray", sequenceToArray, "Converts a sequence to an array");
  library.addFunction<sopArrayFromList>("asArray", listToArray, "Converts a list to an array.", true);
  library.addFunction<sopId>("asArray", arrayToArray, "Copy an array.", true);
}

}  // namespace FENU_Libraries
