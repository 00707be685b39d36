// The HTTP client against a POCO server on the loopback address: bodies
// with and without a length, HEAD, redirects and their limits, cookies, the
// referer, failures, time and size limits, and the progress of a transfer.
#include "fenucore/web/HttpRequest.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/tests/support/TestService.h"
#include "fenucore/libraries/web/HttpFunctions.h"
#include "fenucore/web/tests/support/LoopbackHttpServer.h"

namespace {

using FENU_HTTP_Library::HttpRequest;
using FENU_HTTP_Library::HttpResponseInfo;
using fenu_test::LoopbackHttpServer;

// The search moves on by one character after a hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// GoogleTest makes a new fixture object for each test, so every test has its own server and the
// request count starts afresh.
class HttpClient : public ::testing::Test {
 protected:
  LoopbackHttpServer server_;
};

TEST_F(HttpClient, BodiesWithAndWithoutADeclaredLength) {
  struct Case {
    const char* path;
    std::size_t size;
    int64_t contentLength;
  };
  // A content length of -1 means that the server declared none, as with the three chunks of 100
  // bytes. The empty body declares 0, which must stay distinct from -1. The download size is the
  // number of bytes received in either case.
  const Case cases[] = {
      {"/bytes?n=1000", 1000, 1000},
      {"/chunks?n=100&k=3", 300, -1},
      {"/empty", 0, 0},
  };
  for (const Case& c : cases) {
    HttpRequest request;
    ASSERT_TRUE(request.isSetUp());
    const HttpResponseInfo info = request.get(server_.url(c.path));
    EXPECT_EQ(request.status(), 0) << c.path << ": " << request.errorText();
    EXPECT_EQ(info.url, server_.url(c.path));
    EXPECT_EQ(info.responseCode, 200) << c.path;
    EXPECT_EQ(info.body.size(), c.size) << c.path;
    EXPECT_EQ(info.contentLength, c.contentLength) << c.path;
    EXPECT_EQ(info.downloadSize, static_cast<int64_t>(c.size)) << c.path;
    EXPECT_EQ(info.contentType, "text/plain") << c.path;
    EXPECT_EQ(info.primaryIp, "127.0.0.1");
    EXPECT_EQ(info.scheme, "HTTP");
  }
  HttpRequest request;
  // The server's bytes run through the alphabet and start over: 26 letters and then "abcd" make
  // 30.
  EXPECT_EQ(request.get(server_.url("/bytes?n=30")).body, "abcdefghijklmnopqrstuvwxyzabcd");
}

TEST_F(HttpClient, AHeadRequestGivesTheDeclaredSizeWithoutTheBody) {
  HttpRequest request;
  const HttpResponseInfo info = request.getSize(server_.url("/bytes?n=1234"));
  EXPECT_EQ(info.responseCode, 200);
  EXPECT_EQ(info.body, "");
  EXPECT_EQ(info.contentLength, 1234);
  // No body bytes arrive for a HEAD request, so this count stays 0 while the declared length is
  // 1234.
  EXPECT_EQ(request.readContentLength(), 0);
  EXPECT_EQ(request.contentLength(), 1234);
}

TEST_F(HttpClient, ARedirectChainIsFollowedAndEveryResponsesHeadersKept) {
  HttpRequest request;
  // The counter in the address falls with each redirect, from 3 to 0, so three 302 responses come
  // before the final 200. The header text holds all four, and the effective address is that of the
  // last hop.
  const HttpResponseInfo info = request.get(server_.url("/hop?k=3"));
  EXPECT_EQ(info.responseCode, 200);
  EXPECT_EQ(info.body, "arrived");
  EXPECT_EQ(count(info.headerText, "HTTP/1.1 302"), 3u) << info.headerText;
  EXPECT_EQ(count(info.headerText, "HTTP/1.1 200"), 1u) << info.headerText;
  EXPECT_EQ(info.effectiveUrl, server_.url("/hop?k=0"));
}

TEST_F(HttpClient, RedirectsStopAfterTwentyAndNeverLeaveHttp) {
  HttpRequest loop;
  loop.get(server_.url("/loop"));
  EXPECT_NE(loop.status(), 0);
  EXPECT_NE(std::string(loop.errorText()).find("Maximum (20) redirects followed"), std::string::npos)
      << loop.errorText();
  // The first request and the twenty redirects that were followed make 21; the next redirect is
  // not sent.
  EXPECT_EQ(server_.requests(), 21);

  // A redirect to another scheme must fail as a request, with the scheme named in the error text
  // and nothing in the body.
  HttpRequest toFile;
  const HttpResponseInfo info = toFile.get(server_.url("/tofile"));
  EXPECT_NE(toFile.status(), 0);
  EXPECT_NE(std::string(toFile.errorText()).find("file"), std::string::npos) << toFile.errorText();
  EXPECT_EQ(info.body, "");
}

TEST_F(HttpClient, ACookieLastsOneCallOnly) {
  HttpRequest request;
  EXPECT_EQ(request.get(server_.url("/setcookie")).body, "c=1");
  // The same object is used again here, so a cookie kept between calls would show up in the body.
  // The new object below shows that none is shared between objects either.
  EXPECT_EQ(request.get(server_.url("/cookie")).body, "none");
  HttpRequest next;
  EXPECT_EQ(next.get(server_.url("/cookie")).body, "none");
}

TEST_F(HttpClient, TheRefererIsTheUrlsHost) {
  // The referer is what stands between "//" and the next slash, with the port kept. Without "//"
  // the text counts from its start, so "host:8080/x" gives "host:8080" and the colon is not taken
  // for the end of a scheme. A lone slash leaves nothing.
  const std::pair<const char*, const char*> cases[] = {
      {"https://example.org:8443/a/b", "example.org:8443"},
      {"http://example.org", "example.org"},
      {"host:8080/x", "host:8080"},
      {"plain", "plain"},
      {"/", ""},
      {"//h/p", "h"},
  };
  for (const auto& [url, referer] : cases) EXPECT_EQ(FENU_HTTP_Library::refererOf(url), referer) << url;
  HttpRequest request;
  EXPECT_EQ(request.get(server_.url("/referer")).body, "127.0.0.1:" + std::to_string(server_.port()));
}

TEST_F(HttpClient, FailuresLeaveLibcurlsText) {
  struct Case {
    std::string url;
    const char* text;  // a part of the error text
  };
  // The three cases fail at different stages: while connecting to a port where nothing listens, in
  // the middle of a body, and before any connection because of the scheme.
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(fenu_test::closedLoopbackPort()) + "/", "Couldn't connect"},
      // 100 bytes declared, 50 sent.
      {server_.url("/short"), "transfer closed with 50 bytes remaining"},
      {"ftp://127.0.0.1/x", "not supported"},
  };
  for (const Case& c : cases) {
    HttpRequest request;
    request.get(c.url);
    EXPECT_NE(request.status(), 0) << c.url;
    EXPECT_NE(std::string(request.errorText()).find(c.text), std::string::npos) << c.url << ": " << request.errorText();
  }
  // A success afterwards empties the text.
  HttpRequest request;
  // The same object first fails and then succeeds, which would reveal an error text left over from
  // the earlier call.
  request.get(cases[0].url);
  request.get(server_.url("/empty"));
  EXPECT_STREQ(request.errorText(), "");
}

