#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "fenucore/parser/AegTextVisitor.h"

namespace FENU_Evaluator {

// Dumps an evaluation graph as an indented tree (":  " a level): one line
// per cell, labelled with its kind and followed by its short class name
// and address, then one section per user function or named expression the
// graph reaches. Where the graph is not as expected the text says so:
// "--- PROBLEM ---" for a definition without an entry, "^?( ??? )" for an
// updater without a path, and the raw description of the cell (class,
// address, type and payload) where a label would need an entry that is
// missing, and for every kind without a label of its own.
class AegTree_AegVisitor : public AegTextVisitor {
 public:
  AegTree_AegVisitor() : AegTextVisitor(":  ") {}

  // The whole dump of the graph below root.
  kvu::kvuStdString treeText(EvCell& root);

  void VisitCell(EvCell& cell) override;
  void VisitIndirectionCell(EvCell& cell) override;
  void VisitArgumentCell(EvCell& cell) override;
  void VisitCurriedArgumentCell(EvCell& cell) override;
  void VisitMissingArgumentCell(EvCell& cell) override;
  void VisitExtendedArgumentCell(EvCell& cell) override;
  void VisitClosureCell(EvCell& cell) override;
  void VisitFunctionCell(EvCell& cell) override;
  void VisitDynamicFunctionCell(EvCell& cell) override;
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
  // S and D of the cell (see the .cpp); short class names are made once per
  // class.
  std::string tag(const EvCell& cell);
  std::string description(EvCell& cell);
  const std::string& className(const EvCell& cell);

  void visitChildren(EvCell* cells, int32_t count);
  void visitTuple(EvCell& cell, const char* label);
  void visitRecord(EvCell& cell);
  void visitReference(EvCell& cell, const char* label);

  std::unordered_map<uintptr_t, std::string> classNames_;
};

// The class name without the namespaces FENU_Evaluator and FENU_Libraries
// and without the stack-policy argument: EvFunctionCell<2>.
std::string shortCellClassName(const EvCell& cell);

}  // namespace FENU_Evaluator
