#pragma once

#include <cstdint>
#include <string_view>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/FilledValues.h"
#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/memory/StackSpace.h"

// What the Command Line Library's cells share: the echo flags of the
// evaluation options and the base of the built-ins whose result is a value
// of any type.
namespace FENU_Command_Line {

class CommandLineProgramContext;

// Flags of the evaluation options that the library reads.
inline constexpr uint16_t kEchoOffFlag = 0x40;     // the program's console output suppressed
inline constexpr uint16_t kEchoSilentFlag = 0x80;  // the prompt of input too
inline constexpr uint16_t kColourCodesFlag = 0x100;

// The flags of the top entry of the thread's options stack.
inline uint16_t currentEchoFlags() { return FENU_Evaluator::currentEvaluationState().topOptions().flags; }

// Writes the text through the program context unless echo is off.
void printUnlessEchoOff(CommandLineProgramContext& context, std::string_view text);

// A built-in of N arguments whose result is a value of any type: it
// computes into the caller's cell (evaluateTo), and its other evaluations
// go through that. Typed readings are EvCell's (evaluate to a new cell,
// read it).
template <unsigned N>
class ValueResultBuiltin : public FENU_Libraries::BuiltinOperatorCell<N, 0> {
 public:
  void evaluate() override { FENU_Evaluator::pushPoolValue(evaluateToNew()); }

  FENU_Evaluator::EvCell* evaluateToNew() override {
    auto* cell = static_cast<FENU_Evaluator::EvCell*>(FENU_Evaluator::allocateCells<1>());
    try {
      this->evaluateTo(*cell);
    } catch (...) {
      FENU_Evaluator::freeCells<1>(cell);
      throw;
    }
    return cell;
  }

 protected:
  // Argument i evaluated into out, deep expressions on a new stack block.
  void argumentInto(unsigned i, FENU_Evaluator::EvCell& out) {
    FENU_Evaluator::EvCell& argument = this->subCell(i);
    ogm::withStackSpace([&] { argument.evaluateTo(out); });
  }
  kvu::kvuStdString argumentText(unsigned i) {
    FENU_Evaluator::EvCell& argument = this->subCell(i);
    kvu::kvuStdString text;
    ogm::withStackSpace([&] { argument.asString(text); });
    return text;
  }
};

}  // namespace FENU_Command_Line
