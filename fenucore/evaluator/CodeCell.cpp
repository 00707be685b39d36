/*
 * Stores one string in a pool block and hands it out as plain or quoted text, while the evaluate
 * operations defined here throw and a zero payload marks a block already given back.
 */
#include "fenucore/evaluator/CodeCell.h"

#include <new>
#include <stdexcept>
#include <utility>

#include "fenucore/evaluator/PrimitiveCells.h"

namespace FENU_Evaluator {

// The second word is written at offset 8, so a larger text would overlap it.
static_assert(sizeof(kvu::kvuStdString) == 8, "the text is the first word of the block");

EvCodeCell::EvCodeCell(kvu::kvuStdString text) {
  new (extraData()) kvu::kvuStdString(std::move(text));
  new (extraData() + 8) uint64_t{0};
}

const kvu::kvuStdString& EvCodeCell::text() const noexcept {
  return *std::launder(reinterpret_cast<kvu::kvuStdString*>(extraData()));
}

void EvCodeCell::evaluate() { throwUnsupportedEvaluation(); }

void EvCodeCell::evaluateTo(EvCell&) { throwUnsupportedEvaluation(); }

EvCell* EvCodeCell::evaluateToNew() { throwUnsupportedEvaluation(); }

void EvCodeCell::freeBlock() noexcept {
  if (payload() == 0) return;
  std::launder(reinterpret_cast<kvu::kvuStdString*>(extraData()))->~kvuStdString();
  freeCells<kBlockCells>(payloadPointer<void>());
  // With the payload at zero, a destroy after a release finds nothing left; otherwise the block
  // would be freed twice.
  setPayload(0);
}

void EvCodeCell::destroy(bool freeObject) {
  freeBlock();
  if (freeObject) delete this;
}

void EvCodeCell::release() { freeBlock(); }

void EvCodeCell::afterCopy() { throw std::runtime_error("Not sure if we should ever be here..."); }

void EvCodeCell::toText(kvu::kvuStdString& out, bool) { out = text(); }

void EvCodeCell::toSourceText(kvu::kvuStdString& out, uint16_t) { out = quotedLiteral(text(), '\''); }

}  // namespace FENU_Evaluator
