#pragma once

namespace FENU_Evaluator {

class EvCell;

// A visitor over the evaluation graph: one operation per kind of cell, in
// this order. A cell's accept calls the operation of its kind with the cell
// itself (class templates share one per family). A visit only reads the
// cell; a visitor descends by calling accept on sub-cells.
class AegVisitor {
 public:
  // 0: EvCell, EvInvalidCell, ParallelEvaluator::JobEvCell
  virtual void VisitCell(EvCell& cell) = 0;
  // 1: called by no cell
  virtual void VisitReservedCell(EvCell& cell) = 0;
  // 2: EvStaticProxyCell, EvUpdatableSelfProxyCell, EvUpdatableExpressionReferenceCell
  virtual void VisitIndirectionCell(EvCell& cell) = 0;
  // 3: EvReferenceToUpdatableDynamicCell
  virtual void VisitReferenceToUpdatableDynamicCell(EvCell& cell) = 0;
  // 4: called by no cell
  virtual void VisitReservedIndirectionA(EvCell& cell) = 0;
  // 5: called by no cell
  virtual void VisitReservedIndirectionB(EvCell& cell) = 0;
  // 6: called by no cell
  virtual void VisitReservedIndirectionC(EvCell& cell) = 0;
  // 7: EvArgumentCell
  virtual void VisitArgumentCell(EvCell& cell) = 0;
  // 8: EvCurriedArgumentCell
  virtual void VisitCurriedArgumentCell(EvCell& cell) = 0;
  // 9: EvMissingArgumentCell
  virtual void VisitMissingArgumentCell(EvCell& cell) = 0;
  // 10: EvExtendedArgumentCell
  virtual void VisitExtendedArgumentCell(EvCell& cell) = 0;
  // 11: every EvClosureCell<K,E>, EvClosureWithRefCountCell<K,D>,
  // EvCurriedFunctionCell<N,P>, EvCodeCell, EvRefCountOperatorCell<1,EvSwitchData>,
  // the Meta library functions and every built-in function class with arguments
  virtual void VisitClosureCell(EvCell& cell) = 0;
  // 12: every EvFunctionCell<N,P> and EvTailCallFunctionCell<N,P>
  virtual void VisitFunctionCell(EvCell& cell) = 0;
  // 13: every EvDynamicFunctionCell<N,P>
  virtual void VisitDynamicFunctionCell(EvCell& cell) = 0;
  // 14: every EvPartialApplicationCell<N,P>
  virtual void VisitPartialApplicationCell(EvCell& cell) = 0;
  // 15: called by no cell
  virtual void VisitReservedDynamicFunction(EvCell& cell) = 0;
  // 16: called by no cell (EvCodeCell calls VisitClosureCell)
  virtual void VisitCodeCell(EvCell& cell) = 0;
  // 17: EvUniversalClosureCell
  virtual void VisitUniversalClosureCell(EvCell& cell) = 0;
  // 18: EvNamedExpContextWrapper
  virtual void VisitNamedExpContextWrapper(EvCell& cell) = 0;
  // 19: EvNamedExpFunctionContextWrapper
  virtual void VisitNamedExpFunctionContextWrapper(EvCell& cell) = 0;
  // 20: EvStaticTupleCell
  virtual void VisitStaticTupleCell(EvCell& cell) = 0;
  // 21: EvStaticRecordCell_v2
  virtual void VisitStaticRecordCell(EvCell& cell) = 0;
  // 22: EvUniversalClosureWithRefCountCell
  virtual void VisitUniversalClosureWithRefCountCell(EvCell& cell) = 0;
  // 23: EvDynamicTupleCell
  virtual void VisitDynamicTupleCell(EvCell& cell) = 0;
  // 24: EvDynamicRecordCell_v2
  virtual void VisitDynamicRecordCell(EvCell& cell) = 0;
  // 25: the argument-less built-ins derived from sopUndeterministic
  virtual void VisitUndeterministic(EvCell& cell) = 0;
  // 26: EvRecordAttributeUpdater_v2
  virtual void VisitRecordAttributeUpdater(EvCell& cell) = 0;
  // 27: EvTupleAttributeUpdater
  virtual void VisitTupleAttributeUpdater(EvCell& cell) = 0;
  // 28: EvCachedFunctionCell
  virtual void VisitCachedFunctionCell(EvCell& cell) = 0;
  // 29: EvFunctionReferenceCell
  virtual void VisitFunctionReferenceCell(EvCell& cell) = 0;
  // 30: EvNamedExpReferenceCell
  virtual void VisitNamedExpReferenceCell(EvCell& cell) = 0;
  // 31: EvCachedNamedExpressionCell
  virtual void VisitCachedNamedExpressionCell(EvCell& cell) = 0;
  // 32: called by no cell
  virtual void VisitTransactionCommandCell(EvCell& cell) = 0;
  // 33: EvSQLCommandCell
  virtual void VisitSQLCommandCell(EvCell& cell) = 0;
  // 34: every reference-counted value cell
  virtual void VisitRefCountValueCell(EvCell& cell) = 0;
  // 35: EvBinaryFunctionCell
  virtual void VisitBinaryFunctionCell(EvCell& cell) = 0;
  // 36: EvArrayCell_Cell
  virtual void VisitArrayCell(EvCell& cell) = 0;
  // 37: EvListCell, EvNilCell
  virtual void VisitListCell(EvCell& cell) = 0;
  // 38: called by no cell (EvQueryCell calls VisitRefCountValueCell)
  virtual void VisitQueryCell(EvCell& cell) = 0;
  // 39: called by no cell
  virtual void VisitReservedValueCellA(EvCell& cell) = 0;
  // 40: called by no cell
  virtual void VisitReservedValueCellB(EvCell& cell) = 0;
  // 41: EvIntegerCell
  virtual void VisitIntegerCell(EvCell& cell) = 0;
  // 42: EvFloatCell
  virtual void VisitFloatCell(EvCell& cell) = 0;
  // 43: EvBoolCell
  virtual void VisitBoolCell(EvCell& cell) = 0;
  // 44: EvDateTimeCell
  virtual void VisitDateTimeCell(EvCell& cell) = 0;
  // 45: EvStringCell
  virtual void VisitStringCell(EvCell& cell) = 0;
  // 46
  virtual ~AegVisitor();
};

// Every operation hands the cell to the operation of a more general kind,
// so that a concrete visitor overrides only the kinds it treats specially.
// The kinds every concrete visitor treats itself go to VisitCell, which a
// concrete visitor must give; indirections and references visit the cell
// they stand for (one that stands for nothing or for itself is visited as a
// plain cell); VisitCodeCell does nothing.
class DefaultAegVisitor_Full : public AegVisitor {
 public:
  void VisitReservedCell(EvCell& cell) override;
  void VisitIndirectionCell(EvCell& cell) override;
  void VisitReferenceToUpdatableDynamicCell(EvCell& cell) override;
  void VisitReservedIndirectionA(EvCell& cell) override;
  void VisitReservedIndirectionB(EvCell& cell) override;
  void VisitReservedIndirectionC(EvCell& cell) override;
  void VisitArgumentCell(EvCell& cell) override;
  void VisitCurriedArgumentCell(EvCell& cell) override;
  void VisitMissingArgumentCell(EvCell& cell) override;
  void VisitExtendedArgumentCell(EvCell& cell) override;
  void VisitClosureCell(EvCell& cell) override;
  void VisitFunctionCell(EvCell& cell) override;
  void VisitDynamicFunctionCell(EvCell& cell) override;
  void VisitPartialApplicationCell(EvCell& cell) override;
  void VisitReservedDynamicFunction(EvCell& cell) override;
  void VisitCodeCell(EvCell& cell) override;
  void VisitUniversalClosureCell(EvCell& cell) override;
  void VisitNamedExpContextWrapper(EvCell& cell) override;
  void VisitNamedExpFunctionContextWrapper(EvCell& cell) override;
  void VisitStaticTupleCell(EvCell& cell) override;
  void VisitStaticRecordCell(EvCell& cell) override;
  void VisitUniversalClosureWithRefCountCell(EvCell& cell) override;
  void VisitDynamicTupleCell(EvCell& cell) override;
  void VisitDynamicRecordCell(EvCell& cell) override;
  void VisitUndeterministic(EvCell& cell) override;
  void VisitRecordAttributeUpdater(EvCell& cell) override;
  void VisitTupleAttributeUpdater(EvCell& cell) override;
  void VisitCachedFunctionCell(EvCell& cell) override;
  void VisitFunctionReferenceCell(EvCell& cell) override;
  void VisitNamedExpReferenceCell(EvCell& cell) override;
  void VisitCachedNamedExpressionCell(EvCell& cell) override;
  void VisitTransactionCommandCell(EvCell& cell) override;
  void VisitSQLCommandCell(EvCell& cell) override;
  void VisitRefCountValueCell(EvCell& cell) override;
  void VisitBinaryFunctionCell(EvCell& cell) override;
  void VisitArrayCell(EvCell& cell) override;
  void VisitListCell(EvCell& cell) override;
  void VisitQueryCell(EvCell& cell) override;
  void VisitReservedValueCellA(EvCell& cell) override;
  void VisitReservedValueCellB(EvCell& cell) override;
  void VisitIntegerCell(EvCell& cell) override;
  void VisitFloatCell(EvCell& cell) override;
  void VisitBoolCell(EvCell& cell) override;
  void VisitDateTimeCell(EvCell& cell) override;
  void VisitStringCell(EvCell& cell) override;
};

}  // namespace FENU_Evaluator
