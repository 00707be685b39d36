// The JIT tests start as fenuhttp does: its libraries, in its order.
#include <gtest/gtest.h>

#include "fenucore/libraries/HostStartup.h"

int main(int argc, char** argv) {
  FENU_Libraries::initHost(FENU_Libraries::HostKind::Http);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
