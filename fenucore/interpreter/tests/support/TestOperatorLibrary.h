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

FENU_Evaluator::LowLevelLibrary* createTestOperatorLibrary();

}  // namespace fenu_test
