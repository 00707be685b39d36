/*
 * Runs queued destructors in one loop per thread: the outermost call drains the list, newest entry
 * first, while a call made from inside a destructor only appends and returns.
 */
#include "fenucore/parser/TreeDeletion.h"

#include <utility>
#include <vector>

namespace FENU_Parser {

namespace {

struct DeletionWorkList {
  bool draining = false;
  std::vector<std::pair<void*, void (*)(void*)>> pending;
};

thread_local DeletionWorkList workList;

}  // namespace

void deleteThroughWorkList(void* object, void (*destroy)(void*)) noexcept {
  DeletionWorkList& list = workList;
  list.pending.emplace_back(object, destroy);
  if (list.draining) return;
  list.draining = true;
  while (!list.pending.empty()) {
    auto [next, destroyNext] = list.pending.back();
    // Popped before the call, because destroyNext may append to pending and move its storage.
    list.pending.pop_back();
    destroyNext(next);
  }
  list.draining = false;
}

}  // namespace FENU_Parser
