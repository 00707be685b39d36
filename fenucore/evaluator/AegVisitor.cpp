/*
 * Passes a visited cell from operation to operation until the chain ends in VisitCell, in the
 * accept of another cell, or, for VisitCodeCell, in nothing. The links are virtual calls, so an
 * override also receives the kinds that forward to it: overriding VisitClosureCell catches
 * universal closures, with or without a reference count, as well as VisitNamedExpContextWrapper
 * and VisitUndeterministic. References leave the chain by calling accept on their target, which
 * starts again with the target's own kind. The visitor classes keep no state here between visits.
 */
#include "fenucore/evaluator/AegVisitor.h"

#include <cstdint>
#include <cstring>

#include "fenucore/evaluator/EvCell.h"

namespace FENU_Evaluator {

// Defined out of line, it is the first virtual function of the class that is neither pure nor
// inline, so under the Itanium C++ ABI the vtable is emitted with it.
AegVisitor::~AegVisitor() = default;

namespace {

// The block of a cached named expression begins with the cell that holds
// the expression: its payload, the block's second word, points to it.
EvCell& cachedExpression(const EvCell& cell) {
  // The payload must not be 0 here, as the block is read through it. The pointer is to bytes, so
  // adding sizeof(uintptr_t) skips exactly one word, 8 bytes on a 64-bit platform; memcpy reads
  // the address without aliasing trouble.
  uintptr_t expression;
  std::memcpy(&expression, cell.payloadPointer<const unsigned char>() + sizeof(uintptr_t), sizeof expression);
  return *reinterpret_cast<EvCell*>(expression);
}

// Visits the cell a reference stands for; a reference to nothing or to
// itself (a placeholder not yet resolved) has nothing else to show and is
// visited as a plain cell, instead of recursing for ever.
void visitReferenced(AegVisitor& visitor, EvCell& cell, EvCell* referenced) {
  // The fallback calls VisitCell directly, because accept on the same cell would lead back to the
  // operation that called this helper. A target that is itself a reference is followed by its own
  // operation, one hop per accept.
  if (referenced == nullptr || referenced == &cell)
    visitor.VisitCell(cell);
  else
    referenced->accept(visitor);
}

}  // namespace

void DefaultAegVisitor_Full::VisitReservedCell(EvCell& cell) { VisitCell(cell); }
void DefaultAegVisitor_Full::VisitIndirectionCell(EvCell& cell) {
  visitReferenced(*this, cell, cell.payloadPointer<EvCell>());
}
// This kind and the three reserved indirections below go through the virtual VisitIndirectionCell,
// so one override there covers them.
void DefaultAegVisitor_Full::VisitReferenceToUpdatableDynamicCell(EvCell& cell) { VisitIndirectionCell(cell); }
void DefaultAegVisitor_Full::VisitReservedIndirectionA(EvCell& cell) { VisitIndirectionCell(cell); }
void DefaultAegVisitor_Full::VisitReservedIndirectionB(EvCell& cell) { VisitIndirectionCell(cell); }
void DefaultAegVisitor_Full::VisitReservedIndirectionC(EvCell& cell) { VisitIndirectionCell(cell); }
void DefaultAegVisitor_Full::VisitArgumentCell(EvCell& cell) { VisitCell(cell); }
void DefaultAegVisitor_Full::VisitCurriedArgumentCell(EvCell& cell) { VisitCell(cell); }
void DefaultAegVisitor_Full::VisitMissingArgumentCell(EvCell& cell) { VisitCell(cell); }
void DefaultAegVisitor_Full::VisitExtendedArgumentCell(EvCell& cell) { VisitCell(cell); }
void DefaultAegVisitor_Full::VisitClosureCell(EvCell& cell) { VisitCell(cell); }
void DefaultAegVisitor_Full::VisitFunctionCell(EvCell& cell) { VisitCell(cell); }
void DefaultAegVisitor_Full::VisitDynamicFunctionCell(EvCell& cell) { VisitCell(cell); }
void DefaultAegVisitor_Full::VisitPartialApplicationCell(EvCell& cell) { VisitDynamicFunctionCell(cell); }
void DefaultAegVisitor_Full::VisitReservedDynamicFunction(EvCell& cell) { VisitDynamicFunctionCell(cell); }
// Does not reach VisitCell, so a visitor that overrides only VisitCell learns nothing of such a
// call.
void DefaultAegVisitor_Full::VisitCodeCell(EvCell&) {}
void DefaultAegVisitor_Full::VisitUniversalClosureCell(EvCell& cell) { VisitClosureCell(cell); }
void DefaultAegVisitor_Full::VisitNamedExpContextWrapper(EvCell& cell) { VisitUniversalClosureCell(cell); }
// Unlike the wrapper above, this one skips the closure operations: an override of VisitClosureCell
// does not see it.
void DefaultAegVisitor_Full::VisitNamedExpFunctionContextWrapper(EvCell& cell) { VisitCell(cell); }
void DefaultAegVisitor_Full::VisitStaticTupleCell(EvCell& cell) { VisitCell(cell); }
void DefaultAegVisitor_Full::VisitStaticRecordCell(EvCell& cell) { VisitCell(cell); }
void DefaultAegVisitor_Full::VisitUniversalClosureWithRefCountCell(EvCell& cell) { VisitUniversalClosureCell(cell); }
void DefaultAegVisitor_Full::VisitDynamicTupleCell(EvCell& cell) { VisitCell(cell); }
void DefaultAegVisitor_Full::VisitDynamicRecordCell(EvCell& cell) { VisitCell(cell); }
void DefaultAegVisitor_Full::VisitUndeterministic(EvCell& cell) { VisitClosureCell(cell); }
void DefaultAegVisitor_Full::VisitRecordAttributeUpdater(EvCell& cell) { VisitCell(cell); }
void DefaultAegVisitor_Full::VisitTupleAttributeUpdater(EvCell& cell) { VisitCell(cell); }
void DefaultAegVisitor_Full::VisitCachedFunctionCell(EvCell& cell) { VisitCell(cell); }
void DefaultAegVisitor_Full::VisitFunctionReferenceCell(EvCell& cell) { VisitCell(cell); }
// Follows its target without going through VisitIndirectionCell, so a visitor that overrides that
// operation must override this one as well to treat named references alike.
void DefaultAegVisitor_Full::VisitNamedExpReferenceCell(EvCell& cell) {
  visitReferenced(*this, cell, cell.payloadPointer<EvCell>());
}
void DefaultAegVisitor_Full::VisitCachedNamedExpressionCell(EvCell& cell) {
  // The payload is tested first because cachedExpression reads through it; a payload of 0 becomes
  // nullptr, which ends in VisitCell for the cell itself.
  visitReferenced(*this, cell, cell.payload() == 0 ? nullptr : &cachedExpression(cell));
}
void DefaultAegVisitor_Full::VisitTransactionCommandCell(EvCell& cell) { VisitCell(cell); }
void DefaultAegVisitor_Full::VisitSQLCommandCell(EvCell& cell) { VisitTransactionCommandCell(cell); }
void DefaultAegVisitor_Full::VisitRefCountValueCell(EvCell& cell) { VisitCell(cell); }
void DefaultAegVisitor_Full::VisitBinaryFunctionCell(EvCell& cell) { VisitRefCountValueCell(cell); }
void DefaultAegVisitor_Full::VisitArrayCell(EvCell& cell) { VisitCell(cell); }
void DefaultAegVisitor_Full::VisitListCell(EvCell& cell) { VisitCell(cell); }
void DefaultAegVisitor_Full::VisitQueryCell(EvCell& cell) { VisitCell(cell); }
void DefaultAegVisitor_Full::VisitReservedValueCellA(EvCell& cell) { VisitRefCountValueCell(cell); }
void DefaultAegVisitor_Full::VisitReservedValueCellB(EvCell& cell) { VisitRefCountValueCell(cell); }
void DefaultAegVisitor_Full::VisitIntegerCell(EvCell& cell) { VisitCell(cell); }
void DefaultAegVisitor_Full::VisitFloatCell(EvCell& cell) { VisitCell(cell); }
void DefaultAegVisitor_Full::VisitBoolCell(EvCell& cell) { VisitCell(cell); }
void DefaultAegVisitor_Full::VisitDateTimeCell(EvCell& cell) { VisitCell(cell); }
void DefaultAegVisitor_Full::VisitStringCell(EvCell& cell) { VisitCell(cell); }

}  // namespace FENU_Evaluator
