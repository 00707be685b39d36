#pragma once

#include <cstdint>
#include <vector>

#include "fenucore/evaluator/EvClosureCell.h"

namespace fenu_test {

// Test cells for programs built by hand of the Core library's operators and
// conditional (HandGraph): a cell that records its evaluations and one that
// notes the native frames a loop runs in.

// The lowest and highest native frame address of the frame notes'
// evaluations on this thread since the last reset.
struct FrameSpread {
  uintptr_t lowest = ~uintptr_t{0};
  uintptr_t highest = 0;

  void reset() { *this = FrameSpread(); }
  uintptr_t spread() const { return highest >= lowest ? highest - lowest : 0; }
};
FrameSpread& threadFrameSpread();

// The value of sub-cell 0 (asBool, asInt), with the native frame of every
// evaluation noted in the thread's FrameSpread.
class FrameNoteCell final : public FENU_Evaluator::EvClosureCell<1, 0> {
 public:
  int64_t asInt() override;
  bool asBool() override;
};

// The value of sub-cell 0, with every evaluation counted and recorded by
// the cell's id (0 to 63) in one process-wide order (single-threaded use).
class RecordingCell final : public FENU_Evaluator::EvClosureCell<1, 8> {
 public:
  explicit RecordingCell(uint64_t id);

  uint64_t id() const;

  void evaluate() override;
  void evaluateTo(FENU_Evaluator::EvCell& out) override;
  FENU_Evaluator::EvCell* evaluateToNew() override;
  int64_t asInt() override;
  bool asBool() override;

  static void reset();
  static std::vector<uint64_t>& order();
  static uint32_t evaluationsOf(uint64_t id);

 private:
  void note();
};

}  // namespace fenu_test
