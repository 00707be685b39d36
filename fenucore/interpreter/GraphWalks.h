#pragma once

#include <cstddef>
#include <functional>

#include "fenucore/evaluator/EvCell.h"

namespace FENU_Interpreter {

// Calls visit on every cell slot reachable from root: sub-cells, the
// elements of lists and arrays, the cells that references, proxies and
// calls stand for (a called function's body too). Each slot is handed to
// visit before its content is looked at, so visit may rewrite it; the
// content of a slot is then walked once per distinct cell (class and
// payload), so shared cells and recursion through placeholders end. The
// walk keeps its own stack. It stops as soon as visit answers true, and
// then answers true itself. expectedCells, the number of distinct cells the
// caller expects (those it built), sizes the walk's table once; a wrong
// figure costs only time or memory.
bool walkGraph(FENU_Evaluator::EvCell& root, const std::function<bool(FENU_Evaluator::EvCell&)>& visit,
               std::size_t expectedCells = 0);

// Copies every self-proxy copy reachable from root into a plain copy of the
// cell it stands for, so that no evaluation takes the proxy's mutex once the
// graph is shared between threads. Run once after a build, on the building
// thread. A placeholder that was never set throws std::logic_error.
void collapseSelfProxies(FENU_Evaluator::EvCell& root, std::size_t expectedCells = 0);

// Whether a value computed from root may differ between requests: it
// reaches an argument-less built-in of changing result (the clock, the
// session, random numbers), a built-in that the thread's function catalog
// marks as request-dependent, an SQL command, a transaction or a query, or
// a placeholder that is still being built (which might reach any of them).
bool reachesRequestState(FENU_Evaluator::EvCell& root);

// A self proxy whose target still points at itself: its definition is
// being built or waits for its build (or its build failed).
bool isUnsetPlaceholder(FENU_Evaluator::EvCell& cell);

}  // namespace FENU_Interpreter
