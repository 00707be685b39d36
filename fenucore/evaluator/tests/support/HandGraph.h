#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <new>
#include <vector>

#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/FunctionCellFactories.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/tests/support/RecordingCells.h"
#include "fenucore/libraries/core/Conditionals.h"
#include "fenucore/libraries/core/Operators.h"

namespace fenu_test {

// Builds evaluation graphs by hand as the graph builder will, of the Core
// library's operators and conditional: a self proxy
// per definition, handed out before the definition's body exists; the body
// moved into the proxy's storage once built; call cells from the factories
// with their sub-cells filled by moves. Every node is a pool cell owned by
// the node that it was moved into; the graph owns the definitions and the
// roots and gives them up when it ends.
class HandGraph {
 public:
  HandGraph() = default;
  HandGraph(const HandGraph&) = delete;
  HandGraph& operator=(const HandGraph&) = delete;
  ~HandGraph() {
    for (FENU_Evaluator::EvCell* cell : roots_) FENU_Evaluator::EvCell::releaseAndFree(cell);
    for (FENU_Evaluator::EvCell* cell : definitions_) FENU_Evaluator::EvCell::releaseAndFree(cell);
  }

  // A new definition: its proxy, the address that calls refer to.
  FENU_Evaluator::EvCell* definition() {
    definitions_.push_back(FENU_Evaluator::newUpdatableSelfProxyCell());
    return definitions_.back();
  }
  // The built body moves into the definition's storage.
  static void define(FENU_Evaluator::EvCell* definition, FENU_Evaluator::EvCell* body) {
    FENU_Evaluator::EvCell::moveTo(body, *definition);
  }
  // A cell the graph keeps (an expression evaluated by the test).
  FENU_Evaluator::EvCell* root(FENU_Evaluator::EvCell* cell) {
    roots_.push_back(cell);
    return cell;
  }

  template <class P>
  static FENU_Evaluator::EvCell* call(FENU_Evaluator::EvCell* definition,
                                      std::initializer_list<FENU_Evaluator::EvCell*> arguments) {
    return fill(FENU_Evaluator::newFunctionCell<P>(*definition, size(arguments)), arguments);
  }
  template <class P>
  static FENU_Evaluator::EvCell* tailCall(FENU_Evaluator::EvCell* definition,
                                          std::initializer_list<FENU_Evaluator::EvCell*> arguments) {
    return fill(FENU_Evaluator::newTailCallFunctionCell<P>(*definition, size(arguments)), arguments);
  }
  // function: a pool cell whose expression yields the function value; the
  // call cell takes it over.
  template <class P>
  static FENU_Evaluator::EvCell* dynamicCall(FENU_Evaluator::EvCell* function,
                                             std::initializer_list<FENU_Evaluator::EvCell*> arguments) {
    FENU_Evaluator::EvCell* cell = FENU_Evaluator::newDynamicFunctionCell<P>(*function, size(arguments));
    FENU_Evaluator::freeCells<1>(function);
    return fill(cell, arguments);
  }

  // A partial application of the function value that function (a pool
  // cell, taken over) yields: arguments holds one cell per position, a
  // supplied argument or a missing(k) placeholder.
  template <class P>
  static FENU_Evaluator::EvCell* partialApplication(FENU_Evaluator::EvCell* function,
                                                    std::initializer_list<FENU_Evaluator::EvCell*> arguments) {
    FENU_Evaluator::EvCell* cell = FENU_Evaluator::newPartialApplicationCell<P>(size(arguments));
    FENU_Evaluator::EvCell::moveTo(function, cell->payloadPointer<FENU_Evaluator::EvCell>()[arguments.size()]);
    return fill(cell, arguments);
  }

