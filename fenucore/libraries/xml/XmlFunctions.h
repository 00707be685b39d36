#pragma once

// The XML library's functions: parsing a text into a tag value and reading
// a tag's name, content, attributes and sub-tags. A value without a tag
// gives '' from the String functions and the empty list from the list
// functions.
#include "fenucore/evaluator/EvCell.h"
#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_XML_Fenu_Library {

using FENU_Evaluator::EvCell;
using FENU_Libraries::BoolResult;
using FENU_Libraries::BuiltinOperatorCell;
using FENU_Libraries::sopBinaryString;
using FENU_Libraries::sopCellResult;
using FENU_Libraries::sopUnaryBool;
using FENU_Libraries::sopUnaryString;

// Tag and attribute names keep their case.
class sopXmlParse final : public sopCellResult<sopXmlParse, 1> {
 public:
  static EvCell* compute(EvCell* a);
};
// Tag and attribute names are lowered as they are read.
class sopXmlParseI final : public sopCellResult<sopXmlParseI, 1> {
 public:
  static EvCell* compute(EvCell* a);
};
class sopXmlTagName final : public sopUnaryString<sopXmlTagName> {
 public:
  static void compute(EvCell* a, kvu::kvuStdString& out);
};
class sopXmlTagContent final : public sopUnaryString<sopXmlTagContent> {
 public:
  static void compute(EvCell* a, kvu::kvuStdString& out);
};
class sopXmlIsValidTag final : public sopUnaryBool<sopXmlIsValidTag> {
 public:
  static bool compute(EvCell* a);
};
// The names are compared byte for byte, never lowered.
class sopXmlTagAttr final : public sopBinaryString<sopXmlTagAttr> {
 public:
  static void compute(EvCell* a, kvu::kvuStdString& out);
};
// Records {name, value} in ascending order of the names.
class sopXmlTagAttrs final : public sopCellResult<sopXmlTagAttrs, 1> {
 public:
  static EvCell* compute(EvCell* a);
};
// Sub-tags in descending order of their names, and of one name from the
// last in the text to the first.
class sopXmlSubTags final : public sopCellResult<sopXmlSubTags, 1> {
 public:
  static EvCell* compute(EvCell* a);
};
class sopXmlSubTagsFilter final : public sopCellResult<sopXmlSubTagsFilter, 2> {
 public:
  static EvCell* compute(EvCell* a);
};

}  // namespace FENU_XML_Fenu_Library
