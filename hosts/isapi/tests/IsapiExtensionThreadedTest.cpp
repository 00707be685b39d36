// Many server threads at once into one service through the module: each
// request's body reaches its own program run and its answer comes back to
// its own thread.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fenucore/web/tests/support/TestWebSite.h"
#include "hosts/isapi/tests/FakeIis.h"

namespace {

using fenu_test::FakeIis;
using fenu_test::TestWebSite;

TEST(IsapiExtensionThreaded, EightThreadsOfFiveHundredRequestsEachGetTheirOwnAnswer) {
  TestWebSite site;
  site.write("echo.fenu", "'n=' + FormValue('n')\n");
  constexpr int kThreads = 8;
  constexpr int kRounds = 500;
  std::atomic<int> answered{0};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        const std::string value = std::to_string(t * 100000 + round);
        FakeIis iis(site.host(), site.root(), "/echo.fenu");
        iis.setPost("multipart/form-data; boundary=XyZ",
                    "--XyZ\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\n" + value + "\r\n--XyZ--\r\n");
        // The rest of the body is read on the service's worker.
        iis.preloaded = 20;
        iis.readPiece = 16;
        iis.run();
        if (iis.status() == "200 OK" && iis.written == "n=" + value && iis.readCalls > 0) answered.fetch_add(1);
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(answered.load(), kThreads * kRounds);
}

}  // namespace
