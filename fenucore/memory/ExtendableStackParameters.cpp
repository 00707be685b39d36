#include "fenucore/memory/ExtendableStackParameters.h"

#include <unistd.h>

#include <algorithm>

namespace ogm {

uint64_t ExtendableStackParameters::defaultTotalLimitBytes() {
  static const uint64_t bytes = [] {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return uint64_t{64} << 20;
    return static_cast<uint64_t>(pages) / 4 * static_cast<uint64_t>(pageSize);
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
