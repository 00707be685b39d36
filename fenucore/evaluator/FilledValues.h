#pragma once

#include <cstddef>
#include <new>

#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvaluationState.h"

namespace FENU_Evaluator {

// The evaluations of collections that build a new value (fill writes it
// into a cell that holds nothing) and hand it over as evaluate and
// evaluateToNew do.

// A value made by fill in a temporary moves onto the evaluation stack (and
// is released when the stack cannot grow).
template <class Fill>
inline void pushFilledValue(Fill fill) {
  alignas(EvCell) std::byte made[sizeof(EvCell)];
  fill(*reinterpret_cast<EvCell*>(made));
  EvCell* cell = std::launder(reinterpret_cast<EvCell*>(made));
  try {
    currentEvaluationState().pushMoved(*cell);
  } catch (...) {
    cell->release();
    throw;
  }
}

// The value of a pool cell moves onto the evaluation stack and the emptied
// cell goes back to the pool; when the stack cannot grow, the value is
// released and the cell given back all the same.
inline void pushPoolValue(EvCell* poolCell) {
  try {
    currentEvaluationState().pushMoved(*poolCell);
  } catch (...) {
    EvCell::releaseAndFree(poolCell);
    throw;
  }
  freeCells<1>(poolCell);
}

// A value made by fill in a new pool cell, returned to the caller.
template <class Fill>
inline EvCell* newFilledValue(Fill fill) {
  void* cell = allocateCells<1>();
  try {
    fill(*static_cast<EvCell*>(cell));
  } catch (...) {
    freeCells<1>(cell);
    throw;
  }
  return std::launder(static_cast<EvCell*>(cell));
}

}  // namespace FENU_Evaluator
