// The tests start as the command-line host does, so that programs run with
// the real built-in libraries and message tables.
#include <gtest/gtest.h>

#include "fenucore/libraries/HostStartup.h"
#include "fenucore/util/tests/TestLogDirectory.h"

int main(int argc, char** argv) {
  fenu_test::testLogDirectory();
  FENU_Libraries::initHost(FENU_Libraries::HostKind::CommandLine);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
