// The interpreter tests start as a host does: the messages of the front end
// and of the evaluator, then the built-in libraries every service of the
// binary registers (the test operators, then the test extras). Log files go into the test's own
// folder.
#include <gtest/gtest.h>

#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/interpreter/GraphBuilderMessages.h"
#include "fenucore/interpreter/tests/support/TestOperatorLibrary.h"
#include "fenucore/parser/FrontEndMessages.h"
#include "fenucore/util/tests/TestLogDirectory.h"

int main(int argc, char** argv) {
  fenu_test::testLogDirectory();
  FENU_Evaluator::registerEvaluatorMessages();
  FENU_Parser::registerFrontEndMessages();
  FENU_Interpreter::registerGraphBuilderMessages();
  FENU_Evaluator::registerLibraryCreator(fenu_test::createTestOperatorLibrary);
  FENU_Evaluator::registerLibraryCreator(fenu_test::createTestExtrasLibrary);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
