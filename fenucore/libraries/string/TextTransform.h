#pragma once

// The one-text built-ins that are a kvu transformation: the text is read
// into the caller's string, which the transformed text then replaces.
#include "fenucore/evaluator/EvCell.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Libraries {

template <kvu::kvuStdString (kvu::kvuStdString::*Transform)() const>
void transformText(FENU_Evaluator::EvCell* a, kvu::kvuStdString& out) {
  a[0].asString(out);
  out = (out.*Transform)();
}

}  // namespace FENU_Libraries
