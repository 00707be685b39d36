// The curried function values of both stack policies.
#include "fenucore/evaluator/FunctionCellDefinitions.h"

namespace FENU_Evaluator {

#define FENU_MAKE_CURRIED_CELLS(N)                                      \
  template class EvCurriedFunctionCell<N, StackPolicy_StackSaverOff>; \
  template class EvCurriedFunctionCell<N, StackPolicy_StackSaverOn>;
FENU_ARITIES_1_16(FENU_MAKE_CURRIED_CELLS)
#undef FENU_MAKE_CURRIED_CELLS

}  // namespace FENU_Evaluator
