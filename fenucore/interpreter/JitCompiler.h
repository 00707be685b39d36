#pragma once

#include "fenucore/util/MessageReporter.h"

namespace FENU_Evaluator {
class EvCell;
}
namespace FENU_Parser {
class NameDefinition;
}

namespace FENU_Interpreter {

// The JIT compiler's entries: compile the program from its syntax tree, or
// from its evaluation graph, and link what was built. False on failure, with
// the reasons as ERROR records of reporter. This build has no JIT compiler:
// both report "JIT compiler is not available!" and answer false.
bool jitCompileAst(FENU_Parser::NameDefinition* program, bool rebuild, kvu::MessageReporter& reporter);
bool jitCompileAeg(FENU_Evaluator::EvCell* programCell, FENU_Parser::NameDefinition* program, bool rebuild,
                   kvu::MessageReporter& reporter);

}  // namespace FENU_Interpreter
