#pragma once

// The console functions of the Command Line Library: echo control, the echo
// functions, input and the control-code query. They write through the
// current command-line program context only; elsewhere they write nothing
// and still give their results.
#include <cstdint>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/libraries/FunctionMarkers.h"
#include "hosts/cli/CommandLineCells.h"

namespace FENU_Command_Line {

using FENU_Evaluator::EvCell;

// The thread's options with the flags added, for the life of the scope.
template <uint16_t Flags>
class AddedEchoFlags {
 public:
  AddedEchoFlags() : state_(FENU_Evaluator::currentEvaluationState()) {
    FENU_Evaluator::EvaluatorOptions options = state_.topOptions();
    options.flags = static_cast<uint16_t>(options.flags | Flags);
    state_.pushOptions(options);
  }
  ~AddedEchoFlags() { state_.popOptions(); }
  AddedEchoFlags(const AddedEchoFlags&) = delete;
  AddedEchoFlags& operator=(const AddedEchoFlags&) = delete;

 private:
  FENU_Evaluator::EvaluationState& state_;
};

// echoOff(x), echoSilent(x): x evaluated with the flags added to the
// thread's evaluation options (flags only add up: nothing inside turns echo
// on again); the options are popped also when x fails.
template <uint16_t Flags>
class EchoControlExpression : public ValueResultBuiltin<1> {
 public:
  void evaluateTo(EvCell& out) override;
};

// The forms of echoOff and echoSilent applied to a function: a function
// value that runs the held function with the flags added at every call.
template <uint16_t Flags>
using EchoControlFunction = FENU_Libraries::FunctionMarkerCell<AddedEchoFlags<Flags>>;

class sopEchoOff_Exp final : public EchoControlExpression<kEchoOffFlag> {};
class sopEchoSilent_Exp final : public EchoControlExpression<kEchoOffFlag | kEchoSilentFlag> {};
class sopEchoOff_Fn final : public EchoControlFunction<kEchoOffFlag> {};
class sopEchoSilent_Fn final : public EchoControlFunction<kEchoOffFlag | kEchoSilentFlag> {};

// echo(x), echoLn(x): x, its text written (a String as it is, other values
// with their strings quoted), echoLn with a line end.
template <bool LineEnd>
class EchoValue : public ValueResultBuiltin<1> {
 public:
  void evaluateTo(EvCell& out) override;
};
class sopEcho final : public EchoValue<false> {};
class sopEchoLn final : public EchoValue<true> {};

// echoTxt(x, s) and cmdEcho(x, s), echoTxtLn(x, s): x, with s written.
template <bool LineEnd>
class EchoText : public ValueResultBuiltin<2> {
 public:
  void evaluateTo(EvCell& out) override;
};
class sopEchoTxt final : public EchoText<false> {};
class sopEchoTxtLn final : public EchoText<true> {};

// echoFn(x, fn), echoFnLn(x, fn): x, with fn(x) written; fn runs once, also
// with echo off.
template <bool LineEnd>
class EchoFunction : public ValueResultBuiltin<2> {
 public:
  void evaluateTo(EvCell& out) override;
};
class sopEchoFn final : public EchoFunction<false> {};
class sopEchoFnLn final : public EchoFunction<true> {};

// echoCtrl(x, s): x, with s written only where colour codes are allowed; s
// is not evaluated otherwise.
class sopEchoCtrl final : public ValueResultBuiltin<2> {
 public:
  void evaluateTo(EvCell& out) override;
};

// conSupportsCtrlCodes(): colour codes are allowed.
class sopConsoleSupportsControlCodes final
    : public FENU_Libraries::sopUndeterministicOf<sopConsoleSupportsControlCodes, FENU_Libraries::BoolResult> {
 public:
  static bool compute(EvCell*);
};

// cmdPrint(s): s, written.
class sopCmdPrint final : public FENU_Libraries::sopUnaryString<sopCmdPrint> {
 public:
  static void compute(EvCell* a, kvu::kvuStdString& out);
};

// input(prompt): one word read from the console after the prompt (no
// prompt inside echoSilent); the NULL string without a command-line
// session.
class sopInteractionInput final : public FENU_Libraries::sopUnaryString<sopInteractionInput> {
 public:
  static constexpr bool kRequestDependent = true;
  static void compute(EvCell* a, kvu::kvuStdString& out);
};

}  // namespace FENU_Command_Line
