/*
 * Scales one random draw by the low 32 bits of n and rounds down: 2^32 + 5 scales by 5.
 */
#include "fenucore/libraries/core/MathKernels.h"

#include "fenucore/util/RandomSource.h"

namespace FENU_Libraries {

int64_t randomBelow(int64_t n) {
  if (n <= 1) return 0;
  const float u = kvu::randomUnitFloat();
  const auto range = static_cast<float>(static_cast<uint32_t>(static_cast<uint64_t>(n)));
  const float scaled = u * range;
  return static_cast<int64_t>(std::floor(scaled));
}

}  // namespace FENU_Libraries
