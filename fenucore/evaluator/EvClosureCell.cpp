#include "fenucore/evaluator/EvClosureCell.h"

namespace FENU_Evaluator {

EvClosureBaseCell::~EvClosureBaseCell() = default;

void releaseSubCells(EvCell* cells, std::size_t count) noexcept {
  ogm::withStackSpace([&] {
    for (std::size_t i = 0; i < count; ++i) cells[i].release();
  });
}

}  // namespace FENU_Evaluator
