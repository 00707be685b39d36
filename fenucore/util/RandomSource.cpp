#include "fenucore/util/RandomSource.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <random>
#include <system_error>

namespace kvu {

namespace {

struct RandomSource {
  std::mutex mutex;
  std::mt19937 engine;  // default seed 5489
};

RandomSource& randomSource() {
  static RandomSource source;
  return source;
}

}  // namespace

float randomUnitFloat() {
  RandomSource& source = randomSource();
  uint32_t draw;
  {
    const std::lock_guard<std::mutex> lock(source.mutex);
    draw = source.engine();
  }
  return static_cast<float>(draw >> 8) * (1.0f / 16777216.0f);
}

void reseedRandomSource(uint32_t seed) {
  RandomSource& source = randomSource();
  const std::lock_guard<std::mutex> lock(source.mutex);
  source.engine.seed(seed);
}

void secureRandomBytes(void* out, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(out);
  while (size > 0) {
    const ssize_t got = ::getrandom(bytes, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
}

}  // namespace kvu
