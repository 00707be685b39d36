// The built module driven as a server drives it: its version, programs run
// through the web service with their sessions, the diagnostic page and who
// may see it, and the failures each answered with its status.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fenucore/web/tests/support/TestWebSite.h"
#include "hosts/isapi/IsapiInterface.h"
#include "hosts/isapi/tests/FakeIis.h"

namespace {

using fenu_test::FakeIis;
using fenu_test::IsapiModule;
using fenu_test::TestWebSite;

// Ends with the opening quote, so that a test can append the id and the rest of the line.
constexpr const char* kIsapiSessionCookie = "Set-Cookie: __FenuWebSessionCookie__=\"";
constexpr const char* kIsapiPageStart = "Hello, this is a Fenu ISAPI Extension!\n";

// The record is filled with 0x7F first, so that a NUL at index 255 can only come from the module.
// Version 8.0 is 8 in the high 16 bits and 0 in the low ones.
TEST(IsapiModule, TheVersionIsEightWithTheModuleNameAndTerminationSucceeds) {
  HSE_VERSION_INFO version;
  std::memset(&version, 0x7F, sizeof(version));
  ASSERT_EQ(IsapiModule::instance().getExtensionVersion(&version), TRUE);
  EXPECT_EQ(version.dwExtensionVersion, DWORD{8} << 16);
  EXPECT_STREQ(version.lpszExtensionDesc, "Fenu ISAPI Extension");
  EXPECT_EQ(version.lpszExtensionDesc[255], '\0');
  EXPECT_EQ(IsapiModule::instance().terminateExtension(0), TRUE);
}

// Each test gets a site of its own with two programs: hello.fenu answers the 13 bytes "Hello,
// world!", and broken.fenu lacks its closing parenthesis, so its run fails.
class IsapiRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    site_.write("hello.fenu", "\"Hello, \" + \"world!\"\n");
    site_.write("broken.fenu", "(1 + 2\n");
  }

  TestWebSite site_;
};

TEST_F(IsapiRequests, AProgramAnswersInOneHeaderAndOneWriteAndItsCookieKeepsTheSession) {
  FakeIis first(site_.host(), site_.root(), "/hello.fenu");
  EXPECT_EQ(first.run(), HSE_STATUS_SUCCESS);
  ASSERT_EQ(first.headers.size(), 1u);
  EXPECT_EQ(first.status(), "200 OK");
  EXPECT_EQ(first.headers[0].keepConnection, TRUE);
  const std::string id = first.sessionIdSent();
  // Stops the test here when there is no proper id, since the second request is built from it.
  ASSERT_EQ(id.size(), 32u);
  EXPECT_EQ(first.headerLines(),
            (std::vector<std::string>{"Content-Length: 13", "Content-Type: text/html",
                                      kIsapiSessionCookie + id + "\"; Path=/; HttpOnly; SameSite=Strict", ""}));
  EXPECT_EQ(first.writeCalls, 1);
  EXPECT_EQ(first.written, "Hello, world!");
  // A GET declares a body length of 0, so ReadClient is not called.
  EXPECT_EQ(first.readCalls, 0);

  // A FakeIis keeps the record of one request, so the next request needs a new one. Its cookie
  // header puts another cookie first, and the session is kept only if the right one is picked out
  // of the two.
  FakeIis second(site_.host(), site_.root(), "/hello.fenu");
  second.variables["HTTP_COOKIE"] = "theme=dark; __FenuWebSessionCookie__=\"" + id + "\"";
  second.run();
  EXPECT_EQ(second.sessionIdSent(), id);
  EXPECT_EQ(second.written, "Hello, world!");
}

