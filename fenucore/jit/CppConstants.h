#pragma once

// Texts of constants in generated C++, shared by both generators.
#include "fenucore/util/kvuStdString.h"

namespace FENU_Jit {

// A C++ floating literal of the value: its shortest text that reads back
// as the same double, ".0" added when it has neither a point nor an
// exponent (2.0, 0.1, 1e+05); the infinities and NaN through
// std::numeric_limits<double>.
kvu::kvuStdString cppFloatText(double value);

}  // namespace FENU_Jit
