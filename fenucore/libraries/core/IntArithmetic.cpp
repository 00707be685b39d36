/*
 * Defines the two functions the header only declares: raising the division error, and the Float
 * power.
 */
#include "fenucore/libraries/core/IntArithmetic.h"

#include <cmath>

#include "fenucore/util/Exception.h"

namespace FENU_Libraries {

void throwDivisionByZero() { throw kvu::Exception("Division by zero!"); }

double floatPower(double x, double y) noexcept { return std::pow(x, y); }

}  // namespace FENU_Libraries
