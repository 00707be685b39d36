/*
 * Copies a value into reference-counted data that staged cells share, and answers reads from that
 * held copy.
 */
#include "fenucore/evaluator/StagedCell.h"

namespace FENU_Evaluator {

EvStagedData::~EvStagedData() { releaseSubCells(held(), 1); }

void EvStagedData::releaseToPool() { delete this; }

void EvStagedCell::stage(const EvCell& value, EvCell& out) {
  alignas(EvCell) std::byte copy[sizeof(EvCell)];
  EvCell* held = EvCell::rawCopy(copy, value);
  held->afterCopy();
  EvStagedData* data;
  try {
    data = new EvStagedData(*held);
  } catch (...) {
    // The allocation failed, so the local copy still owns what afterCopy took and must give it up.
    held->release();
    throw;
  }
  new (&out) EvStagedCell(data);
}

EvCell* EvStagedCell::stagedValue() { return data()->held(); }

bool EvStagedCell::isStaged() { return true; }

EvCell* EvStagedCell::elementAt(EvCell& index) { return data()->held()->elementAt(index); }

}  // namespace FENU_Evaluator
