// The driver tests: the host's log and the log of every driver library the
// tests load go to one folder of the test's own, so that the tests can read
// what the drivers wrote.
#include <stdlib.h>

#include <gtest/gtest.h>

#include "fenucore/util/tests/TestLogDirectory.h"

int main(int argc, char** argv) {
  ::setenv("APPDATA", fenu_test::testAppDataDirectory().c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
