#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "fenucore/interpreter/InterpreterJobOptions.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Interpreter {

// The phases of an interpreter job, one bit each, run in increasing order.
enum InterpreterJobPhase : uint32_t {
  kPhaseReadSource = 0x1,
  kPhaseAstJit = 0x2,
  kPhaseBuildProgram = 0x10,
  kPhaseAegJit = 0x20,
  kPhaseParserSource = 0x100,
  kPhaseAstDump = 0x200,
  kPhaseAegTree = 0x400,
  kPhaseAegSource = 0x800,
  kPhaseGraphDataType = 0x1000,
  kPhaseDocumentation = 0x2000,
  kPhaseEvaluate = 0x10000,
  kPhaseOutput = 0x100000,
  kPhaseOutput2 = 0x200000,
  kPhaseCustom = 0x400000,
  kPhaseDetachResult = 0x800000,
  kPhaseFinish = 0x1000000,
};

// The phases the options ask for: with any dump, documentation or check the
// source is read, the tools run and their texts are the output, nothing is
// evaluated; otherwise read, build, evaluate, output and finish (and keep
// the result when asked).
uint32_t phaseMaskOf(const InterpreterJobOptions& options);

// The texts of the tool phases, each empty until its phase ran.
struct ToolTexts {
  kvu::kvuStdString parserSource, ast, graphSource, graphTree, graphDataType, documentation;
};

// The output of a tool run: every requested text that is not empty, with its
// header, in a fixed order, the blocks separated by "\n\n".
kvu::kvuStdString toolOutputText(uint32_t phaseMask, const ToolTexts& texts);

// A program file path as the loader takes it: '\' turned into '/'.
std::string programPathOf(const std::string& argument);
// True when the file name (after the last '/') ends in ".flib".
bool isLibrarySourcePath(const std::string& path);
// The program through which the tools read a library source file: it
// imports the file under the name lib. The path is written as a literal, so
// no character of it ends the literal or adds to the program.
kvu::kvuStdString libraryToolProgram(const std::string& path);

// The texts the job reports for what a phase threw.
kvu::kvuStdString exceptionText(const std::exception& e);  // "#112"
kvu::kvuStdString exceptionText(const char* text);         // "#113"
kvu::kvuStdString unknownExceptionText();                  // "#114"

}  // namespace FENU_Interpreter
