#pragma once

#include <cstdint>

#include "fenucore/evaluator/LowLevelLibrary.h"

namespace fenu_test {

// The Core library's operators, if and switch, and its tuple and record
// element access, with their cells: what small test programs name, enough
// to check them and to build and run their graphs.
class TestOperatorLibrary final : public FENU_Evaluator::LowLevelLibrary {
 public:
  const char* name() const override { return "Test Operators"; }
};

// "testExtra" ( Int -> Int ), the argument doubled, and "testTicks"
// ( -> Int ), an argument-less built-in whose value changes with every
// evaluation (the count of its evaluations in the process).
class TestExtrasLibrary final : public FENU_Evaluator::LowLevelLibrary {
 public:
  const char* name() const override { return "Test Extras"; }
};

FENU_Evaluator::LowLevelLibrary* createTestOperatorLibrary();

// A second library: the order in which a service registers libraries shows
// with two.
FENU_Evaluator::LowLevelLibrary* createTestExtrasLibrary();

// The number of evaluations of "testTicks" so far.
int64_t testTicksCount();

}  // namespace fenu_test
