// Requests a hostile client sends: each is answered with a 4xx (or, for a
// flood of multipart parts, in bounded time), and the server answers the
// next request as before.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "hosts/http/tests/LocalTestServer.h"

namespace {

using fenu_test::rawExchange;
using fenu_test::rawStatus;

// Google Test builds a new fixture for each test, so each one talks to a server object of its own,
// with these three files written before its first request.
class HostileRequests : public ::testing::Test {
 protected:
  HostileRequests() {
    const fenu_test::TestWebSite& site = server_.site();
    site.write("index.html", "<p>index</p>");
    site.write("list/b.txt", "b");
    // Shows one form field on each side of the part limit: with names counted from p0, p999 is the
    // thousandth part and p1000 the one after it.
    site.write("parts.fenu", "ifNull(FormValue('p999'), 'none') + '/' + ifNull(FormValue('p1000'), 'none')");
  }

  // Status of a GET of the target (sent as it stands) with extra header lines.
  int statusOf(const std::string& target, const std::string& headers = "") {
    // The target goes into the request line byte for byte, with no client library to tidy up dots
    // or percent signs. Connection: close lets the exchange end with this answer rather than with
    // a keep-alive time-out.
    return rawStatus(rawExchange(server_.port(), "GET " + target + " HTTP/1.1\r\nHost: " + server_.site().host() +
                                                     "\r\n" + headers + "Connection: close\r\n\r\n"));
  }

  // A failure here points to the hostile requests sent since the previous call.
  void expectStillServing() { EXPECT_EQ(statusOf("/index.html"), 200); }

