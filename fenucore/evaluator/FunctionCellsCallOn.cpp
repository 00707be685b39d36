// The call and tail-call cells of the policy StackPolicy_StackSaverOn, and
// their factories.
#include "fenucore/evaluator/FunctionCellDefinitions.h"

namespace FENU_Evaluator {

#define FENU_MAKE_CALL_CELLS(N)                                  \
  template class EvFunctionCell<N, StackPolicy_StackSaverOn>; \
  template class EvTailCallFunctionCell<N, StackPolicy_StackSaverOn>;
FENU_ARITIES_0_16(FENU_MAKE_CALL_CELLS)
#undef FENU_MAKE_CALL_CELLS

template EvCell* newFunctionCell<StackPolicy_StackSaverOn>(const EvCell& body, uint32_t arity);
template EvCell* newTailCallFunctionCell<StackPolicy_StackSaverOn>(const EvCell& body, uint32_t arity);

}  // namespace FENU_Evaluator
