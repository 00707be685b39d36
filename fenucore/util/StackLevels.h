#pragma once

#include <cstddef>
#include <vector>

namespace kvu {

// A loop that keeps its levels on a vector used as a stack, instead of on
// the native stack, marks the vector's size on entry; every level pushed
// since is erased however the scope ends (a throw included). A loop may
// start another whose levels stack above its own.
template <class T>
class StackLevels {
 public:
  explicit StackLevels(std::vector<T>& stack) : stack_(stack), base_(stack.size()) {}
  ~StackLevels() { stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(base_), stack_.end()); }
  StackLevels(const StackLevels&) = delete;
  StackLevels& operator=(const StackLevels&) = delete;

  // The size on entry: the levels below it are an outer loop's.
  std::size_t base() const { return base_; }

 private:
  std::vector<T>& stack_;
  const std::size_t base_;
};

}  // namespace kvu
