#include "fenucore/memory/ExtendableStackParameters.h"

#include <algorithm>

namespace ogm {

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
  maxBlocksTotal = maxBlocksTotal == 0 ? kUnlimited : std::max<uint64_t>(maxBlocksTotal, 4);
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
