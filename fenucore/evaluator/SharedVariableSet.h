#pragma once

#include <mutex>
#include <utility>

#include "fenucore/interpreter/VariableSet.h"

namespace FENU_Evaluator {

// A variable set that several threads reach (a session's variables, the
// service variables), with the mutex that guards it. The set holds the
// mutex as its owner's, so each of its operations, and each operation of a
// child that reaches it (a transaction's lookup, walk or commit), takes it;
// withLock holds it around a group of operations.
class SharedVariableSet {
 public:
  SharedVariableSet() { set_.setOwnerMutex(&mutex_); }
  SharedVariableSet(const SharedVariableSet&) = delete;
  SharedVariableSet& operator=(const SharedVariableSet&) = delete;

  // Runs f(set) under the mutex and returns its result.
  template <class F>
  decltype(auto) withLock(F&& f) {
    const std::lock_guard<std::recursive_mutex> lock(mutex_);
    return std::forward<F>(f)(set_);
  }

  // The set itself, for use as a child's parent.
  VariableSet& parentForChildren() noexcept { return set_; }

 private:
  std::recursive_mutex mutex_;
  VariableSet set_;
};

}  // namespace FENU_Evaluator
