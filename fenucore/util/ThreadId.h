#pragma once

#include <cstdint>

namespace kvu {

// The system thread id of the calling thread (gettid), as pools, logs and
// the job queue record it.
uint32_t currentThreadId();

}  // namespace kvu
