/*
 * Asks the kernel once per thread and keeps the answer.
 */
#include "fenucore/util/ThreadId.h"

#include <unistd.h>

namespace kvu {

uint32_t currentThreadId() {
  static thread_local const uint32_t id = static_cast<uint32_t>(gettid());
  return id;
}

}  // namespace kvu