  static FENU_Evaluator::EvCell* argument(int16_t index) { return FENU_Evaluator::newArgumentCell(index); }
  // The k-th position that a partial application leaves open.
  static FENU_Evaluator::EvCell* missing(int32_t k) { return FENU_Evaluator::newMissingArgumentCell(k); }
  static FENU_Evaluator::EvCell* functionReference(FENU_Evaluator::EvCell* definition) {
    return FENU_Evaluator::newFunctionReferenceCell(definition);
  }
  static FENU_Evaluator::EvCell* integer(int64_t value) {
    return new (FENU_Evaluator::allocateCells<1>()) FENU_Evaluator::EvIntegerCell(value);
  }
  static FENU_Evaluator::EvCell* string(const char* text) {
    return new (FENU_Evaluator::allocateCells<1>()) FENU_Evaluator::EvStringCell(std::string_view(text));
  }
  static FENU_Evaluator::EvCell* add(FENU_Evaluator::EvCell* a, FENU_Evaluator::EvCell* b) {
    return fill(new (FENU_Evaluator::allocateCells<1>()) FENU_Libraries::sopIntAdd(), {a, b});
  }
  static FENU_Evaluator::EvCell* sub(FENU_Evaluator::EvCell* a, FENU_Evaluator::EvCell* b) {
    return fill(new (FENU_Evaluator::allocateCells<1>()) FENU_Libraries::sopIntSub(), {a, b});
  }
  static FENU_Evaluator::EvCell* lessThan(FENU_Evaluator::EvCell* a, FENU_Evaluator::EvCell* b) {
    return fill(new (FENU_Evaluator::allocateCells<1>()) FENU_Libraries::sopIntLT(), {a, b});
  }
  static FENU_Evaluator::EvCell* conditional(FENU_Evaluator::EvCell* condition, FENU_Evaluator::EvCell* then,
                                             FENU_Evaluator::EvCell* otherwise) {
    return fill(new (FENU_Evaluator::allocateCells<1>()) FENU_Libraries::sopSystemIF(), {condition, then, otherwise});
  }
  // value, its evaluations' native frames noted (threadFrameSpread).
  static FENU_Evaluator::EvCell* frameNoted(FENU_Evaluator::EvCell* value) {
    return fill(new (FENU_Evaluator::allocateCells<1>()) FrameNoteCell(), {value});
  }
  static FENU_Evaluator::EvCell* recording(uint64_t id, FENU_Evaluator::EvCell* value) {
    return fill(new (FENU_Evaluator::allocateCells<1>()) RecordingCell(id), {value});
  }

  // fib(n) = if n < 2 then n else fib(n - 1) + fib(n - 2)
  template <class P>
  FENU_Evaluator::EvCell* fib() {
    FENU_Evaluator::EvCell* fib = definition();
    define(fib, conditional(lessThan(argument(1), integer(2)), argument(1),
                            add(call<P>(fib, {sub(argument(1), integer(1))}),
                                call<P>(fib, {sub(argument(1), integer(2))}))));
    return fib;
  }
  // loop(n, acc) = if n < 1 then acc else loop(n - 1, acc + n), a tail call;
  // the condition's frames are noted.
  template <class P>
  FENU_Evaluator::EvCell* loop() {
    FENU_Evaluator::EvCell* loop = definition();
    define(loop, conditional(frameNoted(lessThan(argument(1), integer(1))), argument(2),
                             tailCall<P>(loop, {sub(argument(1), integer(1)), add(argument(2), argument(1))})));
    return loop;
  }
  // sum(n) = if n < 1 then 0 else n + sum(n - 1)
  template <class P>
  FENU_Evaluator::EvCell* sum() {
    FENU_Evaluator::EvCell* sum = definition();
    define(sum, conditional(lessThan(argument(1), integer(1)), integer(0),
                            add(argument(1), call<P>(sum, {sub(argument(1), integer(1))}))));
    return sum;
  }

 private:
  static uint32_t size(std::initializer_list<FENU_Evaluator::EvCell*> cells) {
    return static_cast<uint32_t>(cells.size());
  }
  // Sub-cell i of the closure cell becomes the i-th given pool cell (moved).
  static FENU_Evaluator::EvCell* fill(FENU_Evaluator::EvCell* closure,
                                      std::initializer_list<FENU_Evaluator::EvCell*> cells) {
    FENU_Evaluator::EvCell* block = closure->payloadPointer<FENU_Evaluator::EvCell>();
    unsigned i = 0;
    for (FENU_Evaluator::EvCell* cell : cells) FENU_Evaluator::EvCell::moveTo(cell, block[i++]);
    return closure;
  }

  std::vector<FENU_Evaluator::EvCell*> definitions_;
  std::vector<FENU_Evaluator::EvCell*> roots_;
};

}  // namespace fenu_test
