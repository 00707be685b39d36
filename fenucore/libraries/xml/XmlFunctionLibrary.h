#pragma once

#include "fenucore/evaluator/LowLevelLibrary.h"

namespace FENU_XML_Fenu_Library {

// The XML library: XML text parsed into tag values, and the name, content,
// attributes and sub-tags of a tag.
class XmlFunctionLibrary final : public FENU_Evaluator::LowLevelLibrary {
 public:
  // "XML Library".
  const char* name() const override;

  static FENU_Evaluator::LowLevelLibrary* create();
  // The 9 functions, in their fixed order.
  static void registerFunctions(FENU_Evaluator::LowLevelLibrary& library);
};

}  // namespace FENU_XML_Fenu_Library
