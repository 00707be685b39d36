// Log files of the interpreter tests go into the test's own folder.
#include <gtest/gtest.h>

#include "fenucore/interpreter/GraphBuilderMessages.h"
#include "fenucore/parser/FrontEndMessages.h"
#include "fenucore/util/tests/TestLogDirectory.h"

int main(int argc, char** argv) {
  fenu_test::testLogDirectory();
  FENU_Parser::registerFrontEndMessages();
  FENU_Interpreter::registerGraphBuilderMessages();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
