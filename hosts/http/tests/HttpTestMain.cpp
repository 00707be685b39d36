// The fenuhttp tests start as fenuhttp does (its built-in libraries and
// message tables), so programs run with the real cells. Log files go into
// the test's own folder.
#include <gtest/gtest.h>

#include "fenucore/libraries/HostStartup.h"
#include "fenucore/util/tests/TestLogDirectory.h"

int main(int argc, char** argv) {
  fenu_test::testLogDirectory();
  FENU_Libraries::initHost(FENU_Libraries::HostKind::Http);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