TEST_F(HttpClient, ASlowServerMeetsTheTimeLimit) {
  HttpRequest request;
  // The server would wait 5000 ms and the limit is 1000 ms. The bound of two seconds below leaves
  // one second of slack for a busy machine, yet still proves that the call did not wait for the
  // answer.
  request.setTimeouts(1000, 1000);
  const auto start = std::chrono::steady_clock::now();
  const HttpResponseInfo info = request.get(server_.url("/slow?ms=5000"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_NE(request.status(), 0);
  EXPECT_NE(std::string(request.errorText()).find("timed out"), std::string::npos) << request.errorText();
  EXPECT_EQ(info.body, "");
}

TEST_F(HttpClient, ABodyOverTheSizeLimitIsRefused) {
  // The first body declares its 2000 bytes, so its size is known from the headers. The second is
  // chunked, 2 times 600 bytes, and passes the limit only as the data arrives. In both cases no
  // more than 1000 bytes may be kept.
  for (const char* path : {"/bytes?n=2000", "/chunks?n=600&k=2"}) {
    HttpRequest request;
    request.setMaxBodyBytes(1000);
    request.get(server_.url(path));
    EXPECT_NE(request.status(), 0) << path;
    EXPECT_NE(std::string(request.errorText()), "") << path;
    EXPECT_LE(request.body().size(), 1000u) << path;
  }
  HttpRequest request;
  request.setMaxBodyBytes(1000);
  // The limit is inclusive: a body of exactly 1000 bytes passes.
  EXPECT_EQ(request.get(server_.url("/bytes?n=1000")).body.size(), 1000u);
}

// A progress function of the program: notes its two arguments.
class ProgressRecorder final : public FENU_Evaluator::EvCell {
 public:
  // The arguments come from the current evaluation state, so a program must be active on the
  // thread when this is called. They are noted as a pair: the bytes so far and the total.
  int64_t applyAsInt() override {
    FENU_Evaluator::EvaluationState& state = FENU_Evaluator::currentEvaluationState();
    calls().emplace_back(state.argument(1).asInt(), state.argument(2).asInt());
    return 0;
  }
  // The list is shared by all recorders and outlives them, so a test has to clear it before each
  // run.
  static std::vector<std::pair<int64_t, int64_t>>& calls() {
    static std::vector<std::pair<int64_t, int64_t>> list;
    return list;
  }
};

TEST_F(HttpClient, TheProgressFunctionIsCalledOncePerPieceWithTheBytesSoFarAndTheTotal) {
  fenu_test::TestProgram program;
  // Activation comes before the evaluation state is fetched below, since the callback takes its
  // arguments from that state.
  program.program->activate();
  using Calls = std::vector<std::pair<int64_t, int64_t>>;
  struct Case {
    const char* path;
    Calls calls;
  };
  // The pauses of 50 ms keep the pieces apart, so that each one arrives on its own and gives its
  // own call. The total is -1 for chunks, where no length is declared, and 300 where it is. An
  // empty body gives no call at all.
  const Case cases[] = {
      {"/chunks?n=100&k=3&pause=50", {{100, -1}, {200, -1}, {300, -1}}},
      {"/pieces?n=100&k=3&pause=50", {{100, 300}, {200, 300}, {300, 300}}},
      {"/empty", {}},
  };
  FENU_Evaluator::EvaluationState& state = FENU_Evaluator::currentEvaluationState();
  for (const Case& c : cases) {
    ProgressRecorder::calls().clear();
    ProgressRecorder progress;
    FENU_Libraries::HttpRequestWithCallback request(progress);
    // The cells in use are compared before and after the transfer: every cell a callback took for
    // its call must have been given back.
    const std::size_t depth = state.cellsInUse();
    EXPECT_EQ(request.get(server_.url(c.path)).body.size(), c.calls.empty() ? 0u : 300u) << c.path;
    EXPECT_EQ(ProgressRecorder::calls(), c.calls) << c.path;
    EXPECT_EQ(state.cellsInUse(), depth) << c.path;
  }
  program.program->deactivate();
}

}  // namespace

// HTTPS against a server whose certificate a throwaway authority signed:
// trusted only when FENU_CA_FILE names that authority.
class HttpsClient : public ::testing::Test {
 protected:
  // The variable belongs to the whole process, so it is removed even after a failed assertion and
  // does not reach later tests.
  void TearDown() override { unsetenv("FENU_CA_FILE"); }
};

TEST_F(HttpsClient, ThePeerIsVerifiedAgainstTheNamedAuthority) {
  const fenu_test::TestCertificates certificates;
  ASSERT_TRUE(certificates.made());
  const LoopbackHttpServer server(certificates.keyFile(), certificates.certificateFile());

  // The environment the tests run in may have the variable set, so it is removed before the first
  // request.
  unsetenv("FENU_CA_FILE");
  HttpRequest untrusted;
  // The response code is 0 because the TLS handshake fails before any HTTP response arrives.
  EXPECT_EQ(untrusted.get(server.url("/bytes?n=5")).responseCode, 0);
  EXPECT_NE(untrusted.status(), 0);
  EXPECT_NE(std::string(untrusted.errorText()).find("certificate"), std::string::npos) << untrusted.errorText();

  // The last argument overwrites an existing value. A new request object is made afterwards, so
  // the result does not depend on what the first one set up.
  setenv("FENU_CA_FILE", certificates.caFile().c_str(), 1);
  EXPECT_EQ(HttpRequest::caInfoFile(), certificates.caFile());
  HttpRequest trusted;
  const HttpResponseInfo info = trusted.get(server.url("/bytes?n=5"));
  EXPECT_EQ(trusted.status(), 0) << trusted.errorText();
  EXPECT_EQ(info.responseCode, 200);
  EXPECT_EQ(info.body, "abcde");
  EXPECT_EQ(info.scheme, "HTTPS");
  EXPECT_TRUE(info.sslVerified);
}
