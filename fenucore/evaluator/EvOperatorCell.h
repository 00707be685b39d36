#pragma once

#include "fenucore/evaluator/EvClosureCell.h"
#include "fenucore/types/DataType.h"

namespace FENU_Evaluator {

// The result type registered for the class of a built-in cell in the
// current thread's catalog; Undefined when the class is not registered or
// there is no current catalog.
void registeredResultType(const EvCell& cell, FENU_DataTypes::DataType& out);

// The base of the built-in function classes: N argument cells and E extra
// bytes, as EvClosureCell<N,E>. A built-in evaluates its argument cells
// itself. Its prototype in a library is a cell with blank arguments; a new
// instance is a copy of it (same class, a block of its own), owned by the
// caller. Its type is the one its class is registered with.
template <unsigned N, unsigned E>
class EvOperatorCell : public EvClosureCell<N, E> {
 public:
  EvOperatorCell() = default;

  void getDataType(FENU_DataTypes::DataType& out) override { registeredResultType(*this, out); }

  EvCell* newInstance() override {
    void* cell = allocateCells<1>();
    EvCell* copy = EvCell::rawCopy(cell, *this);
    try {
      copy->afterCopy();
    } catch (...) {
      freeCells<1>(cell);
      throw;
    }
    return copy;
  }
};

}  // namespace FENU_Evaluator
