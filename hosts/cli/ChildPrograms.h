#pragma once

// The Command Line Library's child runs: another program run inside this
// clfenu process on the calling thread, with a copy of clfenu's options and
// its own program and arguments. The result is the text of the child's
// result, or its messages when it failed; cmdLastError then gives 0 or 1.
// What the child writes goes to the caller's output (or to a file with
// cmdFenuX). Only the command-line service runs them.
#include "fenucore/evaluator/EvCell.h"
#include "fenucore/libraries/BuiltinCells.h"

namespace FENU_Command_Line {

using FENU_Evaluator::EvCell;

// cmdFenu(file, args): the program file with the arguments.
class sopCmdRunFenu final : public FENU_Libraries::sopBinaryString<sopCmdRunFenu> {
 public:
  static constexpr bool kRequestDependent = true;
  static void compute(EvCell* a, kvu::kvuStdString& out);
};

// cmdFenuSrc(source, args): the program text with the arguments.
class sopCmdRunFenuSrc final : public FENU_Libraries::sopBinaryString<sopCmdRunFenuSrc> {
 public:
  static constexpr bool kRequestDependent = true;
  static void compute(EvCell* a, kvu::kvuStdString& out);
};

// cmdFenuX(file, options): the program file with the record's
// `cmdLineArgs` (none when missing) and its output in `coutFile` ("*null*"
// discards it; empty or missing: the caller's output), written without
// colour codes.
class sopCmdRunFenu_WithOptions final : public FENU_Libraries::sopBinaryString<sopCmdRunFenu_WithOptions> {
 public:
  static constexpr bool kRequestDependent = true;
  static void compute(EvCell* a, kvu::kvuStdString& out);
};

}  // namespace FENU_Command_Line
