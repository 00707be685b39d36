#pragma once

namespace FENU_Parser {

// Deletes objects of the syntax tree (nodes, definitions, contexts) through
// one work list per thread: an object deleted while another is being
// destroyed waits on the list instead of nesting its destructor, so that
// destroying a tree of any depth takes constant native stack.
void deleteThroughWorkList(void* object, void (*destroy)(void*)) noexcept;

template <class T>
void deleteTreeObject(T* object) noexcept {
  if (object != nullptr) deleteThroughWorkList(object, [](void* p) { delete static_cast<T*>(p); });
}

}  // namespace FENU_Parser
