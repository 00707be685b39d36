/*
 * Turns an evaluation graph into text, either regenerated source or a tree dump; each call builds
 * a fresh visitor, so no lines, names or record of printed definitions carry over between calls.
 */
#include "fenucore/parser/AegPrinters.h"

#include "fenucore/parser/AegTreeAegVisitor.h"
#include "fenucore/parser/FenuSourceAegVisitor.h"

namespace FENU_Evaluator {

kvu::kvuStdString aegProgramSource(EvCell& root) {
  FenuSource_AegVisitor visitor;
  return visitor.programSource(root);
}

kvu::kvuStdString aegTreeText(EvCell& root) {
  AegTree_AegVisitor visitor;
  return visitor.treeText(root);
}

void getEvaluationGraphSource(kvu::kvuStdString& out, EvCell& graph) { out = aegProgramSource(graph); }

void getEvaluationGraphTree(kvu::kvuStdString& out, EvCell& graph) { out = aegTreeText(graph); }

}  // namespace FENU_Evaluator
