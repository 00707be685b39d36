// The Web library's functions as programs of a web request use them:
// through the registry, the web service and the web job.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fenucore/web/tests/support/LoopbackHttpServer.h"
#include "fenucore/web/tests/support/TestWebRequest.h"
#include "fenucore/web/tests/support/TestWebSite.h"

namespace {

using fenu_test::TestWebRequest;
using fenu_test::TestWebResponse;
using fenu_test::TestWebSite;

// gtest builds this fixture anew for each test, so a test starts with its own site object.
// Programs go into the site as files and are then asked for by name, the way a request from a host
// reaches them.
class WebLibrary : public ::testing::Test {
 protected:
  // The program in a file of its own, asked for with the query and the
  // Cookie header.
  std::unique_ptr<TestWebResponse> run(const std::string& file, const std::string& program,
                                       const std::string& query = "", const std::string& cookies = "") {
    // Writing comes before asking, so a test may give the same file name a new program again and
    // again. The table tests rely on this: variables.fenu is rewritten for eight cases in a row,
    // and each answer must come from the latest text.
    site_.write(file, program);
    return serve(file, query, cookies);
  }
  // Asks for a file that is already in the site, which lets a test repeat a request with another
  // query or cookie while the program stays untouched. A request without cookies starts outside
  // any session.
  std::unique_ptr<TestWebResponse> serve(const std::string& file, const std::string& query = "",
                                         const std::string& cookies = "") {
    const auto request = site_.request(file);
    request->fields.queryString = kvu::kvuStdString(std::string_view(query));
    // The same path info goes with all requests made here, and the httpPathInfo() case expects
    // exactly this text.
    request->fields.pathInfo = "/more/path";
    request->fields.cookiesString = kvu::kvuStdString(std::string_view(cookies));
    auto response = std::make_unique<TestWebResponse>();
    // The checks here are EXPECT, because gtest's ASSERT returns without a value and so does not
    // compile in a function that returns one. After a failure the response is still handed back
    // and the caller goes on.
    EXPECT_TRUE(TestWebSite::serve(*request, *response)) << file;
    // The content is part of the message because a program that fails puts its error text there.
    EXPECT_EQ(response->sentStatus, 200) << file << ": " << response->sentResource.content;
    return response;
  }

