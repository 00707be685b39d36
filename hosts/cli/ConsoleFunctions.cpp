/*
 * Implements built-ins that hand back their first argument and write text as a side effect,
 * together with a colour-code query and word input. The echo cells evaluate argument 0 straight
 * into out, then build the text and send it to printUnlessEchoOff, which drops it while
 * kEchoOffFlag is set in the thread's evaluation options. Echo control works by nesting: the flags
 * hold while the scope in EchoControlExpression lives, so echo calls reached during that
 * evaluation see them.
 */
#include "hosts/cli/ConsoleFunctions.h"

#include "fenucore/util/Exception.h"
#include "hosts/cli/CommandLineService.h"

namespace FENU_Command_Line {

using FENU_Evaluator::EvaluationState;
using FENU_Libraries::TakenCell;

namespace {

// What echo writes of a value: a String as it is, anything else with the
// strings inside it quoted.
kvu::kvuStdString valueText(EvCell& value) {
  kvu::kvuStdString text;
  ogm::withStackSpace([&] { value.toText(text, !value.isString()); });
  return text;
}

void printEchoText(CommandLineProgramContext& context, kvu::kvuStdString text, bool lineEnd) {
  // The line end joins the text first, so both go out in a single print.
  if (lineEnd) text += "\n";
  printUnlessEchoOff(context, text.view());
}

// The function value applied to a copy of x as its one argument, in a
// frame of its own; its String result.
kvu::kvuStdString applyToValue(EvCell& functionArgument, EvCell& x) {
  FENU_Evaluator::EvaluationStackMark mark;
  TakenCell fn(ogm::withStackSpace([&] { return functionArgument.evaluateToNew(); }));
  EvaluationState& state = FENU_Evaluator::currentEvaluationState();
  // The order matters: the function is evaluated first, then the copy is pushed, then pushFrame(1)
  // takes that one cell as the argument. x itself is the result of the echo call and is still
  // needed afterwards, hence the copy.
  state.pushCopy(x);
  state.pushFrame(1);
  kvu::kvuStdString text;
  fn->applyAsString(text);
  state.popFrame();
  return text;
}

}  // namespace

void printUnlessEchoOff(CommandLineProgramContext& context, std::string_view text) {
  if ((currentEchoFlags() & kEchoOffFlag) == 0) context.print(text);
}

template <uint16_t Flags>
void EchoControlExpression<Flags>::evaluateTo(EvCell& out) {
  const AddedEchoFlags<Flags> scope;
  argumentInto(0, out);
}

template class EchoControlExpression<kEchoOffFlag>;
template class EchoControlExpression<kEchoOffFlag | kEchoSilentFlag>;

template <bool LineEnd>
void EchoValue<LineEnd>::evaluateTo(EvCell& out) {
  argumentInto(0, out);
  try {
    CommandLineProgramContext* context = CommandLineProgramContext::current();
    // The flag is tested here as well as in printUnlessEchoOff, so that with echo off a possibly
    // large value is not turned into text for nothing.
    if (context != nullptr && (currentEchoFlags() & kEchoOffFlag) == 0)
      printEchoText(*context, valueText(out), LineEnd);
  } catch (...) {
    // out already holds a finished value; releasing it before the rethrow leaves no result beside
    // the exception.
    out.release();
    throw;
  }
}

template <bool LineEnd>
void EchoText<LineEnd>::evaluateTo(EvCell& out) {
  // Unlike in EchoValue, the text argument is evaluated even with echo off, because the flag is
  // looked at only when printing. Without a program context it is not evaluated.
  argumentInto(0, out);
  try {
    if (CommandLineProgramContext* context = CommandLineProgramContext::current())
      printEchoText(*context, argumentText(1), LineEnd);
  } catch (...) {
    out.release();
    throw;
  }
}

template <bool LineEnd>
void EchoFunction<LineEnd>::evaluateTo(EvCell& out) {
  argumentInto(0, out);
  try {
    if (CommandLineProgramContext* context = CommandLineProgramContext::current())
      printEchoText(*context, applyToValue(subCell(1), out), LineEnd);
  } catch (...) {
    out.release();
    throw;
  }
}

template class EchoValue<false>;
template class EchoValue<true>;
template class EchoText<false>;
template class EchoText<true>;
template class EchoFunction<false>;
template class EchoFunction<true>;

void sopEchoCtrl::evaluateTo(EvCell& out) {
  argumentInto(0, out);
  try {
    if ((currentEchoFlags() & kColourCodesFlag) == 0) return;
    kvu::kvuStdString text = argumentText(1);
    if (CommandLineProgramContext* context = CommandLineProgramContext::current())
      printUnlessEchoOff(*context, text.view());
  } catch (...) {
    out.release();
    throw;
  }
}

bool sopConsoleSupportsControlCodes::compute(EvCell*) { return (currentEchoFlags() & kColourCodesFlag) != 0; }

void sopCmdPrint::compute(EvCell* a, kvu::kvuStdString& out) {
  a[0].asString(out);
  if (CommandLineProgramContext* context = CommandLineProgramContext::current())
    printUnlessEchoOff(*context, out.view());
}

void sopInteractionInput::compute(EvCell* a, kvu::kvuStdString& out) {
  kvu::kvuStdString prompt;
  a[0].asString(prompt);
  CommandLineProgramContext* context = CommandLineProgramContext::current();
  if (context == nullptr) {
    out = kvu::kvuStdString::nullString();
    return;
  }
  const uint16_t silent = kEchoOffFlag | kEchoSilentFlag;
  // Both bits must be set. Under echoOff alone the masked value is just kEchoOffFlag, so the
  // prompt stays; echoSilent adds both and empties it.
  if ((currentEchoFlags() & silent) == silent) prompt = kvu::kvuStdString();
  out = context->commandLineSession().readWord(prompt);
}

}  // namespace FENU_Command_Line
