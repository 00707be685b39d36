#pragma once

#include <mutex>

namespace kvu {

// A base that makes an object lockable by itself: the object's own recursive
// mutex, so that an operation holding it may call another that takes it
// again. Works with std::lock_guard and std::unique_lock on the object.
class LockableAsMutex {
 public:
  LockableAsMutex() = default;
  LockableAsMutex(const LockableAsMutex&) = delete;
  LockableAsMutex& operator=(const LockableAsMutex&) = delete;

  // Const, so that reading operations of a derived object lock it too.
  void lock() const { mutex_.lock(); }
  void unlock() const { mutex_.unlock(); }
  bool try_lock() const { return mutex_.try_lock(); }

 protected:
  ~LockableAsMutex() = default;

 private:
  mutable std::recursive_mutex mutex_;
};

}  // namespace kvu
