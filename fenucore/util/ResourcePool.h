#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace kvu {

// A pool of reusable resources held by shared pointers. Idle resources are
// kept as a stack: the last one given back is the first one taken. Only the
// idle list is guarded by the pool's mutex; creation and the hooks run
// outside it, so several threads may create and recycle at once.
template <class T>
class ResourcePool {
 public:
  using Pointer = std::shared_ptr<T>;

  ResourcePool() = default;
  ResourcePool(const ResourcePool&) = delete;
  ResourcePool& operator=(const ResourcePool&) = delete;
  // Drops every idle resource under the mutex (the last owner closes it).
  virtual ~ResourcePool() {
    std::vector<Pointer> idle;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      idle.swap(idle_);
    }
  }

  // The last idle resource, after the reuse hook; a new one when none is
  // idle (null when create makes none).
  Pointer acquire() {
    Pointer resource;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!idle_.empty()) {
        resource = std::move(idle_.back());
        idle_.pop_back();
      }
    }
    if (resource == nullptr) return create();
    reuse(*resource);
    return resource;
  }

  // Recycles the resource and keeps it idle. A resource whose recycling
  // throws is dropped instead (discarded is told why); nothing is thrown,
  // so a destructor may give a resource back. Null is ignored.
  void release(Pointer resource) noexcept {
    if (resource == nullptr) return;
    try {
      recycle(*resource);
    } catch (...) {
      discarded(std::current_exception());
      return;
    }
    try {
      const std::lock_guard<std::mutex> lock(mutex_);
      idle_.push_back(std::move(resource));
    } catch (...) {
      discarded(std::current_exception());
    }
  }

  std::size_t idleCount() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return idle_.size();
  }

 protected:
  // A new resource, or null when none can be made.
  virtual Pointer create() = 0;
  // Run on a resource taken from the idle list.
  virtual void reuse(T&) {}
  // Run on a resource being given back.
  virtual void recycle(T&) {}
  // A resource being given back was dropped because of error; must not throw.
  virtual void discarded(std::exception_ptr) noexcept {}

 private:
  mutable std::mutex mutex_;
  std::vector<Pointer> idle_;
};

}  // namespace kvu
