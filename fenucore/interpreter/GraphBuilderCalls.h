#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fenucore/evaluator/EvCell.h"

namespace FENU_Interpreter {

// The evaluator option bits the graph builder reads.
inline constexpr uint16_t kOptionStackSaver = 0x4;        // every function cell saves the native stack
inline constexpr uint16_t kOptionNoTailCalls = 0x800;     // tail calls build plain function cells
inline constexpr uint16_t kOptionKeepCellOrigins = 0x1000;  // record each built cell's definition and type

// A pool cell the builder owns: released and freed unless taken first.
struct ReleaseCell {
  void operator()(FENU_Evaluator::EvCell* cell) const noexcept { FENU_Evaluator::EvCell::releaseAndFree(cell); }
};
using OwnedCell = std::unique_ptr<FENU_Evaluator::EvCell, ReleaseCell>;

// The largest number of arguments of a call, an application, a partial
// application or a transaction that the function cells have classes for.
inline constexpr uint32_t kMaxBuiltArity = 16;

// Throws kvu::Exception "Graph builder: " + what + " of <arity> arguments;
// at most 16 are supported!" when arity exceeds kMaxBuiltArity.
void checkBuiltArity(uint32_t arity, const char* what);

// How a named function is called.
enum class CallCellKind {
  Plain,     // EvFunctionCell
  TailCall,  // EvTailCallFunctionCell; a plain cell when tail calls are off
  Dynamic,   // EvDynamicFunctionCell: the function is a value (a parameter, a named expression)
};

// A call cell of arity over body (its two words are borrowed, as the call
// cells hold the definition's cell), with the stack policy that options
// select. The argument sub-cells are empty.
FENU_Evaluator::EvCell* newCallCell(CallCellKind kind, const FENU_Evaluator::EvCell& body, uint32_t arity,
                                    uint16_t options);
// An application of a function value to arity arguments: every sub-cell
// empty, the function value last.
FENU_Evaluator::EvCell* newApplicationCell(uint32_t arity, uint16_t options);
// A partial application of placeCount places: every sub-cell empty.
FENU_Evaluator::EvCell* newPartialApplicationShell(uint32_t placeCount, uint16_t options);

// Puts the built sub-cells of a partial application in place. On entry
// subCells[0 .. n-2] hold the supplied arguments in place order and
// subCells[n-1] the function; supplied[j] tells whether place j holds an
// argument. On return subCells[placeCount] holds the function, each
// supplied place its argument and each hole an EvMissingArgumentCell with
// its number among the holes, counted from 1 at the left.
void placePartialApplicationArguments(FENU_Evaluator::EvCell* subCells, const std::vector<bool>& supplied,
                                      uint32_t subExpressionCount);

}  // namespace FENU_Interpreter
