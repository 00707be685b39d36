/*
 * Sets the view to a String cell's own bytes, or else to a text that asString first writes into
 * held_.
 */
#include "fenucore/libraries/ArgumentText.h"

#include "fenucore/evaluator/PrimitiveCells.h"

namespace FENU_Libraries {

ArgumentText::ArgumentText(FENU_Evaluator::EvCell& argument) {
  if (argument.isString()) {
    view_ = static_cast<FENU_Evaluator::EvStringCell&>(argument).text();
  } else {
    argument.asString(held_.emplace());
    view_ = held_->view();
  }
}

}  // namespace FENU_Libraries
