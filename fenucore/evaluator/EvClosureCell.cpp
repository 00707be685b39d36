/*
 * Anchors the closure base's vtable and type information in one object file.
 */
#include "fenucore/evaluator/EvClosureCell.h"

namespace FENU_Evaluator {

EvClosureBaseCell::~EvClosureBaseCell() = default;

}  // namespace FENU_Evaluator
