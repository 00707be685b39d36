#pragma once

#include <cstdint>

#include "fenucore/evaluator/StackPolicy.h"

namespace FENU_Evaluator {

// The only way the graph builder makes call and partial-application cells:
// the cell of the given arity and stack policy P (StackPolicy_StackSaverOn
// or StackPolicy_StackSaverOff), built in a cell of the calling thread's
// pool 1, which the caller owns; null, with nothing taken from any pool,
// when the arity is out of range (above 16; for partial applications also
// 0). Sub-cells that are not given are empty, for the builder to fill by
// raw copies. A failing pool passes its exception on.

// EvFunctionCell<arity,P>; sub-cell N borrows the body's two words.
template <class P>
EvCell* newFunctionCell(const EvCell& body, uint32_t arity);
// EvTailCallFunctionCell<arity,P>, filled as by newFunctionCell.
template <class P>
EvCell* newTailCallFunctionCell(const EvCell& body, uint32_t arity);
// EvDynamicFunctionCell<arity,P>; what the body held moves into the cell,
// and the caller must not release its body cell.
template <class P>
EvCell* newDynamicFunctionCell(const EvCell& body, uint32_t arity);
// EvDynamicFunctionCell<arity,P> with every sub-cell empty, body included.
template <class P>
EvCell* newEmptyDynamicFunctionCell(uint32_t arity);
// EvPartialApplicationCell<arity,P> with every sub-cell empty; arity 1 to 16.
template <class P>
EvCell* newPartialApplicationCell(uint32_t arity);

#define FENU_EXTERN_FACTORIES(P)                                                    \
  extern template EvCell* newFunctionCell<P>(const EvCell& body, uint32_t arity);         \
  extern template EvCell* newTailCallFunctionCell<P>(const EvCell& body, uint32_t arity); \
  extern template EvCell* newDynamicFunctionCell<P>(const EvCell& body, uint32_t arity);  \
  extern template EvCell* newEmptyDynamicFunctionCell<P>(uint32_t arity);                 \
  extern template EvCell* newPartialApplicationCell<P>(uint32_t arity);
FENU_EXTERN_FACTORIES(StackPolicy_StackSaverOff)
FENU_EXTERN_FACTORIES(StackPolicy_StackSaverOn)
#undef FENU_EXTERN_FACTORIES

}  // namespace FENU_Evaluator
