#pragma once

#include <string>

#include "fenucore/evaluator/AegVisitor.h"

namespace fenu_test {

// A visitor that keeps the name of the operation a cell's accept called,
// for the kinds that own sub-cells ("Cell" for everything else).
class KindRecorder : public FENU_Evaluator::DefaultAegVisitor_Full {
 public:
  void VisitCell(FENU_Evaluator::EvCell&) override { visited = "Cell"; }
  void VisitClosureCell(FENU_Evaluator::EvCell&) override { visited = "ClosureCell"; }
  void VisitFunctionCell(FENU_Evaluator::EvCell&) override { visited = "FunctionCell"; }
  void VisitDynamicFunctionCell(FENU_Evaluator::EvCell&) override { visited = "DynamicFunctionCell"; }
  void VisitPartialApplicationCell(FENU_Evaluator::EvCell&) override { visited = "PartialApplicationCell"; }

  std::string visited;
};

// The name of the operation that cell.accept calls.
inline std::string visitedKind(FENU_Evaluator::EvCell& cell) {
  KindRecorder recorder;
  cell.accept(recorder);
  return recorder.visited;
}

}  // namespace fenu_test
