// A request through the registry, the web service and the web job, as a
// host sends it: the program's answer, the session cookie and its round
// trip, and the failures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "fenucore/util/MakeSharedProtected.h"
#include "fenucore/web/WebJob.h"
#include "fenucore/web/WebService.h"
#include "fenucore/web/WebServiceRegistry.h"
#include "fenucore/web/tests/support/TestWebRequest.h"
#include "fenucore/web/tests/support/TestWebSite.h"

namespace {

using fenu_test::TestWebRequest;
using fenu_test::TestWebResponse;
using fenu_test::TestWebSite;
using FENU_WebService::WebService;

class WebJobRun : public ::testing::Test {
 protected:
  // The second program leaves its parenthesis open on purpose, so that it fails when it is parsed.
  void SetUp() override {
    site_.write("hello.fenu", "\"Hello, \" + \"world!\"\n");
    site_.write("broken.fenu", "(1 + 2\n");
  }

  // A request for the file, with the Cookie header, served as a host does.
  std::unique_ptr<TestWebResponse> serve(const std::string& file, const std::string& cookies = "") {
    const auto request = site_.request(file);
    request->fields.cookiesString = kvu::kvuStdString(std::string_view(cookies));
    auto response = std::make_unique<TestWebResponse>();
    // The check does not stop the function, because GoogleTest's fatal assertions cannot be used
    // in a function that returns a value.
    EXPECT_TRUE(TestWebSite::serve(*request, *response)) << file;
    return response;
  }
  // The lookup goes through the process-wide registry and makes the service if no earlier request
  // did.
  std::shared_ptr<WebService> service() {
    return FENU_WebService::WebServiceRegistry::instance().findService(*site_.request("hello.fenu"));
  }

