// The evaluator tests start as a host does: the evaluator's messages first.
// Services and their reporters write log files: into the test's own folder.
#include <gtest/gtest.h>

#include "fenucore/evaluator/EvException.h"
#include "fenucore/util/tests/TestLogDirectory.h"

int main(int argc, char** argv) {
  fenu_test::testLogDirectory();
  FENU_Evaluator::registerEvaluatorMessages();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
