#pragma once

#include "fenucore/util/IniFile.h"

namespace FENU_Evaluator {
class EvCell;
}
namespace FENU_Parser {
class NameDefinition;
}

namespace FENU_Interpreter {

class ProgramLoader;

// What a job's JIT phase works with.
struct JitRequest {
  // The program's loader: both its mutexes are held for the whole phase.
  ProgramLoader& loader;
  // Build even when an up-to-date module from an earlier run exists.
  bool rebuild = false;
  // The job's evaluation runs on the extendable stack.
  bool extendableStack = false;
  // The settings group "jit-gcc" is read from these; null: iniSettings().
  const kvu::IniFile* settings = nullptr;
};

// The JIT compiler's entries: compile the program's chosen functions from
// its syntax tree (before the graph is built), or from its evaluation graph,
// build them into a module in the private cache, load it and link the
// program to it. True when nothing needed compiling or everything was
// linked; false on failure. Every text goes to the standard error stream
// and, as an ERROR record, to the loader's reporter. With the extendable
// stack the syntax-tree JIT says so and leaves the program interpreted
// (true).
bool jitCompileAst(FENU_Parser::NameDefinition* program, const JitRequest& request);
bool jitCompileAeg(FENU_Evaluator::EvCell* programCell, FENU_Parser::NameDefinition* program,
                   const JitRequest& request);

}  // namespace FENU_Interpreter