  TestWebSite site_;
};

// The job gives its result cell back on the thread that ran it: the server
// thread that drops the job afterwards would keep the cell in its own pool.
TEST_F(WebJobRun, TheJobKeepsNoResultCellOnceItHasRun) {
  const auto request = site_.request("hello.fenu");
  TestWebResponse response;
  // The job is built and run directly here, without the service's own request handling, so the
  // test can look at it after the run.
  const auto job = kvu::make_shared_protected<FENU_WebService::WebJob>(*service(), *request, response);
  job->execute();
  // The shared pointer still holds the job at this point, so the cell must have been given back by
  // execute and not by the destructor.
  EXPECT_EQ(job->evaluation.result, nullptr);
  EXPECT_EQ(response.resource.content.str(), "Hello, world!");
}

TEST_F(WebJobRun, AProgramAnswersItsResultInTheDefaultTypeWithTheSessionCookie) {
  const auto response = serve("hello.fenu");
  EXPECT_EQ(response->sends, 1);
  EXPECT_EQ(response->sentStatus, 200);
  EXPECT_EQ(response->sentResource.type.str(), "text/html");
  EXPECT_EQ(response->sentResource.content.str(), "Hello, world!");
  EXPECT_TRUE(response->sentResource.isInline);
  EXPECT_EQ(response->sentDisposition, "");
  // The id is made anew for each session, so the test takes it from the answer and builds the
  // expected cookie text around it.
  const std::string id = response->sessionIdSent();
  EXPECT_EQ(id.size(), 32u);
  ASSERT_EQ(response->sentCookies.size(), 1u);
  EXPECT_EQ(response->sentCookies[0], "__FenuWebSessionCookie__=\"" + id + "\"; Path=/; HttpOnly; SameSite=Strict");
}

TEST_F(WebJobRun, TheCookieBringsBackTheSessionAndAnUnknownIdGetsANewOne) {
  const auto first = serve("hello.fenu");
  const std::string id = first->sessionIdSent();
  // Another cookie stands before the session cookie, so the session must be found by its name and
  // not by its position.
  const auto second = serve("hello.fenu", "theme=dark; " + first->cookieHeader());
  EXPECT_EQ(second->sessionIdSent(), id);
  EXPECT_EQ(second->sentResource.content.str(), "Hello, world!");
  // One session after two requests shows that the second request continued the first one's
  // session.
  EXPECT_EQ(service()->sessionCount(), 1u);

  // This id has the right length and form, but the service never issued it. It must not be
  // adopted: the answer carries a third id, and the session count rises to 2.
  const auto unknown = serve("hello.fenu", "__FenuWebSessionCookie__=\"0123456789abcdef0123456789abcdef\"");
  EXPECT_NE(unknown->sessionIdSent(), id);
  EXPECT_NE(unknown->sessionIdSent(), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(unknown->sessionIdSent().size(), 32u);
  EXPECT_EQ(service()->sessionCount(), 2u);
}

// The host's thread runs the job and its evaluation: handing either to a
// worker would only make that thread wait.
TEST_F(WebJobRun, ARequestRunsOnTheThreadThatAsksForIt) {
  EXPECT_EQ(serve("hello.fenu")->sentResource.content.str(), "Hello, world!");
  // The answer has already arrived by now, so a worker in either queue would mean that the request
  // had been handed over.
  EXPECT_EQ(service()->requestQueue().counts().workers, 0u);
  EXPECT_EQ(service()->evaluatorQueue().counts().workers, 0u);
}

TEST_F(WebJobRun, AFailedRunAnswersItsMessagesAsPlainTextWithStatus500) {
  struct Case {
    const char* file;
    const char* message;  // a part of the answer
  };
  // One program is found but cannot be parsed, the other file does not exist. Both take the same
  // path to the client: status 500, plain text and the message.
  const Case cases[] = {{"broken.fenu", "Parameter list not closed!"}, {"missing.fenu", "Cannot open file: "}};
  for (const Case& c : cases) {
    const auto response = serve(c.file);
    EXPECT_EQ(response->sentStatus, 500) << c.file;
    EXPECT_EQ(response->sentResource.type.str(), "text/plain") << c.file;
    EXPECT_NE(response->sentResource.content.str().find(c.message), std::string::npos)
        << c.file << ": " << response->sentResource.content;
    EXPECT_EQ(response->keptText.str(), response->sentResource.content.str());
    // A failed run still belongs to a session, so its cookie goes out with the error.
    EXPECT_EQ(response->sessionIdSent().size(), 32u) << c.file;
  }
}

// A request whose host side fails while the job reads it.
class FailingRequest : public TestWebRequest {
 public:
  using TestWebRequest::TestWebRequest;
  // The job reads the query string while it prepares the run, so the exception arises inside the
  // job and not in the test's own code.
  kvu::kvuStdString queryString() override { throw std::runtime_error("the connection is gone"); }
};

TEST_F(WebJobRun, AThrowingStepIsTheJobsMessage) {
  FailingRequest request(site_.host(), site_.root(), "/hello.fenu");
  TestWebResponse response;
  // A throwing step does not make the call fail. The request counts as served, and the exception's
  // text becomes the answer after a fixed prefix, ending in a line break.
  ASSERT_TRUE(TestWebSite::serve(request, response));
  EXPECT_EQ(response.sentStatus, 500);
  EXPECT_EQ(response.sentResource.type.str(), "text/plain");
  EXPECT_EQ(response.sentResource.content.str(), "WebJob processing exception: the connection is gone\n");
  EXPECT_EQ(response.sessionIdSent().size(), 32u);
}

TEST_F(WebJobRun, ARequestTheServiceDoesNotTakeRunsNothing) {
  const auto request = site_.request("hello.fenu");
  // Only the host changes; the application root is still the one of this site. The refusal
  // therefore rests on the host name alone.
  request->fields.host = "elsewhere.test";
  TestWebResponse response;
  ASSERT_NE(service(), nullptr);
  // The false result comes with an untouched response: no session cookie was set and no content
  // was written.
  EXPECT_FALSE(service()->processRequest(*request, response));
  EXPECT_TRUE(response.cookies.empty());
  EXPECT_TRUE(response.resource.content.empty());
}

// A web service whose sessions age only when the test says so.
class ClockedWebService : public WebService {
 public:
  using WebService::WebService;
  // Time moves only through this call, so the tests need no real waiting. The counter is atomic,
  // which lets the clock be read on another thread while it is moved.
  void advance(Clock::duration by) { now_.fetch_add(by.count()); }

 protected:
  Clock::time_point sessionClock() const override { return Clock::time_point(Clock::duration(now_.load())); }

 private:
  // The clock starts at 1000 hours after its epoch, expressed in its own ticks.
  std::atomic<Clock::rep> now_{std::chrono::duration_cast<Clock::duration>(std::chrono::hours(1000)).count()};
};

TEST(WebSessions, ASessionIdleLongerThanTheConfiguredTimeIsReplaced) {
  TestWebSite site("    <sessions idle=\"5\"/>\n");
  site.write("hello.fenu", "\"hi\"");
  auto* configuration = new FENU_WebService::WebServiceConfiguration();
  ASSERT_TRUE(configuration->readServiceFile(kvu::kvuStdString(std::string_view(site.root() + "/www.fsvc"))));
  // The service is made directly from the configuration, because the registry would create a plain
  // WebService that follows the real clock.
  const auto service = kvu::make_shared_protected<ClockedWebService>(configuration);
  // Each call returns the session cookie in the form of a Cookie header, so the result of one call
  // can be passed to the next.
  const auto ask = [&](const std::string& cookies) {
    const auto request = site.request("hello.fenu");
    request->fields.cookiesString = kvu::kvuStdString(std::string_view(cookies));
    TestWebResponse response;
    EXPECT_TRUE(service->processRequest(*request, response));
    response.send();
    return response.cookieHeader();
  };
  const std::string first = ask("");
  // Four seconds are within the limit of 5, so the session is kept. The six seconds added
  // afterwards exceed it even when counted from this second request.
  service->advance(std::chrono::seconds(4));
  EXPECT_EQ(ask(first), first);
  service->advance(std::chrono::seconds(6));
  const std::string renewed = ask(first);
  EXPECT_NE(renewed, first);
  // The count is still 1 after the renewal: the expired session is gone and the new one has taken
  // its place.
  EXPECT_EQ(service->sessionCount(), 1u);
}

}  // namespace
