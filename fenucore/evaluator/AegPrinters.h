#pragma once

#include "fenucore/util/kvuStdString.h"

namespace FENU_Evaluator {

class EvCell;

// The printers of an evaluation graph: the program source regenerated from
// it, and its indented tree dump, written into out. Until the graph
// visitors that print them are built, both throw std::logic_error.
void aegProgramSource(kvu::kvuStdString& out, EvCell& graph);
void aegTreeText(kvu::kvuStdString& out, EvCell& graph);

}  // namespace FENU_Evaluator
