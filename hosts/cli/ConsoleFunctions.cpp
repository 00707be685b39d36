#include "hosts/cli/ConsoleFunctions.h"

#include "fenucore/util/Exception.h"
#include "hosts/cli/CommandLineService.h"

namespace FENU_Command_Line {

using FENU_Evaluator::EvaluationState;
using FENU_Libraries::TakenCell;

namespace {

// The thread's options with the flags added, for the life of the scope.
class AddedEchoFlags {
 public:
  explicit AddedEchoFlags(uint16_t flags) : state_(FENU_Evaluator::currentEvaluationState()) {
    FENU_Evaluator::EvaluatorOptions options = state_.topOptions();
    options.flags = static_cast<uint16_t>(options.flags | flags);
    state_.pushOptions(options);
  }
  ~AddedEchoFlags() { state_.popOptions(); }
  AddedEchoFlags(const AddedEchoFlags&) = delete;
  AddedEchoFlags& operator=(const AddedEchoFlags&) = delete;

 private:
  EvaluationState& state_;
};

// What echo writes of a value: a String as it is, anything else with the
// strings inside it quoted.
kvu::kvuStdString valueText(EvCell& value) {
  kvu::kvuStdString text;
  ogm::withStackSpace([&] { value.toText(text, !value.isString()); });
  return text;
}

void printEchoText(CommandLineProgramContext& context, kvu::kvuStdString text, bool lineEnd) {
  if (lineEnd) text += "\n";
  printUnlessEchoOff(context, text.view());
}

// The function value applied to a copy of x as its one argument, in a
// frame of its own; its String result.
kvu::kvuStdString applyToValue(EvCell& functionArgument, EvCell& x) {
  FENU_Evaluator::EvaluationStackMark mark;
  TakenCell fn(ogm::withStackSpace([&] { return functionArgument.evaluateToNew(); }));
  EvaluationState& state = FENU_Evaluator::currentEvaluationState();
  state.pushCopy(x);
  state.pushFrame(1);
  kvu::kvuStdString text;
  fn->applyAsString(text);
  state.popFrame();
  return text;
}

// A function value asked for an Int, Float, Bool, DateTime or String.
[[noreturn]] void refuseTypedReading(int subCode) {
  throw kvu::Exception("Typed function reference evaluation!", kvu::Exception::codeSuffix(9, subCode), 9, subCode);
}

}  // namespace

void printUnlessEchoOff(CommandLineProgramContext& context, std::string_view text) {
  if ((currentEchoFlags() & kEchoOffFlag) == 0) context.print(text);
}

template <uint16_t Flags>
void EchoControlExpression<Flags>::evaluateTo(EvCell& out) {
  AddedEchoFlags scope(Flags);
  argumentInto(0, out);
}

template <uint16_t Flags>
void EchoControlFunction<Flags>::evaluateTo(EvCell& out) {
  TakenCell value(newInstance());
  argumentInto(0, static_cast<EchoControlFunction&>(*value).subCell(0));
  EvCell::moveTo(value.take(), out);
}

template <uint16_t Flags>
EvCell* EchoControlFunction<Flags>::applyToNew() {
  // The held cell may be an expression whose value is the function.
  TakenCell fn(ogm::withStackSpace([&] { return subCell(0).evaluateToNew(); }));
  AddedEchoFlags scope(Flags);
  return fn->applyToNew();
}

template <uint16_t Flags>
void EchoControlFunction<Flags>::applyTo(EvCell& out) {
  EvCell::moveTo(applyToNew(), out);
}

template <uint16_t Flags>
void EchoControlFunction<Flags>::apply() {
  EvCell* result = applyToNew();
  try {
    FENU_Evaluator::currentEvaluationState().pushMoved(*result);
  } catch (...) {
    EvCell::releaseAndFree(result);
    throw;
  }
  FENU_Evaluator::freeCells<1>(result);
}

template <uint16_t Flags>
int64_t EchoControlFunction<Flags>::asInt() {
  refuseTypedReading(21);
}
template <uint16_t Flags>
double EchoControlFunction<Flags>::asFloat() {
  refuseTypedReading(22);
}
template <uint16_t Flags>
bool EchoControlFunction<Flags>::asBool() {
  refuseTypedReading(23);
}
template <uint16_t Flags>
kvu::DateTime EchoControlFunction<Flags>::asDateTime() {
  refuseTypedReading(24);
}
template <uint16_t Flags>
void EchoControlFunction<Flags>::asString(kvu::kvuStdString&) {
  refuseTypedReading(25);
}

template class EchoControlExpression<kEchoOffFlag>;
template class EchoControlExpression<kEchoOffFlag | kEchoSilentFlag>;
template class EchoControlFunction<kEchoOffFlag>;
template class EchoControlFunction<kEchoOffFlag | kEchoSilentFlag>;

template <bool LineEnd>
void EchoValue<LineEnd>::evaluateTo(EvCell& out) {
  argumentInto(0, out);
  try {
    CommandLineProgramContext* context = CommandLineProgramContext::current();
    if (context != nullptr && (currentEchoFlags() & kEchoOffFlag) == 0)
      printEchoText(*context, valueText(out), LineEnd);
  } catch (...) {
    out.release();
    throw;
  }
}

template <bool LineEnd>
void EchoText<LineEnd>::evaluateTo(EvCell& out) {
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
  if ((currentEchoFlags() & silent) == silent) prompt = kvu::kvuStdString();
  out = context->commandLineSession().readWord(prompt);
}

}  // namespace FENU_Command_Line
