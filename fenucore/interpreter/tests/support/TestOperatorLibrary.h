#pragma once

#include "fenucore/evaluator/LowLevelLibrary.h"

namespace fenu_test {

// A library that declares the built-ins small test programs name, with Int
// types: "__operator_bin_" + "+", "-", "*", "<", "==" and "__sopSystemIF".
// It declares types only: enough to bind and type-check programs, nothing
// to build cells from.
class TestOperatorLibrary final : public FENU_Evaluator::LowLevelLibrary {
 public:
  const char* name() const override { return "Test Operators"; }
};

class TestExtrasLibrary final : public FENU_Evaluator::LowLevelLibrary {
 public:
  const char* name() const override { return "Test Extras"; }
};

FENU_Evaluator::LowLevelLibrary* createTestOperatorLibrary();

// A second library, "Test Extras", declaring "testExtra" ( Int -> Int ):
// the order in which a service registers libraries shows with two.
FENU_Evaluator::LowLevelLibrary* createTestExtrasLibrary();

}  // namespace fenu_test
