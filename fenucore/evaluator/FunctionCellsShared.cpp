// What the two stack policies of the function cells share: the closure
// instances beneath them, the per-arity code of their life cycle and the
// dynamic call.
#include "fenucore/evaluator/FunctionCellDefinitions.h"

namespace FENU_Evaluator {

#define FENU_MAKE_CLOSURE_CELL(K, E) template class EvClosureCell<K, E>;
FENU_CLOSURE_CELLS_0(FENU_MAKE_CLOSURE_CELL)
FENU_CLOSURE_CELLS_4(FENU_MAKE_CLOSURE_CELL)
#undef FENU_MAKE_CLOSURE_CELL

#define FENU_MAKE_SHARED_CLOSURE(K) template class EvClosureWithRefCountCell<K, refCountClosureData>;
FENU_SHARED_CLOSURES(FENU_MAKE_SHARED_CLOSURE)
#undef FENU_MAKE_SHARED_CLOSURE

namespace detail {

#define FENU_MAKE_CALL_BLOCK(N) template struct CallBlock<N>; template struct DynamicCall<N>;
FENU_ARITIES_0_16(FENU_MAKE_CALL_BLOCK)
#undef FENU_MAKE_CALL_BLOCK

}  // namespace detail

}  // namespace FENU_Evaluator
