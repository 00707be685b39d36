#pragma once

#include <pthread.h>

namespace kvu {

// A pointer each thread has of its own, null until the thread sets it, in a
// pthread key instead of a thread_local: modules that link this library
// take its thread-local data into their static TLS block, of which dlopen
// has only a few hundred bytes to give. When given, destroy gets a thread's
// non-null pointer as the thread ends.
class ThreadSlot {
 public:
  explicit ThreadSlot(void (*destroy)(void*) = nullptr) noexcept { ::pthread_key_create(&key_, destroy); }
  ThreadSlot(const ThreadSlot&) = delete;
  ThreadSlot& operator=(const ThreadSlot&) = delete;

  void* get() const noexcept { return ::pthread_getspecific(key_); }
  void set(void* value) const noexcept { ::pthread_setspecific(key_, value); }

 private:
  pthread_key_t key_;
};

}  // namespace kvu
