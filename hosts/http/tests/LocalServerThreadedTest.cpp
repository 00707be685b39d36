// Many clients at once, each in its own session: every answer belongs to
// the client's session.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "hosts/http/tests/LocalTestServer.h"

namespace {

TEST(LocalServerThreaded, EightClientsOfTwoHundredRequestsKeepTheirSessions) {
  fenu_test::LocalTestServer server;
  server.site().write("set.fenu", "t()\nwhere { t() = transaction { set x = FormValue('v'); }; }\n");
  server.site().write("get.fenu", "ifNull(SessionValue('x'), 'none')");
  server.site().write("static.txt", "s");
  constexpr int kClients = 8;
  constexpr int kRequests = 200;
  std::atomic<int> wrong{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      fenu_test::CurlClient client(server.site().host());
      const fenu_test::HttpAnswer set = client.get(server.url("/set.fenu?v=" + std::to_string(c)));
      // The id is read by hand: std::regex fills a locale cache shared by
      // every thread without a lock, which ThreadSanitizer rightly reports
      // when two clients build their first expression at once.
      const std::string cookie = set.header("Set-Cookie");
      const std::string prefix = "__FenuWebSessionCookie__=\"";
      const std::size_t start = cookie.find(prefix);
      const std::size_t end = start == std::string::npos ? start : cookie.find('"', start + prefix.size());
      if (end == std::string::npos || end == start + prefix.size()) {
        wrong += kRequests;
        return;
      }
      const std::string id = cookie.substr(start + prefix.size(), end - start - prefix.size());
      const std::string header = "Cookie: __FenuWebSessionCookie__=" + id;
      for (int r = 1; r < kRequests; ++r) {
        const bool dynamic = r % 4 != 0;
        const fenu_test::HttpAnswer answer = client.get(server.url(dynamic ? "/get.fenu" : "/static.txt"), {header});
        if (answer.status != 200 || answer.body != (dynamic ? std::to_string(c) : "s")) ++wrong;
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
