// The command-line tests start as clfenu does.
#include <gtest/gtest.h>

#include "hosts/cli/CommandLineMessages.h"

// The fault-handler tests let faults reach their own handlers: the address
// sanitizer must not catch the signals first. Its memory checks stay on.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0";
}

int main(int argc, char** argv) {
  FENU_Command_Line::initCommandLineHost();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
