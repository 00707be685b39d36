#pragma once

// The Command Line Library's functions of the program run: its arguments,
// its exit code, shell commands and the status of the last one. Outside a
// command-line program context there are no arguments and no shell.
#include "fenucore/evaluator/EvCell.h"
#include "fenucore/libraries/BuiltinCells.h"
#include "hosts/cli/CommandLineCells.h"

namespace FENU_Command_Line {

using FENU_Evaluator::EvCell;

// $n: argument n of the run (0 the program file or inline source); the
// NULL string outside 0 .. count - 1.
class sopCommandLineArg final : public FENU_Libraries::sopUnaryString<sopCommandLineArg> {
 public:
  static constexpr bool kRequestDependent = true;
  static void compute(EvCell* a, kvu::kvuStdString& out);
};

// cmdLineArgs(): every argument, argument 0 included.
class sopCommandLineArgs final : public FENU_Libraries::sopUndeterministic {
 public:
  void evaluate() override;
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;
};

// cmdLineArgsCount(): the number of arguments, argument 0 included.
class sopCommandLineArgsCount final
    : public FENU_Libraries::sopUndeterministicOf<sopCommandLineArgsCount, FENU_Libraries::IntResult> {
 public:
  static int64_t compute(EvCell*);
};

// cmdSetExitCode(x, code): x; the low 32 bits of code become the run's exit
// code (the last call wins).
class sopCmdSetExitCode final : public ValueResultBuiltin<2> {
 public:
  void evaluateTo(EvCell& out) override;
};

// cmdShellExecute(command): the command run through /bin/sh -c, all its
// output shown; cmdExecute(command): the command's program run directly
// (through the shell when it is not on PATH), only its last line shown.
// Both give all the output the command wrote to its standard output and
// error; nothing is shown with echo off. Without a command-line session:
// the error "Shell not available!" and the NULL string.
class sopCmdShellExecute final : public FENU_Libraries::sopUnaryString<sopCmdShellExecute> {
 public:
  static constexpr bool kRequestDependent = true;
  static void compute(EvCell* a, kvu::kvuStdString& out);
};
class sopCmdExecute final : public FENU_Libraries::sopUnaryString<sopCmdExecute> {
 public:
  static constexpr bool kRequestDependent = true;
  static void compute(EvCell* a, kvu::kvuStdString& out);
};

// cmdLastError(): the status of the last command or child run as an
// unsigned 32-bit number; without a command-line session the error "Shell
// not available!" and 9800.
class sopCmdLastShellError final
    : public FENU_Libraries::sopUndeterministicOf<sopCmdLastShellError, FENU_Libraries::IntResult> {
 public:
  static int64_t compute(EvCell*);
};

}  // namespace FENU_Command_Line
