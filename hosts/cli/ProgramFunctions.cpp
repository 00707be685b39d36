/*
 * Gives a running program its command-line arguments, its exit code, and shell commands with their
 * status. The functions look up the current program context when called and keep no state here.
 * Without a context the argument functions fall back to an empty list, a count of 0 or the NULL
 * string, while the shell functions report an error. A command gets the session's status to fill
 * in, and a later status query reads it there.
 */
#include "hosts/cli/ProgramFunctions.h"

#include <string>
#include <vector>

#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/ProgramContextInterface.h"
#include "hosts/cli/CommandLineService.h"
#include "hosts/cli/ShellExecution.h"

namespace FENU_Command_Line {

namespace {

const char* const kShellNotAvailable = "Shell not available!";

void reportShellNotAvailable() {
  if (kvu::MessageReporter* reporter = FENU_Evaluator::currentMessageReporter())
    reporter->reportError(kShellNotAvailable);
}

int32_t* commandStatus(CommandLineProgramContext* context) {
  return context != nullptr ? context->commandLineSession().lastCommandStatus() : nullptr;
}

EvCell* newArgumentList() {
  std::vector<EvCell*> elements;
  if (const CommandLineProgramContext* context = CommandLineProgramContext::current()) {
    // Reserving first keeps push_back from allocating, so it cannot throw between the making of a
    // cell and its entry in elements, where the handler below finds it.
    elements.reserve(context->arguments().size());
    try {
      for (const kvu::kvuStdString& argument : context->arguments())
        elements.push_back(
            new (FENU_Evaluator::allocateCells<1>()) FENU_Evaluator::EvStringCell(kvu::kvuStdString(argument)));
    } catch (...) {
      for (EvCell* element : elements) EvCell::releaseAndFree(element);
      throw;
    }
  }
  return FENU_Evaluator::newListLiteralCell(elements, true);
}

void executeShellCommand(EvCell* a, kvu::kvuStdString& out, ShellOptions options) {
  kvu::kvuStdString command;
  a[0].asString(command);
  CommandLineProgramContext* context = CommandLineProgramContext::current();
  int32_t* status = commandStatus(context);
  if (status == nullptr) {
    reportShellNotAvailable();
    out = kvu::kvuStdString::nullString();
    return;
  }
  ShellEcho echo;
  // With echo off the function stays empty. A status that is not null implies a context, so the
  // capture needs no test of its own.
  if ((currentEchoFlags() & kEchoOffFlag) == 0) echo = [context](std::string_view text) { context->print(text); };
  std::string output;
  runShellCommand(status, std::string(command.view()), options, output, echo);
  out = kvu::kvuStdString(output);
}

}  // namespace

void sopCommandLineArg::compute(EvCell* a, kvu::kvuStdString& out) {
  const int64_t n = a[0].asInt();
  const CommandLineProgramContext* context = CommandLineProgramContext::current();
  // The sign test comes before the cast, which would turn -1 into a huge index. With 2 arguments,
  // n = 1 is the last that finds one.
  if (context != nullptr && n >= 0 && static_cast<uint64_t>(n) < context->arguments().size())
    out = context->arguments()[static_cast<std::size_t>(n)];
  else
    out = kvu::kvuStdString::nullString();
}

void sopCommandLineArgs::evaluateTo(EvCell& out) { EvCell::moveTo(newArgumentList(), out); }
EvCell* sopCommandLineArgs::evaluateToNew() { return newArgumentList(); }
void sopCommandLineArgs::evaluate() {
  EvCell* list = newArgumentList();
  try {
    FENU_Evaluator::currentEvaluationState().pushMoved(*list);
  } catch (...) {
    EvCell::releaseAndFree(list);
    throw;
  }
  // The push has moved the value out, so just the cell's memory goes back; the handler above has
  // to release the value too.
  FENU_Evaluator::freeCells<1>(list);
}

int64_t sopCommandLineArgsCount::compute(EvCell*) {
  const CommandLineProgramContext* context = CommandLineProgramContext::current();
  return context != nullptr ? static_cast<int64_t>(context->arguments().size()) : 0;
}

void sopCmdSetExitCode::evaluateTo(EvCell& out) {
  // From here on out holds a value, so the handler must release it if evaluating the code throws.
  argumentInto(0, out);
  try {
    EvCell& code = subCell(1);
    const int64_t value = ogm::withStackSpace([&] { return code.asInt(); });
    if (FENU_Evaluator::ProgramContextInterface* context = FENU_Evaluator::currentProgramContext()) {
      // Keeps the low 32 bits: 4294967297 becomes 1, and -1 stays -1.
      context->exitCode = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
      context->exitCodeSet = true;
    }
  } catch (...) {
    out.release();
    throw;
  }
}

void sopCmdShellExecute::compute(EvCell* a, kvu::kvuStdString& out) {
  executeShellCommand(a, out, ShellOptions{true, true});
}

void sopCmdExecute::compute(EvCell* a, kvu::kvuStdString& out) {
  executeShellCommand(a, out, ShellOptions{false, false});
}

int64_t sopCmdLastShellError::compute(EvCell*) {
  const int32_t* status = commandStatus(CommandLineProgramContext::current());
  if (status == nullptr) {
    reportShellNotAvailable();
    return 9800;
  }
  // Going through uint32_t prevents sign extension: a status of -1 reads 4294967295.
  return static_cast<int64_t>(static_cast<uint32_t>(*status));
}

}  // namespace FENU_Command_Line
