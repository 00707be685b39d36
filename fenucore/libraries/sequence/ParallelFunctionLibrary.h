#pragma once

#include <cstdint>
#include <span>

#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/EvaluatorOptions.h"
#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/libraries/CatalogueRows.h"
#include "fenucore/libraries/FunctionMarkers.h"

namespace FENU_Libraries {

// The Parallelization library: the markers parallel and sequential (and
// their forms over function values, which the graph builder picks), and the
// _par forms of map, mapIdx, fold, filter and select over lists and arrays
// and of newArrayFn, which run in chunks whatever the mode.
class ParallelFunctionLibrary final : public FENU_Evaluator::LowLevelLibrary {
 public:
  // "Parallelization Library".
  const char* name() const override;

  static FENU_Evaluator::LowLevelLibrary* create();
  static void registerFunctions(FENU_Evaluator::LowLevelLibrary& library);
  static std::span<const CatalogueRow> rows() noexcept;
};

// The mode parallel sets (parallel for large inputs from 100 elements) and
// the mode sequential sets (sequential, fixed for everything inside).
inline constexpr uint8_t kParallelMarkerMode = FENU_Evaluator::EvaluatorOptions::kModeStandard |
                                               FENU_Evaluator::EvaluatorOptions::kModeParallelLarge |
                                               FENU_Evaluator::EvaluatorOptions::kModeLowerThreshold;
inline constexpr uint8_t kSequentialMarkerMode = FENU_Evaluator::EvaluatorOptions::kModeStandard |
                                                 FENU_Evaluator::EvaluatorOptions::kModeSequential |
                                                 FENU_Evaluator::EvaluatorOptions::kModeFixed;

// The calling thread's options with the sequence functions' mode set to
// Mode for the life of the scope, unless an enclosing marker fixed the
// mode (then nothing is pushed).
template <uint8_t Mode>
class MarkedParallelMode {
 public:
  MarkedParallelMode() : state_(FENU_Evaluator::currentEvaluationState()) {
    FENU_Evaluator::EvaluatorOptions options = state_.topOptions();
    if ((options.evaluationMode & FENU_Evaluator::EvaluatorOptions::kModeFixed) != 0) return;
    options.evaluationMode = Mode;
    state_.pushOptions(options);
    pushed_ = true;
  }
  ~MarkedParallelMode() {
    if (pushed_) state_.popOptions();
  }
  MarkedParallelMode(const MarkedParallelMode&) = delete;
  MarkedParallelMode& operator=(const MarkedParallelMode&) = delete;

 private:
  FENU_Evaluator::EvaluationState& state_;
  bool pushed_ = false;
};

// parallel(x), sequential(x): x evaluated in the marker's mode.
template <class D, uint8_t Mode>
class ParallelMarkerExpression : public sopCellResult<D, 1> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a) {
    const MarkedParallelMode<Mode> scope;
    return a[0].evaluateToNew();
  }
};

class sopParallel_Exp final : public ParallelMarkerExpression<sopParallel_Exp, kParallelMarkerMode> {};
class sopSequential_Exp final : public ParallelMarkerExpression<sopSequential_Exp, kSequentialMarkerMode> {};
// parallel(f), sequential(f) of a function value f: every application of f
// in the marker's mode.
class sopParallel_Fn final : public FunctionMarkerCell<MarkedParallelMode<kParallelMarkerMode>> {};
class sopSequential_Fn final : public FunctionMarkerCell<MarkedParallelMode<kSequentialMarkerMode>> {};

// filter_par and select_par: in chunks for an array from 1000 elements and
// a list of one array segment of more than 100, else on the calling thread.
class sopArrayFilterParallel final : public sopCellResult<sopArrayFilterParallel, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};
class sopListFilterParallel final : public sopCellResult<sopListFilterParallel, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

// newArrayFn_par(n, f): f(0) ... f(n - 1) in chunks; n below 0 or from 2^32
// on raises EvException 2 before f is called.
class sopArrayNewFnParallel final : public sopCellResult<sopArrayNewFnParallel, 2> {
 public:
  static FENU_Evaluator::EvCell* compute(FENU_Evaluator::EvCell* a);
};

}  // namespace FENU_Libraries
