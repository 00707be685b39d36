#pragma once

#include "fenucore/evaluator/LowLevelLibrary.h"

namespace fenu_test {

// A small built-in library of Core cells, for programs whose graphs are
// built through the cell factories without the whole Core library: the Int
// operators "__operator_bin_+", "__operator_bin_-" and "__operator_bin_<"
// and the conditional "__sopSystemIF". Its display name is
// "Test Operator Library".
FENU_Evaluator::LowLevelLibrary* createTestOperatorLibrary();

}  // namespace fenu_test
