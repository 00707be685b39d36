/*
 * Turns a job's options into the bit mask of phases to run and supplies the text helpers used
 * around those phases: the joined output of a tool run, path handling for the loader and the
 * wording of exception reports. Nothing here keeps state; each function works from its arguments
 * alone.
 */
#include "fenucore/interpreter/InterpreterJobPhases.h"

#include <exception>

namespace FENU_Interpreter {

uint32_t phaseMaskOf(const InterpreterJobOptions& o) {
  uint32_t jit = kPhaseReadSource;
  if (o.jit && o.jitAst) jit |= kPhaseAstJit;
  if (o.jit && o.jitAeg) jit |= kPhaseAegJit;
  uint32_t tools = 0;
  // These two dumps do not ask for the graph build, while the graph dumps, documentation and
  // checks below each add it themselves.
  if (o.parserSource) tools |= kPhaseParserSource;
  if (o.parserAst) tools |= kPhaseAstDump;
  if (!o.docFormat.empty()) tools |= kPhaseDocumentation | kPhaseBuildProgram;
  if (o.builderAeg) tools |= kPhaseAegTree | kPhaseBuildProgram;
  if (o.builderSource) tools |= kPhaseAegSource | kPhaseBuildProgram;
  if (o.check || o.checkDir) tools |= kPhaseBuildProgram;
  // Any tool bit ends the choice here, so evaluate, finish and detach stay out even when
  // keepResult is set. Documentation with the graph JIT gives 0x2000 | 0x10 | 0x1 | 0x20 |
  // 0x100000 = 0x102031.
  if (tools != 0) return tools | jit | kPhaseOutput;
  uint32_t mask = jit | kPhaseBuildProgram | kPhaseEvaluate | kPhaseOutput | kPhaseFinish;
  if (o.keepResult) mask |= kPhaseDetachResult;
  return mask;
}

kvu::kvuStdString toolOutputText(uint32_t phaseMask, const ToolTexts& texts) {
  struct Block {
    uint32_t phase;
    const char* header;
    const kvu::kvuStdString& text;
    const char* ending;
  };
  // The order of this table is the order of the output, not that of the phase bits: graph source
  // (0x800) is printed before the graph tree (0x400).
  const Block blocks[] = {
      {kPhaseParserSource, "Parser generated source:\n", texts.parserSource, "\n\n"},
      {kPhaseAstDump, "Abstract syntax tree (AST):\n", texts.ast, "\n"},
      {kPhaseDocumentation, "", texts.documentation, "\n\n"},
      {kPhaseAegSource, "Evaluation graph generated source:\n", texts.graphSource, "\n"},
      {kPhaseAegTree, "Abstract evaluation graph (AEG):\n", texts.graphTree, "\n"},
      {kPhaseGraphDataType, "Evaluation graph data type:\n", texts.graphDataType, "\n"},
  };
  kvu::kvuStdString out;
  for (const Block& block : blocks) {
    if ((phaseMask & block.phase) == 0 || block.text.empty()) continue;
    if (!out.empty()) out += "\n\n";
    out += block.header;
    out += block.text;
    out += block.ending;
  }
  return out;
}

std::string programPathOf(const std::string& argument) {
  std::string path = argument;
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

bool isLibrarySourcePath(const std::string& path) {
  // Only '/' separates directories here, so a path with '\' must go through programPathOf first.
  // "a.flib/main" gives false, because the dot lies in the directory part.
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot != std::string::npos && name.compare(dot + 1, std::string::npos, "flib") == 0;
}

kvu::kvuStdString libraryToolProgram(const std::string& path) {
  return kvu::kvuStdString("1 where { lib = library '") + kvu::kvuStdString(std::string_view(path)).encodeLiteral() +
         "';}";
}

kvu::kvuStdString exceptionText(const std::exception& e) {
  return kvu::kvuStdString("Interpreter job processing exception (#112)! ") + e.what();
}

kvu::kvuStdString exceptionText(const char* text) {
  return kvu::kvuStdString("Interpreter job processing exception (#113)! ") + text;
}

kvu::kvuStdString unknownExceptionText() { return "Unknown interpreter job processing exception (#114)!"; }

}  // namespace FENU_Interpreter
