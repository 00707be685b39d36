// The sequence tests start as the command-line host does, with a stand-in
// for the host's own library and messages.
#include <gtest/gtest.h>

#include "fenucore/libraries/HostStartup.h"
#include "fenucore/libraries/tests/TestHost.h"

int main(int argc, char** argv) {
  FENU_Libraries::initHost(FENU_Libraries::HostKind::CommandLine, fenu_test::testHostAdditions());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
