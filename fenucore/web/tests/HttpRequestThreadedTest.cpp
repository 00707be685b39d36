// The HTTP client's one-time set-up under threads that make their first
// requests at once (HttpRequestThreaded).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "fenucore/web/HttpRequest.h"
#include "fenucore/web/tests/support/LoopbackHttpServer.h"

namespace {

TEST(HttpRequestThreaded, FourThreadsFirstRequestsAtOnce) {
  const fenu_test::LoopbackHttpServer server;
  constexpr int kThreads = 4;
  // The vector has its full size before the threads start. Each thread writes only its own
  // element, so no lock is needed.
  std::vector<std::string> bodies(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      // Each thread has a request of its own; only the library's set-up is shared.
      FENU_HTTP_Library::HttpRequest request;
      bodies[i] = request.get(server.url("/bytes?n=" + std::to_string(100 + i))).body;
    });
  for (std::thread& thread : threads) thread.join();
  // Sizes from 100 to 103 tell the answers apart, so a mix-up between threads would show.
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(bodies[i].size(), static_cast<std::size_t>(100 + i)) << i;
  EXPECT_EQ(server.requests(), kThreads);
}

}  // namespace
