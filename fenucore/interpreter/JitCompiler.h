#pragma once

#include <set>

#include "fenucore/parser/CellOrigins.h"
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

// The cell origins a graph build enters: a job that compiles its graph
// makes one before its build and keeps it, on its thread and under both
// loader mutexes, to the end of its graph JIT phase, which rewrites only
// those cells (cells of earlier builds may be shared with other programs'
// graphs, and a graph from the build cache has none). Records nest.
class JitGraphBuildRecord {
 public:
  explicit JitGraphBuildRecord(ProgramLoader& loader);
  ~JitGraphBuildRecord();
  JitGraphBuildRecord(const JitGraphBuildRecord&) = delete;
  JitGraphBuildRecord& operator=(const JitGraphBuildRecord&) = delete;

  // The origins entered since the record was made.
  std::set<FENU_Evaluator::CellIdentity> made() const;
  // The innermost record of the calling thread; null when there is none.
  static const JitGraphBuildRecord* current() noexcept;

 private:
  ProgramLoader& loader_;
  std::set<FENU_Evaluator::CellIdentity> before_;
  const JitGraphBuildRecord* previous_;
};

// The JIT compiler's entries: compile the program's chosen functions from
// its syntax tree (before the graph is built), or from its evaluation graph,
// build them into a module in the private cache, load it and link the
// program to it. True when nothing needed compiling or everything was
// linked; false on failure. The graph entry compiles only a graph whose
// build the calling thread's current JitGraphBuildRecord saw. Every text goes to the standard error stream
// and, as an ERROR record, to the loader's reporter. With the extendable
// stack the syntax-tree JIT says so and leaves the program interpreted
// (true).
bool jitCompileAst(FENU_Parser::NameDefinition* program, const JitRequest& request);
bool jitCompileAeg(FENU_Evaluator::EvCell* programCell, FENU_Parser::NameDefinition* program,
                   const JitRequest& request);

}  // namespace FENU_Interpreter
