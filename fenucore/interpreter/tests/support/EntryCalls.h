#pragma once

#include <array>
#include <new>
#include <string>
#include <utility>

#include "fenucore/evaluator/EvBinaryFunctionCell.h"
#include "fenucore/evaluator/EvCell.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"

namespace fenu_test {

// The argument frame of a native entry's call, as its function cell pushes
// it: the argument cells (moved in, released with the frame) after 16 bytes
// that are no argument. call() may run any number of times.
template <std::size_t N>
class ArgumentFrame {
 public:
  template <class... Cells>
  explicit ArgumentFrame(Cells&&... arguments) {
    static_assert(sizeof...(Cells) == N);
    int i = 1;
    ((FENU_Evaluator::EvCell::rawCopy(cell(i++), arguments)), ...);
  }
  ArgumentFrame(const ArgumentFrame&) = delete;
  ArgumentFrame& operator=(const ArgumentFrame&) = delete;
  ~ArgumentFrame() {
    for (int i = 1; i <= int(N); ++i) cell(i)->release();
  }

  // The entry called on a fresh result cell of the thread's pool, owned by
  // the caller. What the entry throws passes on.
  FENU_Evaluator::EvCell* call(FENU_Evaluator::BinaryFunctionEntry entry) {
    using FENU_Evaluator::EvCell;
    void* block = FENU_Evaluator::allocateCells<1>();
    auto* result = new (block) EvCell();
    try {
      entry(result, cell(0));
    } catch (...) {
      FENU_Evaluator::freeCells<1>(block);
      throw;
    }
    return result;
  }

 private:
  FENU_Evaluator::EvCell* cell(int i) { return reinterpret_cast<FENU_Evaluator::EvCell*>(bytes_.data() + 16 * i); }

  alignas(FENU_Evaluator::EvCell) std::array<unsigned char, 16 * (N + 1)> bytes_{};
};

template <class... Cells>
ArgumentFrame(Cells&&...) -> ArgumentFrame<sizeof...(Cells)>;

// One call of a native entry with the argument cells (moved in, released
// afterwards); the result cell is the caller's.
template <class... Cells>
FENU_Evaluator::EvCell* callEntry(FENU_Evaluator::BinaryFunctionEntry entry, Cells&&... arguments) {
  ArgumentFrame frame(std::forward<Cells>(arguments)...);
  return frame.call(entry);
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
