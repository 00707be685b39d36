#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace ogm {

// The process-wide settings of the extendable stack. Every value is bytes or
// a block count; a count with all bits set means unlimited.
class ExtendableStackParameters {
 public:
  static constexpr uint64_t kUnlimited = ~uint64_t{0};

  // The defaults: set with every argument 0.
  ExtendableStackParameters() { set(0, 0, 0, 0, 0, 0); }
  ExtendableStackParameters(const ExtendableStackParameters&) = delete;
  ExtendableStackParameters& operator=(const ExtendableStackParameters&) = delete;

  // The process's parameters, made with the defaults on first use.
  static ExtendableStackParameters& instance();

  // Stores the six values after these rules:
  //   nativeLimit         0 stays 0 (no limit of its own); below 64 KiB becomes 64 KiB
  //   blockSize           0 becomes 1 MiB; below 64 KiB becomes 64 KiB
  //   maxBlocksPerThread  0 = unlimited; otherwise at least 4
  //   maxBlocksTotal      0 = the default limit (defaultTotalLimitBytes in
  //                       blocks of blockSize); all bits set = unlimited;
  //                       otherwise at least 4; never below a limited
  //                       maxBlocksPerThread
  //   reserve             0 becomes 16 KiB; otherwise 16 KiB .. 64 KiB
  //   minFrame            at least 1024
  // Calls are serialised; a thread that reads while another sets may see
  // some old and some new values, each of them valid.
  void set(uint64_t nativeLimit, uint64_t blockSize, uint64_t maxBlocksPerThread,
           uint64_t maxBlocksTotal, uint64_t reserve, uint64_t minFrame);

  // The global limit that applies when none is given: a quarter of the
  // machine's physical memory, at most 512 MiB (2 GiB in a build with the
  // address or thread sanitizer, whose frames are several times larger;
  // 64 MiB when the system does not tell), so that a recursion without end
  // stops with the limit's error in seconds instead of taking the machine's
  // memory.
  static uint64_t defaultTotalLimitBytes();

  // Bytes of a thread's native stack that evaluation may use; 0 = as much
  // as the stack allows.
  uint64_t nativeLimit() const { return nativeLimit_.load(std::memory_order_relaxed); }
  // Usable bytes of one block; its memory is blockSize + reserve bytes.
  uint64_t blockSize() const { return blockSize_.load(std::memory_order_relaxed); }
  // Headroom below every low mark.
  uint64_t reserve() const { return reserve_.load(std::memory_order_relaxed); }
  // Kept and reported with the other settings. Blocks are entered by
  // running a call on them, so no frames are copied in units of it.
  uint64_t minFrame() const { return minFrame_.load(std::memory_order_relaxed); }
  uint64_t maxBlocksPerThread() const {
    return maxBlocksPerThread_.load(std::memory_order_relaxed);
  }
  uint64_t maxBlocksTotal() const { return maxBlocksTotal_.load(std::memory_order_relaxed); }

 private:
  std::mutex setMutex_;
  std::atomic<uint64_t> nativeLimit_{0};
  std::atomic<uint64_t> blockSize_{0};
  std::atomic<uint64_t> reserve_{0};
  std::atomic<uint64_t> minFrame_{0};
  std::atomic<uint64_t> maxBlocksPerThread_{0};
  std::atomic<uint64_t> maxBlocksTotal_{0};
};

}  // namespace ogm
