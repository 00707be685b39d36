#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "fenucore/evaluator/EvClosureCell.h"

namespace fenu_test {

// Test-only stand-ins for the core library's Int operators and conditional,
// so that small programs can be built by hand and run through the call
// cells. They are compiled as the function cells are (optimised, sibling
// calls on), since the conditional enters its branch as a tail call.

enum class IntOperator { add, sub, lessThan };

// a + b, a - b (Int) or a < b (Bool) of sub-cells 0 and 1, read with asInt.
template <IntOperator Op>
class IntOperatorCell final : public FENU_Evaluator::EvClosureCell<2, 0> {
 public:
  void evaluate() override;
  void evaluateTo(FENU_Evaluator::EvCell& out) override;
  FENU_Evaluator::EvCell* evaluateToNew() override;
  int64_t asInt() override;
  bool asBool() override;

 private:
  int64_t compute();
  void construct(void* at);
};

using IntAddCell = IntOperatorCell<IntOperator::add>;
using IntSubCell = IntOperatorCell<IntOperator::sub>;
using IntLessThanCell = IntOperatorCell<IntOperator::lessThan>;

// if sub-cell 0 (asBool) then sub-cell 1 else sub-cell 2: the chosen
// branch's same operation, entered as the last step. Every evaluation notes
// its native frame address in the thread's FrameSpread.
class ConditionalCell final : public FENU_Evaluator::EvClosureCell<3, 0> {
 public:
  void evaluate() override;
  void evaluateTo(FENU_Evaluator::EvCell& out) override;
  FENU_Evaluator::EvCell* evaluateToNew() override;
  int64_t asInt() override;
  double asFloat() override;
  bool asBool() override;
  kvu::DateTime asDateTime() override;
  void asString(kvu::kvuStdString& io) override;

 private:
  FENU_Evaluator::EvCell& branch();
};

// The lowest and highest native frame address of the conditional's
// evaluations on this thread since the last reset.
struct FrameSpread {
  uintptr_t lowest = ~uintptr_t{0};
  uintptr_t highest = 0;

  void reset() { *this = FrameSpread(); }
  uintptr_t spread() const { return highest >= lowest ? highest - lowest : 0; }
};
FrameSpread& threadFrameSpread();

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

extern template class IntOperatorCell<IntOperator::add>;
extern template class IntOperatorCell<IntOperator::sub>;
extern template class IntOperatorCell<IntOperator::lessThan>;

}  // namespace fenu_test
