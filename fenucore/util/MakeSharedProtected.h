#pragma once

#include <memory>
#include <utility>

namespace kvu {

// std::make_shared for classes whose constructors are not public: a local
// class derived from T reaches the protected constructor.
template <class T, class... Args>
std::shared_ptr<T> make_shared_protected(Args&&... args) {
  struct Constructible : T {
    explicit Constructible(Args&&... a) : T(std::forward<Args>(a)...) {}
  };
  return std::make_shared<Constructible>(std::forward<Args>(args)...);
}

}  // namespace kvu
