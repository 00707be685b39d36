#pragma once

#include "fenucore/parser/AegTextVisitor.h"

namespace FENU_Evaluator {

// Writes an evaluation graph back as program text: the main expression,
// then a "where" block with every user function and named expression the
// graph reaches, once each. Almost every node gets a line of its own,
// nested by three blanks a level; it shows what was built, not how the
// source was laid out. Cells the definition map does not know are written
// with placeholders ("arg_" + position, "? (", "???", "--- Error: ... ---")
// and the walk goes on.
class FenuSource_AegVisitor : public AegTextVisitor {
 public:
  FenuSource_AegVisitor() : AegTextVisitor("   ") {}

  // The whole text for the graph below root.
  kvu::kvuStdString programSource(EvCell& root);

  void VisitCell(EvCell& cell) override;
  void VisitArgumentCell(EvCell& cell) override;
  void VisitCurriedArgumentCell(EvCell& cell) override;
  void VisitMissingArgumentCell(EvCell& cell) override;
  void VisitExtendedArgumentCell(EvCell& cell) override;
  void VisitClosureCell(EvCell& cell) override;
  void VisitFunctionCell(EvCell& cell) override;
  void VisitDynamicFunctionCell(EvCell& cell) override;
  void VisitNamedExpContextWrapper(EvCell& cell) override;
  void VisitNamedExpFunctionContextWrapper(EvCell& cell) override;
  void VisitStaticTupleCell(EvCell& cell) override;
  void VisitDynamicTupleCell(EvCell& cell) override;
  void VisitStaticRecordCell(EvCell& cell) override;
  void VisitDynamicRecordCell(EvCell& cell) override;
  void VisitRecordAttributeUpdater(EvCell& cell) override;
  void VisitTupleAttributeUpdater(EvCell& cell) override;
  void VisitFunctionReferenceCell(EvCell& cell) override;
  void VisitNamedExpReferenceCell(EvCell& cell) override;
  void VisitArrayCell(EvCell& cell) override;
  void VisitListCell(EvCell& cell) override;
  void VisitIntegerCell(EvCell& cell) override;
  void VisitFloatCell(EvCell& cell) override;
  void VisitBoolCell(EvCell& cell) override;
  void VisitDateTimeCell(EvCell& cell) override;
  void VisitStringCell(EvCell& cell) override;

 protected:
  void writeDefinition(EvCell& cell) override;

 private:
  // Visits count cells one level down, "," after each but the last.
  void visitList(EvCell* cells, int32_t count);
  void visitRecord(EvCell& cell, int32_t nameLevel);
  void visitReference(EvCell& cell);
};

}  // namespace FENU_Evaluator
