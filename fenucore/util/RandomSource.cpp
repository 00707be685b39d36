#include "fenucore/util/RandomSource.h"

#include <pthread.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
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

namespace {

void fromKernel(unsigned char* bytes, std::size_t size) {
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

// Secure bytes drawn ahead for the process: a server makes a session id per
// new session, and one getrandom call serves 64 of them. What is handed
// out is wiped from here. Each draw holds the mutex for a copy, and one in
// 64 for the refill.
struct DrawnAhead {
  std::mutex mutex;
  unsigned char bytes[1024];
  std::size_t left = 0;  // the unused bytes, at the end of bytes
};

DrawnAhead& drawnAhead() {
  static DrawnAhead ahead;
  return ahead;
}

// A forked child must not hand out what its parent hands out too, and its
// copy of the mutex must be free: the fork happens with the mutex held.
void registerForkHandlers() {
  ::pthread_atfork([] { drawnAhead().mutex.lock(); }, [] { drawnAhead().mutex.unlock(); },
                   [] {
                     DrawnAhead& ahead = drawnAhead();
                     ahead.left = 0;
                     ahead.mutex.unlock();
                   });
}

}  // namespace

void secureRandomBytes(void* out, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(out);
  DrawnAhead& ahead = drawnAhead();
  if (size > sizeof ahead.bytes / 16) {
    fromKernel(bytes, size);
    return;
  }
  static const bool registered = (registerForkHandlers(), true);
  static_cast<void>(registered);
  const std::lock_guard<std::mutex> lock(ahead.mutex);
  if (ahead.left < size) {
    fromKernel(ahead.bytes, sizeof ahead.bytes);
    ahead.left = sizeof ahead.bytes;
  }
  unsigned char* next = ahead.bytes + sizeof ahead.bytes - ahead.left;
  std::memcpy(bytes, next, size);
  std::memset(next, 0, size);
  ahead.left -= size;
}

}  // namespace kvu
