/*
 * Registers the XML functions under their program names, each with its type signature and the cell
 * class that computes it. create builds the library and runs registerFunctions on it. The
 * signatures have to match how each compute reads its arguments and what it builds as a result.
 */
#include "fenucore/libraries/xml/XmlFunctionLibrary.h"

#include "fenucore/libraries/LibraryClasses.h"
#include "fenucore/libraries/xml/XmlFunctions.h"

namespace FENU_XML_Fenu_Library {

const char* XmlFunctionLibrary::name() const {
  return FENU_Libraries::libraryDisplayName(FENU_Libraries::LibraryClass::Xml);
}

FENU_Evaluator::LowLevelLibrary* XmlFunctionLibrary::create() {
  // The lambda receives the concrete library and passes it on as the base type that
  // registerFunctions takes.
  return FENU_Evaluator::createLibrary<XmlFunctionLibrary>(
      [](XmlFunctionLibrary& library) { registerFunctions(library); });
}

void XmlFunctionLibrary::registerFunctions(FENU_Evaluator::LowLevelLibrary& library) {
  using FENU_DataTypes::DataType;
  using FENU_Evaluator::typeFromSignature;
  // The types are static, so the signatures are parsed on the first call and shared by later ones.
  static const DataType parse = typeFromSignature("( String -> XmlTag )");
  static const DataType toString = typeFromSignature("( XmlTag -> String )");
  static const DataType toBool = typeFromSignature("( XmlTag -> Bool )");
  static const DataType attribute = typeFromSignature("( XmlTag * String -> String )");
  // The field names and their order repeat those of attributeNames and of the records that
  // sopXmlTagAttrs fills: name at 0, value at 1. Change them together.
  static const DataType attributes = typeFromSignature("( XmlTag -> List[Record[name:String,value:String]] )");
  static const DataType subTags = typeFromSignature("( XmlTag -> List[XmlTag] )");
  static const DataType subTagsFilter = typeFromSignature("( XmlTag * String -> List[XmlTag] )");

  library.registerFunction<sopXmlParse>("xmlParse", parse, "Parses XML tag from string.");
  // Both parse functions share one type; the cell class selects the case-sensitive or
  // case-insensitive parser.
  library.registerFunction<sopXmlParseI>("xmlParseI", parse,
                                         "Parses XML tag from string, ignoring upper and lower case.");
  library.registerFunction<sopXmlTagName>("xmlTagName", toString, "Returns XML tag name.");
  library.registerFunction<sopXmlTagContent>("xmlTagContent", toString, "Returns XML tag content.");
  library.registerFunction<sopXmlIsValidTag>("xmlValidTag", toBool, "Checks whether tag is valid.");
  library.registerFunction<sopXmlTagAttr>("xmlTagAttr", attribute, "Returns value of a XML tag attribute.");
  library.registerFunction<sopXmlTagAttrs>("xmlTagAttrs", attributes, "Returns all XML tag attributes.");
  library.registerFunction<sopXmlSubTags>("xmlSubTags", subTags, "Returns all subtags of a XML tag.");
  // The String is the tag name that sub-tags are selected by.
  library.registerFunction<sopXmlSubTagsFilter>("xmlSubTagsFilter", subTagsFilter,
                                                "Returns all subtags of a XML tag with appropriate filter.");
}

}  // namespace FENU_XML_Fenu_Library