  fenu_test::LocalTestServer server_;
};

TEST_F(HostileRequests, OversizedHeadersAreRefused) {
  std::string fields200;
  // About 2 KB in all, so only the number of fields is over a limit.
  for (int i = 0; i < 200; ++i) fields200 += "X-F" + std::to_string(i) + ": v\r\n";
  std::string fields40k;
  // Ten values of 4000 bytes stay within POCO's limits on value size and field count; only their
  // sum, over 40000 bytes, exceeds 32768. That is why this case expects 431 and not 400.
  for (int i = 0; i < 10; ++i) fields40k += "X-G" + std::to_string(i) + ": " + std::string(4000, 'g') + "\r\n";
  EXPECT_EQ(statusOf("/index.html", "X-Big: " + std::string(65536, 'a') + "\r\n"), 400);  // POCO: 8 KiB a value
  expectStillServing();
  EXPECT_EQ(statusOf("/index.html", fields200), 400);  // POCO: 100 fields
  expectStillServing();
  EXPECT_EQ(statusOf("/index.html", fields40k), 431);  // over the 32 KiB of all headers
  expectStillServing();
}

TEST_F(HostileRequests, OversizedBodiesAreRefusedBeforeTheyAreRead) {
  const std::string head = "POST /index.html HTTP/1.1\r\nHost: " + server_.site().host() + "\r\n";
  // Three bytes follow a declared 100 GB, so the refusal has to come from the declared length: the
  // rest of the body never arrives.
  EXPECT_EQ(rawStatus(rawExchange(server_.port(), head + "Content-Length: 100000000000\r\n\r\nabc")), 413);
  expectStillServing();

  std::string chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
  // A chunk size is hexadecimal: 10000 is 65536, the length of the data after it. With no
  // Content-Length, the total shows only as the chunks are counted.
  const std::string piece = "10000\r\n" + std::string(65536, 'c') + "\r\n";
  for (int i = 0; i < 320; ++i) chunked += piece;  // 20 MiB
  chunked += "0\r\n\r\n";
  EXPECT_EQ(rawStatus(rawExchange(server_.port(), chunked)), 413);
  expectStillServing();
}

TEST_F(HostileRequests, AFloodOfMultipartPartsIsReadUpToTheLimitInBoundedTime) {
  std::string body;
  for (int i = 0; i < 100000; ++i)
    body += "--B\r\nContent-Disposition: form-data; name=\"p" + std::to_string(i) + "\"\r\n\r\nv\r\n";
  body += "--B--\r\n";
  const auto start = std::chrono::steady_clock::now();
  const std::string answer = rawExchange(
      server_.port(), "POST /parts.fenu HTTP/1.1\r\nHost: " + server_.site().host() +
                          "\r\nContent-Type: multipart/form-data; boundary=B\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(rawStatus(answer), 200);
  // The page's output ends the answer: p999 was read as "v", while p1000 was dropped and fell back
  // to 'none'. The parts over the limit are ignored, not answered with an error.
  EXPECT_EQ(answer.substr(answer.size() - 6), "v/none");
  expectStillServing();
}

TEST_F(HostileRequests, MalformedAndEscapingPathsAreRefusedBeforeTheDisk) {
  // A broken escape or an encoded NUL gives 400, a ".." segment 403, with "\" counting as a
  // separator like "/". "/list/../index.html" is refused although it would end inside the root.
  // Decoding happens once: "%252e" becomes the literal "%2e", a name that does not exist, hence
  // 404. The last case shows that these checks leave the query alone.
  const struct {
    const char* target;
    int status;
  } cases[] = {
      {"/index%zz.html", 400},        {"/index%2>.html", 400},         {"/index.html%", 400},
      {"/index.html%4", 400},         {"/index%00.html", 400},         {"/..%2findex.html", 403},
      {"/%2e%2e/index.html", 403},    {"/%2E%2E/index.html", 403},     {"/list/..%5cindex.html", 403},
      {"/list\\..\\index.html", 403}, {"/list/../index.html", 403},    {"/%252e%252e/index.html", 404},
      {"*", 400},                     {"/index.html?..%2f=%zz", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(statusOf(c.target), c.status);
  }
  expectStillServing();
}

TEST_F(HostileRequests, LinksOutOfTheRootAreNeitherServedNorListed) {
  const std::string root = server_.site().root();
  ASSERT_EQ(::symlink("/etc", (root + "/out").c_str()), 0);
  ASSERT_EQ(::symlink("/etc/hostname", (root + "/host.txt").c_str()), 0);
  ASSERT_EQ(::symlink((root + "/www.fsvc").c_str(), (root + "/conf.txt").c_str()), 0);
  ASSERT_EQ(::symlink((root + "/list").c_str(), (root + "/inside").c_str()), 0);
  EXPECT_EQ(statusOf("/out/"), 403);
  EXPECT_EQ(statusOf("/out/hostname"), 403);
  EXPECT_EQ(statusOf("/host.txt"), 403);
  EXPECT_EQ(statusOf("/host.txt/TEST"), 403);
  EXPECT_EQ(statusOf("/conf.txt"), 403);  // a configuration file under another name
  EXPECT_EQ(statusOf("/inside/b.txt"), 200);
  const std::string listing = rawExchange(server_.port(), "GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(rawStatus(listing), 200);
  // The angle brackets match an entry's whole text, so "out" inside another word does not count.
  // Finding "inside" below proves that links as such are still listed.
  EXPECT_EQ(listing.find(">out<"), std::string::npos) << listing;
  EXPECT_EQ(listing.find(">host.txt<"), std::string::npos);
  EXPECT_NE(listing.find(">inside<"), std::string::npos);
  expectStillServing();
}

// A working directory deleted while the server runs gives no root: nothing
// is served, rather than everything below "/".
TEST_F(HostileRequests, WithTheWorkingDirectoryDeletedNothingIsServed) {
  const std::string root = server_.site().root();
  const std::string gone = root + "/gone";
  ASSERT_EQ(::mkdir(gone.c_str(), 0700), 0);
  ASSERT_EQ(::chdir(gone.c_str()), 0);
  // Linux lets a process remove its own empty working directory; the process stays in it, but the
  // directory no longer has a path to look up.
  ASSERT_EQ(::rmdir(gone.c_str()), 0);
  for (const char* target : {"/etc/hostname", "/", "/etc/", "/index.html/TEST"}) {
    SCOPED_TRACE(target);
    const int status = statusOf(target);
    EXPECT_TRUE(status == 403 || status == 404) << status;
  }
  // The working directory belongs to the whole process, so it has to be valid again before
  // index.html can be served and before later tests run.
  ASSERT_EQ(::chdir(root.c_str()), 0);
  expectStillServing();
}

}  // namespace
