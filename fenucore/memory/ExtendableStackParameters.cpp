#include "fenucore/memory/ExtendableStackParameters.h"

#include <unistd.h>

#include <algorithm>

namespace ogm {

namespace {

// A call level of an evaluation takes about 100 bytes of stack, and a level
// of loading a deep expression about 330: 512 MiB hold some five million
// nested calls, or a 1,000,000-term expression, far beyond what a program
// that ends needs. A quarter of a big machine's memory would take a minute
// to fill and leave the machine short of memory meanwhile. The sanitizers'
// frames are about four times larger, so the same depth needs as much more.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizedFrames = true;
#elif defined(__has_feature)
constexpr bool kSanitizedFrames = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kSanitizedFrames = false;
#endif
constexpr uint64_t kDefaultTotalLimitCap = kSanitizedFrames ? uint64_t{2} << 30 : uint64_t{512} << 20;

}  // namespace

uint64_t ExtendableStackParameters::defaultTotalLimitBytes() {
  static const uint64_t bytes = [] {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return uint64_t{64} << 20;
    const uint64_t quarter = static_cast<uint64_t>(pages) / 4 * static_cast<uint64_t>(pageSize);
    return std::min(quarter, kDefaultTotalLimitCap);
  }();
  return bytes;
}

ExtendableStackParameters& ExtendableStackParameters::instance() {
  static ExtendableStackParameters parameters;
  return parameters;
}

void ExtendableStackParameters::set(uint64_t nativeLimit, uint64_t blockSize,
                                    uint64_t maxBlocksPerThread, uint64_t maxBlocksTotal,
                                    uint64_t reserve, uint64_t minFrame) {
  constexpr uint64_t k64KiB = 0x10000;
  if (nativeLimit != 0) nativeLimit = std::max(nativeLimit, k64KiB);
  blockSize = blockSize == 0 ? 0x100000 : std::max(blockSize, k64KiB);
  reserve = reserve == 0 ? 0x4000 : std::clamp<uint64_t>(reserve, 0x4000, k64KiB);
  minFrame = std::max<uint64_t>(minFrame, 1024);
  maxBlocksPerThread =
      maxBlocksPerThread == 0 ? kUnlimited : std::max<uint64_t>(maxBlocksPerThread, 4);
  if (maxBlocksTotal == 0) maxBlocksTotal = defaultTotalLimitBytes() / blockSize;
  if (maxBlocksTotal != kUnlimited) maxBlocksTotal = std::max<uint64_t>(maxBlocksTotal, 4);
  if (maxBlocksPerThread != kUnlimited && maxBlocksTotal <= maxBlocksPerThread)
    maxBlocksTotal = maxBlocksPerThread;

  std::lock_guard<std::mutex> lock(setMutex_);
  nativeLimit_.store(nativeLimit, std::memory_order_relaxed);
  blockSize_.store(blockSize, std::memory_order_relaxed);
  reserve_.store(reserve, std::memory_order_relaxed);
  minFrame_.store(minFrame, std::memory_order_relaxed);
  maxBlocksPerThread_.store(maxBlocksPerThread, std::memory_order_relaxed);
  maxBlocksTotal_.store(maxBlocksTotal, std::memory_order_relaxed);
}

}  // namespace ogm
