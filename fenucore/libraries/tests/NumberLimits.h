#pragma once

#include <cstdint>
#include <limits>

// The edges of Int and Float that the operator and function tables use.
namespace fenu_test {

inline constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
inline constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace fenu_test
