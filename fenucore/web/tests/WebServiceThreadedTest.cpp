// Requests from many host threads at once: first requests for one host, one
// session shared by concurrent requests, and hosts no service takes.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fenucore/web/WebService.h"
#include "fenucore/web/WebServiceRegistry.h"
#include "fenucore/web/tests/support/TestWebRequest.h"
#include "fenucore/web/tests/support/TestWebSite.h"

namespace {

using fenu_test::TestWebResponse;
using fenu_test::TestWebSite;
using FENU_WebService::WebService;
using FENU_WebService::WebServiceRegistry;

// Runs body(i) on n threads that start together.
template <class Body>
void onThreads(int n, Body body) {
  // Counts the threads that have arrived. Each one adds itself and then yields until the count is
  // n, so no body starts before the last thread is running.
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i)
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < n) std::this_thread::yield();
      body(i);
    });
  // Joining before the return keeps the captured references valid, and lets the caller read what
  // the bodies wrote without a lock.
  for (std::thread& thread : threads) thread.join();
}

TEST(WebServiceThreaded, SixteenFirstRequestsForOneHostMakeOneService) {
  WebServiceRegistry registry;
  TestWebSite site;
  // Sized before the threads start, so each thread writes to a slot of its own and the vector does
  // not grow meanwhile.
  std::vector<std::shared_ptr<WebService>> found(16);
  onThreads(16, [&](int i) { found[i] = registry.findService(*site.request("index.fenu")); });
  ASSERT_NE(found[0], nullptr);
  for (const auto& service : found) EXPECT_EQ(service, found[0]);
  // Equal pointers alone would not show a second service left behind in the registry, so its
  // printed form is compared too.
  EXPECT_EQ(registry.print().str(), "Services: \n    " + site.serviceName() + "\n\nHosts: \n    " + site.host() +
                                        " ==> " + site.serviceName() + "\n");
}

TEST(WebServiceThreaded, EightThreadsShareOneSession) {
  TestWebSite site;
  site.write("hello.fenu", "\"Hello, \" + \"world!\"");
  TestWebResponse first;
  // This request has no cookie and makes the session. Its cookie must be known before the threads
  // start, as they all send it.
  ASSERT_TRUE(TestWebSite::serve(*site.request("hello.fenu"), first));
  const std::string cookie = first.cookieHeader();
  std::atomic<int> answered{0};
  onThreads(8, [&](int) {
    for (int round = 0; round < 10; ++round) {
      const auto request = site.request("hello.fenu");
      request->fields.cookiesString = kvu::kvuStdString(std::string_view(cookie));
      TestWebResponse response;
      // A round counts if the request is served with status 200, the right text and the cookie it
      // came with. A changed cookie would mean that the session was replaced.
      if (TestWebSite::serve(*request, response) && response.sentStatus == 200 &&
          response.sentResource.content.str() == "Hello, world!" && response.cookieHeader() == cookie)
        answered.fetch_add(1);
    }
  });
  // Eight threads with ten rounds each.
  EXPECT_EQ(answered.load(), 80);
  // Asks the shared registry, because serve is given none. The 81 requests must have left a single
  // session.
  EXPECT_EQ(WebServiceRegistry::instance().findService(*site.request("hello.fenu"))->sessionCount(), 1u);
}

TEST(WebServiceThreaded, BogusHostsFromEightThreadsLeaveTheServicesAsTheyWere) {
  WebServiceRegistry registry;
  TestWebSite site;
  TestWebSite unserved;
  // Makes the service of the first site. The second site stays without one, so the two halves of
  // the threads test an existing service and a root that could still make one.
  ASSERT_NE(registry.findService(*site.request("index.fenu")), nullptr);
  const kvu::kvuStdString before = registry.print();
  std::atomic<int> refused{0};
  onThreads(8, [&](int i) {
    for (int round = 0; round < 20; ++round) {
      // Half ask the served root, half a root whose www.fsvc lists other hosts.
      const auto request = (i % 2 == 0 ? site : unserved).request("index.fenu");
      // Thread i uses the numbers from i * 100 to i * 100 + 19, so all the names differ: thread 3
      // in round 7 asks for bogus307.test.
      request->fields.host = kvu::kvuStdString(std::string_view("bogus" + std::to_string(i * 100 + round) + ".test"));
      if (registry.findService(*request) == nullptr) refused.fetch_add(1);
    }
  });
  // Eight threads with twenty rounds each, all refused.
  EXPECT_EQ(refused.load(), 160);
  EXPECT_EQ(registry.print(), before);
}

}  // namespace