// However a request fails, the module reports success to the server and the client learns of the
// failure from one header and one write. That holds for an exception out of a server callback too,
// which must not leave the module.
TEST_F(IsapiRequests, FailuresAnswerTheirStatus) {
  // A directory inside the site but without a service file of its own, used as the application
  // root of the 501 case.
  const std::filesystem::path bare = std::filesystem::path(site_.root()) / "bare";
  std::filesystem::create_directories(bare);
  struct Case {
    const char* name;
    std::string root;
    const char* script;
    const char* throwOn;  // the variable whose callback throws
    const char* status;
    const char* text;  // a part of the answer
  };
  const Case cases[] = {
      {"a failed program run", site_.root(), "/broken.fenu", "", "500 Internal Server Error", "broken.fenu"},
      {"no www.fsvc", bare.string(), "/hello.fenu", "", "501 Not Implemented",
       "ERROR: Cannot find a service for the request."},
      {"a server callback throws", site_.root(), "/hello.fenu", "HTTP_HOST", "500 Internal Server Error",
       "UNKNOWN FENU ISAPI DLL ERROR..."},
      {"a server callback throws for the page", site_.root(), "/test.fenu", "ALL_RAW", "500 Internal Server Error",
       "UNKNOWN FENU ISAPI DLL ERROR..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the diagnostic page needs path info after the script; the other cases call their
    // program directly.
    FakeIis iis(site_.host(), c.root, c.script, std::strcmp(c.script, "/test.fenu") == 0 ? "/TEST" : "");
    iis.throwOnVariable = c.throwOn;
    EXPECT_EQ(iis.run(), HSE_STATUS_SUCCESS);
    // The lines below index into the header, so the test stops when there is none.
    ASSERT_EQ(iis.headers.size(), 1u);
    EXPECT_EQ(iis.status(), c.status);
    // Index 1, because Content-Length is the first line of the block.
    EXPECT_EQ(iis.headerLines()[1], "Content-Type: text/plain");
    EXPECT_NE(iis.written.find(c.text), std::string::npos) << iis.written;
    EXPECT_EQ(iis.writeCalls, 1);
  }
}

// A declared length is judged without reading, an undeclared body only by reading up to 1001
// bytes. At exactly 1000 undeclared bytes the reads give 300, 300, 300 and 100, and a fifth one
// gives 0 bytes, the end of the body.
TEST_F(IsapiRequests, ABodyOverTheLimitRunsNoProgram) {
  TestWebSite limited("    <limits body=\"1000\"/>\n");
  limited.write("hello.fenu", "\"Hello, \" + \"world!\"\n");
  struct Case {
    const char* name;
    std::size_t bytes;
    bool declared;
    const char* status;
    int reads;
  };
  const Case cases[] = {
      {"declared over the limit", 5000, true, "413 Content Too Large", 0},
      {"undeclared, past the limit", 5000, false, "413 Content Too Large", 4},  // 300 + 300 + 300 + 101
      {"declared at the limit", 1000, true, "200 OK", 0},  // nothing asks for the body
      {"undeclared at the limit", 1000, false, "200 OK", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeIis iis(limited.host(), limited.root(), "/hello.fenu");
    iis.setPost("application/octet-stream", std::string(c.bytes, 'b'), c.declared);
    // Has to follow setPost, which would count these small bodies as read ahead; with 0 every body
    // byte must come through ReadClient.
    iis.preloaded = 0;
    iis.readPiece = 300;
    iis.run();
    EXPECT_EQ(iis.status(), c.status);
    EXPECT_EQ(iis.readCalls, c.reads);
    const bool ran = std::strcmp(c.status, "200 OK") == 0;
    // Every program run answers with the session cookie.
    EXPECT_EQ(iis.sessionIdSent().empty(), !ran);
    EXPECT_EQ(iis.written, ran ? "Hello, world!" : "Request body too large!");
  }
}

TEST_F(IsapiRequests, TheTestPageComesOnlyForItsExactPath) {
  struct Case {
    const char* script;
    const char* extra;
    bool page;
  };
  // The first case is the page's path; the others differ from it only in the case of the script's
  // letters or in a final slash, and both must go to the web service.
  const Case cases[] = {{"/test.fenu", "/TEST", true}, {"/TEST.FENU", "/TEST", false}, {"/test.fenu", "/TEST/", false}};
  for (const Case& c : cases) {
    FakeIis iis(site_.host(), site_.root(), c.script, c.extra);
    iis.run();
    // rfind with position 0 finds the text only at the very start of the answer.
    EXPECT_EQ(iis.written.rfind(kIsapiPageStart, 0) == 0, c.page) << c.script << c.extra;
    // What is not the page went through the web service and its session.
    EXPECT_EQ(iis.sessionIdSent().empty(), c.page) << c.script << c.extra;
  }
}

// The request carries a credential in its raw header and one cookie, and sets no APP_POOL_ID,
// which the page must show as "Null".
TEST_F(IsapiRequests, TheTestPageShowsItsEightSectionsAndMasksCredentials) {
  FakeIis iis(site_.host(), site_.root(), "/test.fenu", "/TEST");
  iis.variables["ALL_RAW"] = "Host: " + site_.host() + "\r\nAuthorization: Basic c2VjcmV0\r\n";
  iis.variables["HTTP_COOKIE"] = "theme=dark";
  iis.run();
  EXPECT_EQ(iis.status(), "200 OK");
  // There is no Set-Cookie line, because the page is answered without a session. Content-Length is
  // compared with the bytes really written.
  EXPECT_EQ(iis.headerLines(),
            (std::vector<std::string>{"Content-Length: " + std::to_string(iis.written.size()), "Content-Type: text/plain",
                                      ""}));
  const std::string& page = iis.written;
  ASSERT_EQ(page.rfind(kIsapiPageStart, 0), 0u);

  const std::string rule = "----------------------------------------------\n";
  // Each search starts behind the place of the title before, so the sections must come in the
  // order of this list.
  std::size_t at = 0;
  for (const char* title : {"Services\n", "Request\n", "Cookies\n", "Request Header\n", "Env\n",
                            "Service configuration\n", "Module version\n"}) {
    const std::size_t found = page.find("\n" + rule + title + rule + "\n", at);
    ASSERT_NE(found, std::string::npos) << title;
    at = found + 1;
  }
  // The FilePath line checks that "/TEST" was cut from the translated path, while PathInfo and
  // FullUrl keep it.
  for (const std::string& part : std::vector<std::string>{
           site_.serviceName() + "\n",
           site_.host() + " ... Host\n",
           "/test.fenu ... ScriptName\n",
           "/test.fenu/TEST ... PathInfo\n",
           site_.root() + "/ ... ApplicationRootPath\n",
           site_.root() + "/test.fenu ... FilePath\n",
           " ... Content\n0 ... ContentLength\n127.0.0.1 ... ClientIP\nGET ... method\n",
           ".fenu ... FileType\nNull ... ApplicationPoolId\n/test.fenu/TEST ... FullUrl\n",
           "theme=dark ... CookiesString\ntheme = dark\ntheme=\"dark\"",
           "Authorization: ********\r\n",
           std::string(std::getenv("APPDATA")) + " ... APPDATA \n",
           " ... CD \n",
           "SvcName:       " + site_.serviceName() + "\n",
           "\n" + rule + "\n\n" + rule + "Module version\n",
           "Fenu ISAPI Extension",
       })
    EXPECT_NE(page.find(part), std::string::npos) << part;
  // The search covers the whole page, so the credential may not turn up in another section either.
  EXPECT_EQ(page.find("c2VjcmV0"), std::string::npos);
}

TEST_F(IsapiRequests, OnlyLoopbackClientsOrADebugServiceSeeTheTestPage) {
  // A second site whose service has debugmode switched on; its page is open to a client from
  // elsewhere.
  TestWebSite debugging("", "  <evaluators debugmode=\"1\" stacksaver=\"0\"/>\n");
  struct Case {
    const TestWebSite& site;
    const char* remote;
    bool page;
  };
  // The same remote address is refused by the plain site and let in by the debugging one, so only
  // the service's setting makes the difference. The case between them shows that IPv6 loopback
  // counts as local.
  const Case cases[] = {{site_, "192.0.2.10", false}, {site_, "::1", true}, {debugging, "192.0.2.10", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remote);
    FakeIis iis(c.site.host(), c.site.root(), "/test.fenu", "/TEST");
    iis.variables["REMOTE_ADDR"] = c.remote;
    iis.variables["HTTP_CLIENT_IP"] = "127.0.0.1";  // the client's own claim counts for nothing
    iis.run();
    // A client that may not see the page gets the answer of a file that does not exist, with
    // nothing of the page in it.
    EXPECT_EQ(iis.status(), c.page ? "200 OK" : "404 Not Found");
    EXPECT_EQ(iis.written.rfind(kIsapiPageStart, 0) == 0, c.page);
    if (!c.page) {
      EXPECT_EQ(iis.written, "File not found!");
    }
  }
}

}  // namespace
