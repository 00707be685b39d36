// The dynamic call and partial-application cells of the policy
// StackPolicy_StackSaverOff, and their factories.
#include "fenucore/evaluator/FunctionCellDefinitions.h"

namespace FENU_Evaluator {

#define FENU_MAKE_DYNAMIC_CELL(N) template class EvDynamicFunctionCell<N, StackPolicy_StackSaverOff>;
#define FENU_MAKE_PARTIAL_APPLICATION_CELL(N) template class EvPartialApplicationCell<N, StackPolicy_StackSaverOff>;
// Arity 0 is made for dynamic calls only: EvPartialApplicationCell asserts N >= 1, so its macro
// would not compile over this list.
FENU_ARITIES_0_16(FENU_MAKE_DYNAMIC_CELL)
FENU_ARITIES_1_16(FENU_MAKE_PARTIAL_APPLICATION_CELL)
#undef FENU_MAKE_DYNAMIC_CELL
#undef FENU_MAKE_PARTIAL_APPLICATION_CELL

template EvCell* newDynamicFunctionCell<StackPolicy_StackSaverOff>(const EvCell& body, uint32_t arity);
// Other units see the factories as extern templates, so their calls need these definitions to link
// against.
template EvCell* newEmptyDynamicFunctionCell<StackPolicy_StackSaverOff>(uint32_t arity);
template EvCell* newPartialApplicationCell<StackPolicy_StackSaverOff>(uint32_t arity);

}  // namespace FENU_Evaluator
