#pragma once

#include <pthread.h>

#include <functional>

#include "fenucore/memory/ExtendableStack.h"

namespace fenu_test {

// Runs f on a new thread with a 256 KiB native stack and an extendable
// stack attached, and waits for it. False when the thread could not start.
inline bool onSmallStackThread(const std::function<void()>& f) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  auto run = [](void* argument) -> void* {
    ogm::ExtendableStack::initThread();
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&f)) == 0;
  if (started) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  return started;
}

}  // namespace fenu_test
