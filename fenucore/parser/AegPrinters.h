#pragma once

#include "fenucore/util/kvuStdString.h"

namespace FENU_Evaluator {

class EvCell;

// The texts of an evaluation graph, from its root (the program's main
// expression cell). Definitions are named from the calling thread's
// current definition map (CurrentCellOrigins) and built-ins from the
// current thread's function catalog; what neither knows is written with
// placeholders, never refused.

// The program source regenerated from the graph: "// Program\n", the main
// expression, then a where block of the definitions it reaches.
kvu::kvuStdString aegProgramSource(EvCell& root);
// The indented tree dump: one line per cell with its class and address,
// then one section per definition reached.
kvu::kvuStdString aegTreeText(EvCell& root);

// The same into out, as the interpreter job asks for them.
void getEvaluationGraphSource(kvu::kvuStdString& out, EvCell& graph);
void getEvaluationGraphTree(kvu::kvuStdString& out, EvCell& graph);

}  // namespace FENU_Evaluator
