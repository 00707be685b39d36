#pragma once

#include <cstdint>

namespace FENU_Evaluator {

// How a thread evaluates: one entry of an evaluation state's options stack,
// copied by value. The defaults make the default entry.
struct EvaluatorOptions {
  // Flags bit: the entry carries extendable-stack settings that a new
  // evaluation state applies. The other bits belong to their producers and
  // readers (interpreter job settings, the JIT) and are only carried here.
  static constexpr uint16_t kStackSettings = 0x0004;
  // Flags bit of a service's own copy: debug mode, which programs switch at
  // run time (every thread of the service sees the one bit).
  static constexpr uint16_t kDebugMode = 0x0400;

  // Mode bits of the sequence functions.
  static constexpr uint8_t kModeStandard = 0x01;     // set in every standard value
  static constexpr uint8_t kModeSequential = 0x02;
  static constexpr uint8_t kModeParallelLarge = 0x04;  // parallel for large inputs
  static constexpr uint8_t kModeParallel = 0x08;
  static constexpr uint8_t kModeLowerThreshold = 0x10;
  static constexpr uint8_t kModeFixed = 0x20;  // fixed by an enclosing marker

  // stackTotalLimitMiB when none is given: the extendable stack's default
  // global limit (ExtendableStackParameters::defaultTotalLimitBytes). 0 is unlimited.
  static constexpr int64_t kDefaultStackLimit = -1;

  uint16_t flags = 0;
  uint8_t evaluationMode = kModeStandard | kModeSequential;
  int64_t modeParameter = 2;
  int64_t stackBlockKiB = 1024;
  int64_t stackThreadLimitMiB = 0;
  int64_t stackTotalLimitMiB = kDefaultStackLimit;
  int64_t stackNativeLimitKiB = 0;

  friend bool operator==(const EvaluatorOptions&, const EvaluatorOptions&) = default;
};

}  // namespace FENU_Evaluator
