#pragma once

#include <new>
#include <string>
#include <utility>

#include "fenucore/evaluator/EvBinaryFunctionCell.h"
#include "fenucore/evaluator/EvCell.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"

namespace fenu_test {

// Calls a native entry as its function cell does: a frame of the argument
// cells (moved in, released afterwards) and a fresh result cell of the
// thread's pool, owned by the caller. What the entry throws passes on.
template <class... Cells>
FENU_Evaluator::EvCell* callEntry(FENU_Evaluator::BinaryFunctionEntry entry, Cells&&... arguments) {
  using FENU_Evaluator::EvCell;
  alignas(EvCell) unsigned char frame[16 * (sizeof...(Cells) + 1)] = {};
  int i = 1;
  ((EvCell::rawCopy(reinterpret_cast<EvCell*>(frame + 16 * i++), arguments)), ...);
  struct Release {
    unsigned char* frame;
    ~Release() {
      for (int j = 1; j <= int(sizeof...(Cells)); ++j) reinterpret_cast<EvCell*>(frame + 16 * j)->release();
    }
  } release{frame};
  void* block = FENU_Evaluator::allocateCells<1>();
  auto* result = new (block) EvCell();
  try {
    entry(result, reinterpret_cast<EvCell*>(frame));
  } catch (...) {
    FENU_Evaluator::freeCells<1>(block);
    throw;
  }
  return result;
}

// The display text of a value that the caller owned; the cell is released
// and given back.
inline std::string takeText(FENU_Evaluator::EvCell* cell) {
  kvu::kvuStdString out;
  cell->toText(out, false);
  FENU_Evaluator::EvCell::releaseAndFree(cell);
  return out.str();
}

}  // namespace fenu_test
