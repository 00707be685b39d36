#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "fenucore/evaluator/EvCell.h"

namespace fenu_test {

// A value cell to put into blocks: it counts every release and every
// afterCopy (on the copy) by its id, the payload (below kIds), with atomic
// counters, so that copies may be released on several threads at once. The
// afterCopy of the id in refuseCopyOf throws std::runtime_error
// "copy refused" and counts nothing.
class CountingSubCell : public FENU_Evaluator::EvValueCell {
 public:
  static constexpr uint64_t kIds = 64;

  explicit CountingSubCell(uint64_t id) noexcept : EvValueCell(id % kIds) {}

  void afterCopy() override {
    if (static_cast<int64_t>(payload()) == refuseCopyOf.load()) throw std::runtime_error("copy refused");
    copies_[payload()].fetch_add(1);
  }
  void release() override { releases_[payload()].fetch_add(1); }

  static void reset() {
    for (auto& count : releases_) count.store(0);
    for (auto& count : copies_) count.store(0);
    refuseCopyOf.store(-1);
  }
  static uint32_t releasesOf(uint64_t id) { return releases_[id].load(); }
  static uint32_t copiesOf(uint64_t id) { return copies_[id].load(); }
  static uint32_t releases() {
    uint32_t total = 0;
    for (const auto& count : releases_) total += count.load();
    return total;
  }
  static uint32_t copies() {
    uint32_t total = 0;
    for (const auto& count : copies_) total += count.load();
    return total;
  }

  static inline std::atomic<int64_t> refuseCopyOf{-1};

 private:
  static inline std::array<std::atomic<uint32_t>, kIds> releases_{};
  static inline std::array<std::atomic<uint32_t>, kIds> copies_{};
};

// Sixteen bytes to hold a copy of a cell.
struct CellStorage {
  alignas(16) std::byte bytes[16];
  FENU_Evaluator::EvCell& cell() { return *reinterpret_cast<FENU_Evaluator::EvCell*>(bytes); }
};

}  // namespace fenu_test
