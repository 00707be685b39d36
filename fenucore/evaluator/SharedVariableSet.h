#pragma once

#include <mutex>
#include <utility>

#include "fenucore/interpreter/VariableSet.h"

namespace FENU_Evaluator {

// A variable set that several threads reach (a session's variables, the
// service variables), with the mutex that guards it. Every read and write,
// a child's commit into it among them, goes through withLock.
class SharedVariableSet {
 public:
  SharedVariableSet() = default;
  SharedVariableSet(const SharedVariableSet&) = delete;
  SharedVariableSet& operator=(const SharedVariableSet&) = delete;

  // Runs f(set) under the mutex and returns its result.
  template <class F>
  decltype(auto) withLock(F&& f) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::forward<F>(f)(set_);
  }

  // The set itself, for use as a child's parent: its contents are read and
  // written only inside withLock.
  VariableSet& parentForChildren() noexcept { return set_; }

 private:
  std::mutex mutex_;
  VariableSet set_;
};

}  // namespace FENU_Evaluator
