#include "fenucore/util/RandomSource.h"

#include <cstdint>
#include <mutex>
#include <random>

namespace kvu {

float randomUnitFloat() {
  static std::mutex mutex;
  static std::mt19937 engine;  // default seed 5489
  uint32_t draw;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    draw = engine();
  }
  return static_cast<float>(draw >> 8) * (1.0f / 16777216.0f);
}

}  // namespace kvu
