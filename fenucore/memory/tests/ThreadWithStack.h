#pragma once

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace ogm::testing {

#if defined(__SANITIZE_THREAD__)
// glibc places the static TLS at the top of a thread's stack memory, and
// ThreadSanitizer's takes almost 1 MiB of it.
inline constexpr size_t kStaticTlsAllowance = 2 << 20;
#else
inline constexpr size_t kStaticTlsAllowance = 0;
#endif

// Where the current frame is, to see which stack a call runs on.
inline uintptr_t frameAddress() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

// Runs body on a new thread whose native stack is exactly stackBytes of
// memory of our own (glibc would hand out a larger cached stack), and waits.
inline void runOnThread(size_t stackBytes, std::function<void()> body) {
  stackBytes += kStaticTlsAllowance;
  void* stack = mmap(nullptr, stackBytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  ASSERT_NE(stack, MAP_FAILED);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  ASSERT_EQ(pthread_attr_setstack(&attributes, stack, stackBytes), 0);
  pthread_t thread;
  auto start = [](void* b) -> void* {
    (*static_cast<std::function<void()>*>(b))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, start, &body), 0);
  pthread_attr_destroy(&attributes);
  pthread_join(thread, nullptr);
  munmap(stack, stackBytes);
}

}  // namespace ogm::testing
