// fenuhttp's answers through a real POCO server with fenuhttp's factory:
// what each kind of path gives, listings, the diagnostic page, sessions,
// keep-alive and the log lines.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "hosts/http/LocalWebRequest.h"
#include "hosts/http/ServerLog.h"
#include "hosts/http/tests/LocalTestServer.h"

namespace {

using fenu_test::CurlClient;
using fenu_test::HttpAnswer;
using fenu_test::LocalTestServer;

// A new fixture is made for each test, so every test starts with its own server, site and unused
// client connection. The files written here are shared expectations: the tests spell out their
// contents, lengths and link texts, so changing one means changing the cases that name it.
class LocalAnswers : public ::testing::Test {
 protected:
  // The client takes its Host name from the server's site, so server_ must be declared before
  // client_: members are built in declaration order, whatever this list says.
  LocalAnswers() : client_(server_.site().host()) {
    const fenu_test::TestWebSite& site = server_.site();
    site.write("index.html", "<p>index</p>");
    // The length is given because the text starts with a zero byte, at which a plain C string
    // would end: 3 odd bytes, a space and "bytes" make 9.
    site.write("data.bin", std::string("\0\1\xff bytes", 9));
    site.write("empty.txt", "");
    site.write("page.txt", "<script>alert(1)</script>");
    site.write("style.css", "p {}");
    site.write("app.fenu", "'app:' + httpPathInfo()");
    site.write("upper.FENU", "'upper'");
    site.write("lib/x.FLIB", "x");
    site.write("list/b.txt", "b");
    // This name needs both kinds of escaping in a listing: percent-encoding in the link and HTML
    // entities in the text shown.
    site.write("list/a b<c>.txt", "a");
    site.write("list/.hidden", "h");
    site.write("list/sub/inner.txt", "i");
    // The body calls t(), which stores the form value v as x in the session; get.fenu below reads
    // it back, or gives 'none' in a session that has no x.
    site.write("set.fenu", "t()\nwhere { t() = transaction { set x = FormValue('v'); }; }\n");
    site.write("get.fenu", "ifNull(SessionValue('x'), 'none')");
    // 10^5 bytes: more than an answer joins to its head.
    site.write("big.fenu",
               "strReplaceAll(strReplaceAll(strReplaceAll(strReplaceAll('xxxxxxxxxx', 'x', 'xxxxxxxxxx'), 'x', "
               "'xxxxxxxxxx'), 'x', 'xxxxxxxxxx'), 'x', 'xxxxxxxxxx')");
  }

  // Uses the one client of the fixture, so successive calls can share a connection. No cookie is
  // sent, and the client keeps none, so session state does not carry over from one call to the
  // next.
  HttpAnswer get(const std::string& target) { return client_.get(server_.url(target)); }

