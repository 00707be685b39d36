// The program tests start as the command-line host does (its built-in
// libraries, the Core library among them, and every message table), so that
// programs from source text are built and evaluated with the real cells.
// Log files go into the test's own folder.
#include <gtest/gtest.h>

#include "fenucore/libraries/HostStartup.h"
#include "fenucore/util/tests/TestLogDirectory.h"

int main(int argc, char** argv) {
  fenu_test::testLogDirectory();
  FENU_Libraries::initHost(FENU_Libraries::HostKind::CommandLine);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
