// The library tests start as a host does.
#include <gtest/gtest.h>

#include "fenucore/evaluator/EvException.h"

int main(int argc, char** argv) {
  FENU_Evaluator::registerEvaluatorMessages();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