  LocalTestServer server_;
  CurlClient client_;
};

TEST_F(LocalAnswers, EachKindOfPathGivesItsStatusTypeAndBody) {
  struct Case {
    const char* target;
    long status;
    const char* type;
    std::string body;  // exact, or what the body holds when contains is set
    bool contains = false;
  };
  // Several rows work as pairs. "/index.html/TEST" gives the diagnostic page while
  // "/index.html/test" gives the file, so the word counts only in capitals, and "/TEST" with no
  // file before it is a 404. ".FENU" and ".FLIB" show that the case of an extension does not
  // matter. The two ".." rows, plain and percent-encoded, must be refused even though index.html
  // exists.
  const Case cases[] = {
      {"/index.html", 200, "text/html; charset=utf-8", "<p>index</p>"},
      {"/index.html/TEST", 200, "text/html", "<h1>Test response</h1>", true},
      {"/index.html/test", 200, "text/html; charset=utf-8", "<p>index</p>"},
      {"/TEST", 404, "text/plain", "File not found!"},
      {"/data.bin", 200, "application/octet-stream", std::string("\0\1\xff bytes", 9)},
      {"/empty.txt", 200, "text/plain; charset=utf-8", ""},
      {"/page.txt", 200, "text/plain; charset=utf-8", "<script>alert(1)</script>"},
      {"/style.css", 200, "text/css; charset=utf-8", "p {}"},
      {"/app.fenu/more", 200, "text/html", "app:/more"},
      {"/upper.FENU", 200, "text/html", "upper"},
      {"/www.fsvc", 403, "text/plain", "Access denied!"},
      {"/lib/x.FLIB", 403, "text/plain", "Access denied!"},
      {"/list/../index.html", 403, "text/plain", "Access denied!"},
      {"/%2e%2e/index.html", 403, "text/plain", "Access denied!"},
      {"/nothing.html", 404, "text/plain", "File not found!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const HttpAnswer answer = get(c.target);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.header("Content-Type"), c.type);
    // Checked for each row, refusals included, so an error answer may not drop the header. The
    // length below is likewise checked for the empty file, which must say 0.
    EXPECT_EQ(answer.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(answer.header("Content-Length"), std::to_string(answer.body.size()));
    if (c.contains)
      EXPECT_NE(answer.body.find(c.body), std::string::npos) << answer.body;
    else
      EXPECT_EQ(answer.body, c.body);
  }
}

// The HTTP date of a file's modification time, as Last-Modified gives it.
std::string httpDate(const std::string& path) {
  // The word struct is needed, as stat also names the function called below.
  struct stat file {};
  if (::stat(path.c_str(), &file) != 0) return "";
  std::tm utc{};
  ::gmtime_r(&file.st_mtime, &utc);
  char text[40];
  // strftime returns the number of characters written, which sets the string's length: "Sun, 06
  // Nov 1994 08:49:37 GMT" gives 29, well within the 40 of the buffer.
  return std::string(text, std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc));
}

// A static file is what the disk holds when it is asked for, on one kept
// connection: whole above the size that goes out with the header, changed,
// replaced, removed, or a link turned out of the root and back.
TEST_F(LocalAnswers, AStaticFileIsWhatTheDiskHoldsAtEachRequest) {
  const fenu_test::TestWebSite& site = server_.site();
  // Three times the joined size plus 7 is above the limit and no multiple of it, so a last partial
  // piece has to arrive as well.
  std::string large(3 * FENU_LocalHttpServer::LocalWebResponse::kJoinedBody + 7, '\0');
  // The letters run a, h, o, v, c and so on, and repeat only after 26 bytes, since 7 and 26 share
  // no factor. A block lost, doubled or moved by a distance that is no multiple of 26 therefore
  // changes the text.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i * 7 % 26);
  const std::string largePath = site.write("large.bin", large);
  HttpAnswer answer = get("/large.bin");
  EXPECT_EQ(answer.status, 200);
  // Compared as a bool so that a failure prints the size received and not the whole of both
  // strings.
  EXPECT_EQ(answer.body == large, true) << answer.body.size();
  EXPECT_EQ(answer.header("Content-Length"), std::to_string(large.size()));
  EXPECT_EQ(answer.header("Last-Modified"), httpDate(largePath));
  EXPECT_EQ(get("/index.html").header("Last-Modified"), httpDate(site.root() + "/index.html"));

  // CurlClient offers only GET and form POST, so the HEAD goes out by hand. Connection: close
  // makes rawExchange return as soon as the answer is complete.
  const std::string head = fenu_test::rawExchange(
      server_.port(), "HEAD /large.bin HTTP/1.1\r\nHost: " + site.host() + "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(fenu_test::rawStatus(head), 200);
  EXPECT_NE(head.find("Content-Length: " + std::to_string(large.size()) + "\r\n"), std::string::npos) << head;
  // The answer ends with the blank line after its head, so no body byte followed although
  // Content-Length gives the full size.
  EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n");

  const std::string page = site.root() + "/page.txt";
  // The first change rewrites the file under its name; the second, below, renames another file
  // over it, which puts a different file behind the same path. An answer kept by path or by open
  // file would show old text in one of them.
  site.write("page.txt", "longer than before, in place");
  EXPECT_EQ(get("/page.txt").body, "longer than before, in place");
  std::filesystem::rename(site.write("next.txt", "replaced"), page);
  EXPECT_EQ(get("/page.txt").body, "replaced");
  std::filesystem::remove(page);
  EXPECT_EQ(get("/page.txt").status, 404);

  const std::string link = site.root() + "/link.txt";
  // A symlink cannot be created over an existing name, so the new one is made beside it and
  // renamed into place. The rename replaces the link itself and not the file it points to.
  const auto pointTo = [&](const std::string& target) {
    std::filesystem::create_symlink(target, link + ".new");
    std::filesystem::rename(link + ".new", link);
  };
  pointTo(site.root() + "/style.css");
  EXPECT_EQ(get("/link.txt").body, "p {}");
  // The link's own path is still inside the root, so the 403 must come from where it leads. The
  // step after it shows that the refusal is not remembered once the link points inside again.
  pointTo("/etc/hostname");
  EXPECT_EQ(get("/link.txt").status, 403);
  pointTo(site.root() + "/index.html");
  EXPECT_EQ(get("/link.txt").body, "<p>index</p>");
}

TEST_F(LocalAnswers, AProgramWithoutAServiceIsAnswered501AndBothLinesAreLogged) {
  // The log lies beside the site's root and not in it, and has to be removed by the test itself.
  const std::string logFile = server_.site().root() + "/../" + server_.site().host() + ".log";
  // The log is one object for the whole process, so the test must point it elsewhere again, to
  // /dev/null below, before it reads and removes the file.
  FENU_LocalHttpServer::ServerLog::instance().open(logFile);
  // No service belongs to this host name, so a program that exists still cannot run and the answer
  // is 501.
  CurlClient stranger("nobody.test");
  const HttpAnswer answer = stranger.get(server_.url("/app.fenu?q=1"));
  // The path holds a raw escape byte, sent by hand to reach the server unencoded. The 404 needs no
  // service, so the unknown host "a" does not matter.
  const std::string escape = fenu_test::rawExchange(server_.port(), "GET /x\x1b[2J HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  FENU_LocalHttpServer::ServerLog::instance().open("/dev/null");
  EXPECT_EQ(answer.status, 501);
  EXPECT_EQ(answer.body, "Cannot find a service for the request.");
  EXPECT_EQ(fenu_test::rawStatus(escape), 404);

  std::ifstream in(logFile);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(logFile);
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(GET \[\d{4}-\d\d-\d\d-\d\d:\d\d:\d\d\] /app\.fenu\?q=1\n)"))) << log;
  EXPECT_NE(log.find("---> Status 501 : ERROR: Cannot find a service for the request.\n"), std::string::npos) << log;
  // The doubled backslash is one in the log: the byte 0x1B appears as the four characters \x1B.
  // The status line must follow its request line directly.
  EXPECT_NE(log.find("] /x\\x1B[2J\n---> Status 404 : ERROR: File not found!\n"), std::string::npos) << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
}

TEST_F(LocalAnswers, AListingShowsDirectoriesFirstEscapedAndEncoded) {
  const HttpAnswer answer = get("/list/");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.header("Content-Type"), "text/html");
  const std::string& page = answer.body;
  EXPECT_NE(page.find("<title>Directory /list/</title>"), std::string::npos) << page;
  // By name alone "sub" would come after "a b<c>.txt" and "b.txt", so finding it before both shows
  // that directories go first. The checks against npos are needed too, since a missing entry's
  // npos would satisfy the "less than" checks.
  const std::size_t sub = page.find("<a href=\"/list/sub\">sub</a><br>");
  const std::size_t b = page.find("<a href=\"/list/b.txt\">b.txt</a><br>");
  const std::size_t odd = page.find("<a href=\"/list/a%20b%3Cc%3E.txt\">a b&lt;c&gt;.txt</a><br>");
  EXPECT_NE(sub, std::string::npos) << page;
  EXPECT_NE(b, std::string::npos) << page;
  EXPECT_NE(odd, std::string::npos) << page;
  EXPECT_LT(sub, b);
  EXPECT_LT(sub, odd);
  EXPECT_EQ(page.find(".hidden"), std::string::npos);
  EXPECT_EQ(page.substr(page.size() - 14), "</body></html>");
  // The link base comes from the received path, decoded and encoded again.
  EXPECT_NE(get("/li%73t").body.find("<a href=\"/list/b.txt\">"), std::string::npos);
}

TEST_F(LocalAnswers, TheDiagnosticPageEscapesEveryValueAndCountsSessions) {
  get("/app.fenu");  // makes the service and one session
  // The markup in the query comes back in the page as the value of QueryString, where it may
  // appear only as entities.
  const HttpAnswer answer = get("/index.html/TEST?<b>x</b>");
  EXPECT_EQ(answer.status, 200);
  const std::string& page = answer.body;
  EXPECT_NE(page.find("&lt;b&gt;x&lt;/b&gt;\n        ...QueryString\n"), std::string::npos) << page;
  EXPECT_EQ(page.find("<b>x</b>"), std::string::npos);
  EXPECT_NE(page.find("\nWeb Service\n"), std::string::npos);
  // Still 1 after this request: the diagnostic page counts the session that app.fenu made and adds
  // none for itself.
  EXPECT_NE(page.find("\nSessions: 1\n"), std::string::npos) << page;
  EXPECT_NE(page.find("/TEST\n        ...PathInfo\n"), std::string::npos);
  // The path is split at the file: FilePath ends with index.html, and the rest, "/TEST", is the
  // PathInfo checked above.
  EXPECT_NE(page.find(server_.site().root() + "/index.html\n        ...FilePath\n"), std::string::npos);
  EXPECT_NE(page.find("\n        ...DB2CODEPAGE \n"), std::string::npos);
  EXPECT_EQ(page.substr(page.size() - 12), " </pre></p>\n");
}

TEST_F(LocalAnswers, ASessionCookieRoundTripsWithItsExactSetCookieText) {
  const HttpAnswer set = get("/set.fenu?v=7");
  ASSERT_EQ(set.status, 200);
  const std::vector<std::string> cookies = set.headerValues("Set-Cookie");
  // An assertion that stops the test, because both cookies are read by index below.
  ASSERT_EQ(cookies.size(), 2u);
  std::smatch id;
  // The pattern itself contains a parenthesis followed by a quote, which would end a plain raw
  // string, hence the "re" delimiter. The match refers into cookies[0], so that vector must
  // outlive id.
  ASSERT_TRUE(std::regex_match(cookies[0], id,
                               std::regex(R"re(__FenuWebSessionCookie__="([0-9a-f]{32})"; Path=/; HttpOnly; SameSite=Strict)re")))
      << cookies[0];
  EXPECT_EQ(cookies[1], "testcookie=\"testcookievalue\"; Path=/; SameSite=Strict");

  // The id goes back without the quotes that Set-Cookie put around it, and after another cookie,
  // so the server has to pick it out by name. The request without the cookie, below, must not see
  // the 7.
  const std::string cookie = "Cookie: testcookie=testcookievalue; __FenuWebSessionCookie__=" + id[1].str();
  EXPECT_EQ(client_.get(server_.url("/get.fenu"), {cookie}).body, "7");
  EXPECT_EQ(get("/get.fenu").body, "none");
}

// The answers of one connection, with the dates (D) and session ids (S)
// that differ from run to run masked.
std::string maskedExchange(uint16_t port, const std::string& requests) {
  // Only a well-formed date is masked, and $1 keeps the header's name. A date or session id of
  // another shape stays in the text and makes the comparison fail.
  const std::regex date("(Date|Last-Modified): [A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d GMT");
  const std::string answers = std::regex_replace(fenu_test::rawExchange(port, requests), date, "$1: D");
  return std::regex_replace(answers, std::regex("__FenuWebSessionCookie__=\"[0-9a-f]{32}\""),
                            "__FenuWebSessionCookie__=\"S\"");
}

// The answers written by hand, byte for byte as POCO's response wrote them:
// a program's page, a HEAD of it (its length, no body), a page too large to
// join to its head, and an answer that closes the connection.
TEST_F(LocalAnswers, PipelinedAnswersKeepTheirExactHeads) {
  const std::string host = "Host: " + server_.site().host() + "\r\n";
  // All four requests go out together, and only the last asks to close, which ends the read. The
  // answers must come back in the order of the requests.
  const std::string answers = maskedExchange(
      server_.port(), "GET /app.fenu/p HTTP/1.1\r\n" + host + "\r\nHEAD /app.fenu/p HTTP/1.1\r\n" + host +
                          "\r\nGET /big.fenu HTTP/1.1\r\n" + host + "\r\nGET /nothing.html HTTP/1.1\r\n" + host +
                          "Connection: close\r\n\r\n");
  const std::string test = "Set-Cookie: testcookie=\"testcookievalue\"; Path=/; SameSite=Strict\r\n";
  // None of the requests sends a cookie, so each program answer sets a session. The 404 at the end
  // has only the test cookie.
  const std::string program =
      "HTTP/1.1 200 OK\r\nDate: D\r\nConnection: Keep-Alive\r\n"
      "Set-Cookie: __FenuWebSessionCookie__=\"S\"; Path=/; HttpOnly; SameSite=Strict\r\n" +
      test + "X-Content-Type-Options: nosniff\r\nContent-Type: text/html\r\n";
  // The second answer says Content-Length: 6, the size of "app:/p", but its head is followed at
  // once by the next status line.
  EXPECT_EQ(answers, program + "Content-Length: 6\r\n\r\napp:/p" + program + "Content-Length: 6\r\n\r\n" + program +
                         "Content-Length: 100000\r\n\r\n" + std::string(100000, 'x') +
                         "HTTP/1.1 404 Not Found\r\nDate: D\r\nConnection: Close\r\n" + test +
                         "X-Content-Type-Options: nosniff\r\nContent-Type: text/plain\r\nContent-Length: 15\r\n\r\n"
                         "File not found!");
}

// The Connection header follows the request's version and wish and the
// refusals that end the connection; a file's answer has its Last-Modified;
// the loop's own 400 has no body.
TEST_F(LocalAnswers, AnswersKeepTheirExactBytesForEachConnectionOutcome) {
  const std::string host = "Host: " + server_.site().host() + "\r\n";
  const std::string test = "Set-Cookie: testcookie=\"testcookievalue\"; Path=/; SameSite=Strict\r\n";
  const std::string session = "Set-Cookie: __FenuWebSessionCookie__=\"S\"; Path=/; HttpOnly; SameSite=Strict\r\n";
  const std::string notFound = "X-Content-Type-Options: nosniff\r\nContent-Type: text/plain\r\nContent-Length: 15\r\n\r\n"
                               "File not found!";
  // Length 12 is that of "<p>index</p>". A static file's answer sets no session cookie.
  const std::string file = test + "X-Content-Type-Options: nosniff\r\nLast-Modified: D\r\n"
                                  "Content-Type: text/html; charset=utf-8\r\nContent-Length: 12\r\n\r\n";
  std::string large;
  // Each field takes 11 + 8000 + 2 = 8013 bytes, 40065 for the five.
  for (int i = 0; i < 5; ++i) large += "X-Large-" + std::to_string(i) + ": " + std::string(8000, 'v') + "\r\n";
  // Each exchange has to end with an answer that closes the connection, or rawExchange would wait
  // for its 30 seconds. In the case of the large header fields, a valid request follows the
  // refused one and must get no answer. The version in the status line follows the request's, 1.0
  // or 1.1, except in the rows that expect an error from the head itself, which are sent as 1.1 or
  // have no version.
  const struct {
    const char* what;
    std::string requests;
    std::string answers;
  } cases[] = {
      {"a file, then a HEAD of it that closes", "GET /index.html HTTP/1.1\r\n" + host + "\r\nHEAD /index.html HTTP/1.1\r\n" +
           host + "Connection: close\r\n\r\n",
       "HTTP/1.1 200 OK\r\nDate: D\r\nConnection: Keep-Alive\r\n" + file + "<p>index</p>" +
           "HTTP/1.1 200 OK\r\nDate: D\r\nConnection: Close\r\n" + file},
      {"1.0 without keep-alive", "GET /app.fenu/p HTTP/1.0\r\n" + host + "\r\n",
       "HTTP/1.0 200 OK\r\nDate: D\r\nConnection: Close\r\n" + session + test +
           "X-Content-Type-Options: nosniff\r\nContent-Type: text/html\r\nContent-Length: 6\r\n\r\napp:/p"},
      {"1.0 with keep-alive", "GET /nothing.html HTTP/1.0\r\n" + host + "Connection: Keep-Alive\r\n\r\nGET /nothing.html HTTP/1.0\r\n" + host + "\r\n",
       "HTTP/1.0 404 Not Found\r\nDate: D\r\nConnection: Keep-Alive\r\n" + test + notFound +
           "HTTP/1.0 404 Not Found\r\nDate: D\r\nConnection: Close\r\n" + test + notFound},
      {"header fields too large", "GET /index.html HTTP/1.1\r\n" + host + large + "\r\n" + "GET /index.html HTTP/1.1\r\n" + host + "\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large\r\nDate: D\r\nConnection: Close\r\n" + test +
           "X-Content-Type-Options: nosniff\r\nContent-Type: text/plain\r\nContent-Length: 32\r\n\r\n"
           "Request header fields too large!"},
      {"malformed", "GET /index.html HTTP/1.1\r\n" + host + "\r\nNONSENSE\r\n\r\n",
       "HTTP/1.1 200 OK\r\nDate: D\r\nConnection: Keep-Alive\r\n" + file + "<p>index</p>" +
           "HTTP/1.1 400 Bad Request\r\nConnection: Close\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(maskedExchange(server_.port(), c.requests), c.answers);
  }
}

TEST_F(LocalAnswers, KeepAliveReusesTheConnection) {
  // The first request of the test has to connect. The later ones must report 0, also after the
  // program and after the 404, so neither kind of answer may end the connection.
  EXPECT_EQ(get("/index.html").newConnections, 1);
  EXPECT_EQ(get("/app.fenu").newConnections, 0);
  EXPECT_EQ(get("/nothing.html").newConnections, 0);
  const HttpAnswer after = get("/index.html");
  EXPECT_EQ(after.status, 200);
  EXPECT_EQ(after.newConnections, 0);
}

}  // namespace