  TestWebSite site_;
};

TEST_F(WebLibrary, TheVariableFunctionsReadTheRequest) {
  struct Case {
    const char* program;
    // A std::string and not a const char*, since the site's host is known only at run time.
    std::string expected;
  };
  // The query for all cases is a=1, so a has a value and b is null. No cookie is sent, so the
  // session has no variables and Session() is an empty list.
  const Case cases[] = {
      {"Form()", "[<'a','1'>]"},
      {"FormValue('a')", "1"},
      {"isNull(FormValue('b'))", "true"},
      {"httpHost()", site_.host()},
      {"httpScript()", "/variables.fenu"},
      {"httpPathInfo()", "/more/path"},
      {"isNull(SessionValue('x')) && isNull(ServiceValue('x'))", "true"},
      {"Session()", "[]"},
  };
  for (const Case& c : cases) {
    const auto response = run("variables.fenu", c.program, "a=1");
    EXPECT_EQ(response->sentResource.content.str(), c.expected) << c.program;
  }
}

TEST_F(WebLibrary, AModuleLevelFormValueIsReadAgainForEachRequest) {
  // n is defined in the module's where clause, outside any function. The file is written once and
  // the two requests differ in their query alone, so a value of n kept from the first request
  // would show up as a second "1".
  site_.write("n.fenu", "n\nwhere { n = FormValue('n'); }\n");
  EXPECT_EQ(serve("n.fenu", "n=1")->sentResource.content.str(), "1");
  EXPECT_EQ(serve("n.fenu", "n=2")->sentResource.content.str(), "2");
}

// The functions nest, so the outermost one decides last: mimeSetFilename around mimeAsAttachment
// changes the name to v.csv and also turns the attachment into an inline resource.
TEST_F(WebLibrary, AMimeResultKeepsItsTypeFileNameAndDisposition) {
  struct Case {
    const char* program;
    const char* type;
    const char* fileName;
    // True does not by itself give a disposition: a resource without a file name is inline and its
    // disposition stays empty.
    bool isInline;
    const char* disposition;
  };
  const Case cases[] = {
      {"mimeAsAttachment(mimeResource('text/csv', 'a,b'), 'r.csv')", "text/csv", "r.csv", false,
       "attachment; filename=\"r.csv\""},
      {"mimeSetFilename(mimeAsAttachment(mimeResource('text/csv', 'a,b'), 'r.csv'), 'v.csv')", "text/csv", "v.csv",
       true, "inline; filename=\"v.csv\""},
      {"mimeResource('text/csv', 'a,b')", "text/csv", "", true, ""},
      // No type of its own: the service's default.
      {"mimeResource('', 'a,b')", "text/html", "", true, ""},
  };
  for (const Case& c : cases) {
    const auto response = run("mime.fenu", c.program);
    // A reference into the response, which lives until the end of the loop body.
    const kvu::MimeResource& sent = response->sentResource;
    EXPECT_EQ(sent.type.str(), c.type) << c.program;
    EXPECT_EQ(sent.content.str(), "a,b") << c.program;
    EXPECT_EQ(sent.fileName.str(), c.fileName) << c.program;
    EXPECT_EQ(sent.isInline, c.isInline) << c.program;
    EXPECT_EQ(response->sentDisposition, c.disposition) << c.program;
  }
}

// The first request has no cookie and gets a new session, whose id is part of the action's text.
// Sending that session's cookie back must give the same action, and leaving it out must give
// another one.
TEST_F(WebLibrary, TheAnswerActionIsTheSessionsUntilAskClearsIt) {
  site_.write("action.fenu", "answerAction()");
  const auto first = serve("action.fenu");
  const std::string action = first->sentResource.content.str();
  // rfind with position 0 looks at the beginning of the text alone, so this is a prefix test. It
  // is an ASSERT because the next line subtracts 6 from the size, which would wrap around for a
  // shorter text and make substr throw.
  ASSERT_EQ(action.rfind("__answer__" + first->sessionIdSent() + ".", 0), 0u) << action;
  EXPECT_EQ(action.substr(action.size() - 6), "8.fenu");
  EXPECT_EQ(serve("action.fenu", "", first->cookieHeader())->sentResource.content.str(), action);
  EXPECT_NE(serve("action.fenu")->sentResource.content.str(), action);
  // ask gives no answer in any host, and the session's next action is new.
  EXPECT_EQ(run("ask.fenu", "ask('<p>?</p>')", "", first->cookieHeader())->sentResource.content.str(), "[]");
  // The same request gave the old action before ask ran, so the difference here comes from ask.
  EXPECT_NE(serve("action.fenu", "", first->cookieHeader())->sentResource.content.str(), action);
}

TEST_F(WebLibrary, ACommittedSessionVariableIsSeenByTheSessionsNextRequestOnly) {
  // The program's answer is the transaction's own result, "true", and not the value it sets.
  site_.write("set.fenu", "t()\nwhere { t() = transaction { set x = 42; }; }\n");
  site_.write("get.fenu", "ifNull(SessionValue('x'), 'none')");
  // This response carries the cookie of the session that now holds x. Both later requests with
  // that cookie see 42, and the one without it falls back to 'none'.
  const auto set = serve("set.fenu");
  EXPECT_EQ(set->sentResource.content.str(), "true");
  EXPECT_EQ(serve("get.fenu", "", set->cookieHeader())->sentResource.content.str(), "42");
  EXPECT_EQ(serve("get.fenu")->sentResource.content.str(), "none");
  EXPECT_EQ(run("all.fenu", "Session()", "", set->cookieHeader())->sentResource.content.str(), "[<'x','42'>]");
}

TEST_F(WebLibrary, TheHttpFunctionsFetchFromALoopbackServer) {
  const fenu_test::LoopbackHttpServer server;
  // A port on which nothing listens, for the cases where the connection itself must fail.
  const std::string refused = "'http://127.0.0.1:" + std::to_string(fenu_test::closedLoopbackPort()) + "/'";
  // Puts the address in single quotes, so it can be pasted into a program as a string literal.
  const auto url = [&](const char* path) { return "'" + server.url(path) + "'"; };
  struct Case {
    std::string program;
    std::string expected;  // the answer, or its beginning when it ends in "..."
  };
  // The expected texts follow from the query: n=5 gives the first five letters, and n=3 with k=2
  // gives "abc" twice. httpGetSize answers -1 for the chunked reply as well as for the refused
  // connection. In the callback case on /short, the transfer's error replaces the function's own
  // result 0.
  const Case cases[] = {
      {"httpGet(" + url("/bytes?n=5") + ")", "abcde"},
      {"httpGet(" + url("/chunks?n=3&k=2") + ")", "abcabc"},
      {"httpGet(" + url("/hop?k=2") + ")", "arrived"},
      // Error pages arrive whole and are the content.
      {"httpGet(" + url("/status?code=404") + ")", "status 404"},
      {"httpGet(" + url("/short") + ")", "Error in HTTP GET: transfer closed with 50 bytes remaining to read"},
      {"httpGet(" + refused + ")", "Error in HTTP GET: Failed to connect..."},
      {"httpGet(" + url("/tofile") + ")", "Error in HTTP GET: ..."},
      {"httpGetSize(" + url("/bytes?n=1234") + ")", "1234"},
      {"httpGetSize(" + url("/chunks?n=3&k=2") + ")", "-1"},
      {"httpGetSize(" + refused + ")", "-1"},
      {"httpGet_callback(" + url("/pieces?n=3&k=2") + ", \\r, t: r + t)", "abcabc"},
      {"httpGet_callback(" + url("/short") + ", \\r, t: 0)",
       "Error in HTTP GET: transfer closed with 50 bytes remaining to read"},
  };
  for (const Case& c : cases) {
    const auto response = run("http.fenu", c.program);
    const std::string& content = response->sentResource.content.str();
    // Dots count only at the very end of the expected text. "Error in HTTP GET: Failed to
    // connect..." has them at 36 with a length of 39, so the first 36 characters are compared. The
    // npos test is needed because npos + 3 wraps around to 2, which is the length of "-1".
    const std::size_t dots = c.expected.rfind("...");
    if (dots != std::string::npos && dots + 3 == c.expected.size())
      EXPECT_EQ(content.substr(0, dots), c.expected.substr(0, dots)) << c.program << ": " << content;
    else
      EXPECT_EQ(content, c.expected) << c.program;
  }
}

TEST_F(WebLibrary, AProgressFunctionThatFailsEndsTheTransferWithItsOwnError) {
  const fenu_test::LoopbackHttpServer server;
  // The divisor t - t makes the function fail while it handles a piece, with three pieces of ten
  // bytes to come in all.
  site_.write("divide.fenu", "httpGet_callback('" + server.url("/chunks?n=10&k=3&pause=20") + "', \\r, t: r / (t - t))");
  // Built by hand because the fixture's serve expects status 200.
  const auto request = site_.request("divide.fenu");
  TestWebResponse response;
  // A failing program still counts as served: the result is true and the failure shows in the
  // status.
  ASSERT_TRUE(TestWebSite::serve(*request, response));
  EXPECT_EQ(response.sentStatus, 500);
  EXPECT_NE(response.sentResource.content.str().find("Division by zero!"), std::string::npos)
      << response.sentResource.content;
}

}  // namespace
