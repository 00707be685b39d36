/*
 * Keeps one definition map current per thread and finds a cell's entry in it. CurrentCellOrigins
 * sets the thread's pointer and later puts the previous one back, so scopes nest. findCellOrigin
 * reads that pointer; nothing here owns the map.
 */
#include "fenucore/parser/CellOrigins.h"

#include <exception>

#include "fenucore/evaluator/EvCell.h"

namespace FENU_Evaluator {

namespace {
thread_local const CellOrigins* currentOrigins = nullptr;
}

CellIdentity cellIdentity(const EvCell& cell) noexcept { return {cell.classIdentity(), cell.payload()}; }

const CellOrigins* currentCellOrigins() noexcept { return currentOrigins; }

const CellOrigin* findCellOrigin(EvCell& cell) {
  const CellOrigins* origins = currentOrigins;
  if (origins == nullptr || origins->empty()) return nullptr;
  auto it = origins->find(cellIdentity(cell));
  if (it != origins->end() && it->second.definition != nullptr) return &it->second;
  EvCell* target = nullptr;
  try {
    target = cell.target();
  } catch (const std::exception&) {
    return nullptr;  // a definition whose cell was never built
  }
  // A cell that is its own target has already been looked up, so only a different target gets the
  // second search.
  if (target == nullptr || target == &cell) return nullptr;
  it = origins->find(cellIdentity(*target));
  return it != origins->end() && it->second.definition != nullptr ? &it->second : nullptr;
}

CurrentCellOrigins::CurrentCellOrigins(const CellOrigins* origins) noexcept : previous_(currentOrigins) {
  currentOrigins = origins;
}

CurrentCellOrigins::~CurrentCellOrigins() { currentOrigins = previous_; }

}  // namespace FENU_Evaluator
