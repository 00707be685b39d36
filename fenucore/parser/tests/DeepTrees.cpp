/*
 * Hands a callable to a new pthread through the untyped thread argument, so that it runs with a
 * chosen stack size.
 */
#include "fenucore/parser/tests/DeepTrees.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include "fenucore/memory/ExtendableStack.h"

namespace FENU_Parser::testing {

void onSmallStackThread(const std::function<void()>& f) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  auto run = [](void* arg) -> void* {
    ogm::ExtendableStack::initThread();
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&f)), 0);
  // The thread uses the caller's f by address, so it must end before this function returns.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

}  // namespace FENU_Parser::testing
