#pragma once

#include <new>

#include "fenucore/evaluator/EvClosureCell.h"
#include "fenucore/types/DataType.h"

namespace FENU_Evaluator {

// The result type registered for the class of a built-in cell in the
// current thread's catalog; Undefined when the class is not registered or
// there is no current catalog.
void registeredResultType(const EvCell& cell, FENU_DataTypes::DataType& out);

// The base of the built-in function classes: N argument cells and E extra
// bytes, as EvClosureCell<N,E>. A built-in evaluates its argument cells
// itself. Its prototype in a library is a cell with blank arguments; each
// new instance, owned by the caller, is a cell of the same class with blank
// arguments of its own. Its type is the one its class is registered with.
template <unsigned N, unsigned E>
class EvOperatorCell : public EvClosureCell<N, E> {
 public:
  EvOperatorCell() = default;

  void getDataType(FENU_DataTypes::DataType& out) override { registeredResultType(*this, out); }

  // A cell of this class over a new block of blank arguments; the extra
  // bytes are the derived class's to set.
  EvCell* newInstance() override {
    using Closure = EvClosureCell<N, E>;
    EvCell* block = static_cast<EvCell*>(allocateCells<Closure::kBlockCells>());
    for (unsigned i = 0; i < N; ++i) new (block + i) EvCell();
    void* cell;
    try {
      cell = allocateCells<1>();
    } catch (...) {
      freeCells<Closure::kBlockCells>(block);
      throw;
    }
    auto* instance = static_cast<EvOperatorCell*>(EvCell::rawCopy(cell, *this));
    instance->setPayloadPointer(block);
    return instance;
  }
};

}  // namespace FENU_Evaluator
