#include "fenucore/interpreter/JitCompiler.h"

namespace FENU_Interpreter {

namespace {

bool notAvailable(kvu::MessageReporter& reporter) {
  reporter.report(1, 1, "JIT compiler is not available!", kvu::kvuStdString(), false);
  return false;
}

}  // namespace

bool jitCompileAst(FENU_Parser::NameDefinition*, bool, kvu::MessageReporter& reporter) {
  return notAvailable(reporter);
}

bool jitCompileAeg(FENU_Evaluator::EvCell*, FENU_Parser::NameDefinition*, bool, kvu::MessageReporter& reporter) {
  return notAvailable(reporter);
}

}  // namespace FENU_Interpreter
