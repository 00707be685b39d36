#include "fenucore/parser/OptionalText.h"

namespace FENU_Parser {

const kvu::kvuStdString& OptionalText::empty() {
  // Never destroyed: trees released by static objects or by threads that
  // end during exit may still read it.
  static const kvu::kvuStdString* const text = new kvu::kvuStdString();
  return *text;
}

}  // namespace FENU_Parser
