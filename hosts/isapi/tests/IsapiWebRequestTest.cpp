// The request and response over a fake server's control block: server
// variables, the file path, the body as the server hands it over, and the
// header block and body the response writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/isapi/IsapiExtension.h"
#include "hosts/isapi/IsapiWebRequest.h"
#include "hosts/isapi/tests/FakeIis.h"

namespace {

using fenu_test::FakeIis;
using FENU_IsapiWebService::IsapiWebRequest;
using FENU_IsapiWebService::IsapiWebResponse;
using kvu::kvuStdString;

// Goes through a string_view, so the text's length travels with it.
kvuStdString isapiRequestText(const std::string& text) { return kvuStdString(std::string_view(text)); }

// A fake request for /app.fenu of the site in /srv/site.
FakeIis& isapiAppRequest(FakeIis& iis) {
  // Assigning the map drops every variable set earlier, so a test adds its own ones after this
  // call. The fake comes back by reference, which lets a caller chain straight on to block() or
  // setPost().
  iis.variables = {{"HTTP_HOST", "site.test"}, {"SCRIPT_NAME", "/app.fenu"}, {"REMOTE_ADDR", "10.1.2.3"}};
  iis.pathInfo = "/app.fenu";
  iis.pathTranslated = "/srv/site/app.fenu";
  return iis;
}

// callsFor() counts the lookups the server saw for one name, which shows whether the first buffer
// was enough or a second, larger one was needed.
TEST(IsapiWebRequest, ServerVariablesFitTheFirstBufferTakeASecondCallOrAreNull) {
  FakeIis iis;
  // 2 + 198 = 200 bytes, far more than the first buffer holds, so this value takes the second
  // call.
  isapiAppRequest(iis).variables["HTTP_COOKIE"] = "a=" + std::string(198, 'x');
  IsapiWebRequest request(iis.block());

  EXPECT_EQ(request.host().str(), "site.test");
  EXPECT_EQ(iis.callsFor("HTTP_HOST"), 1);
  // 14 bytes and the NUL fill the first buffer exactly.
  iis.variables["EXACT"] = "fourteen bytes";
  EXPECT_EQ(request.getServerVariable("EXACT").str(), "fourteen bytes");
  EXPECT_EQ(iis.callsFor("EXACT"), 1);

  EXPECT_EQ(request.cookiesString().str(), iis.variables["HTTP_COOKIE"]);
  EXPECT_EQ(iis.callsFor("HTTP_COOKIE"), 2);

  // The fake has no such variable. The answer is null after a single call, with no retry in a
  // larger buffer.
  EXPECT_TRUE(request.applicationPoolId().isNull());
  EXPECT_EQ(iis.callsFor("APP_POOL_ID"), 1);
  kvuStdString shown("pool: ");
  // Appending a null string adds the word Null instead of leaving the text unchanged.
  shown += request.applicationPoolId();
  EXPECT_EQ(shown.str(), "pool: Null");
}

TEST(IsapiWebRequest, ClientIpIsTheClientIpHeaderElseTheRemoteAddress) {
  FakeIis iis;
  IsapiWebRequest request(isapiAppRequest(iis).block());
  EXPECT_EQ(request.clientIp().str(), "10.1.2.3");
  // The same request object sees the new variable, so clientIp() looks it up on each call and
  // keeps no earlier answer.
  iis.variables["HTTP_CLIENT_IP"] = "192.0.2.7";
  EXPECT_EQ(request.clientIp().str(), "192.0.2.7");
  iis.variables.clear();
  // With neither variable present the result is null, not an empty address.
  EXPECT_TRUE(request.clientIp().isNull());
}

TEST(IsapiWebRequest, TheFilePathLosesThePathInfoAfterTheScript) {
  // In the notes beside the rows, p, s and t are the lengths of pathInfo, scriptName and
  // translated. The path info beyond the script name is p - s characters long, and that many come
  // off the end of the translated path: "/app.fenu/extra" has 15 and "/app.fenu" 9, so 6 go and
  // "/srv/site/app.fenu" is left. When p is not larger than s, nothing is cut.
  struct Case {
    const char* pathInfo;
    const char* scriptName;
    const char* translated;
    const char* filePath;
  };
  const Case cases[] = {
      {"/app.fenu", "/app.fenu", "/srv/site/app.fenu", "/srv/site/app.fenu"},               // p = s
      {"/a", "/app.fenu", "/srv/site/app.fenu", "/srv/site/app.fenu"},                      // p < s
      {"/app.fenu/extra", "/app.fenu", "/srv/site/app.fenu/extra", "/srv/site/app.fenu"},  // six cut
      {"/app.fenu/extra/more/path", "/app.fenu", "/short", ""},                             // p - s >= t
      {"/app.fenu/extra/more", "/app.fenu", "/srv/site/", ""},                              // p - s = t
  };
  for (const Case& c : cases) {
    FakeIis iis;
    iis.pathInfo = c.pathInfo;
    iis.variables["SCRIPT_NAME"] = c.scriptName;
    iis.pathTranslated = c.translated;
    IsapiWebRequest request(iis.block());
    EXPECT_EQ(request.filePath().str(), c.filePath) << c.pathInfo << " " << c.translated;
  }
}

TEST(IsapiWebRequest, TheBodyArrivesAsTheServerHandsItOver) {
  // The repeating alphabet makes a lost or misplaced piece visible: the piece sizes below are not
  // multiples of 26, so a skipped one shifts the letters that follow.
  const std::string mebibyte = [] {
    std::string bytes(1 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
  }();
  struct Case {
    const char* name;
    std::string body;
    bool declared;
    std::size_t preloaded;
    // Most bytes one ReadClient call hands over; 0 makes a read succeed with nothing.
    std::size_t piece;
    // Number of the ReadClient call that fails, counted from 1; 0 lets them all succeed.
    int failOn;
    uint64_t limit;
    std::size_t received;  // bytes of content()
    int reads;             // ReadClient calls
    bool tooLarge;
    int64_t total = -1;  // cbTotalBytes when not the body's length
  };
  // 1048576 - 49152 = 999424 bytes are left to read after the preloaded part.
  const std::size_t rest = (1 << 20) - (48 << 10);
  // In pieces of 10000 the 999424 bytes take 99 full reads and one of 9424, 100 in all. A failed
  // or empty read ends the body, and what came before it is kept: 49152 + 2 * 10000 bytes. A
  // declared length over the limit is refused before any read. An undeclared body ends only at a
  // read that gives nothing, so 95904 bytes in pieces of 30000 take four reads and a fifth. Over
  // the limit, reading stops one byte past it: 1000 + 65536 + 33465 = 100001.
  const Case cases[] = {
      {"a GET", "", true, 0, 8192, 0, 1 << 20, 0, 0, false},
      {"1 MiB, 48 KiB preloaded", mebibyte, true, 48 << 10, 10000, 0, 16 << 20, 1 << 20, int((rest + 9999) / 10000),
       false},
      {"more preloaded than declared", mebibyte.substr(0, 100), true, 100, 8192, 0, 1 << 20, 60, 0, false, 60},
      {"a failed third read", mebibyte, true, 48 << 10, 10000, 3, 16 << 20, (48 << 10) + 20000, 3, false},
      {"a read that gives nothing", mebibyte.substr(0, 10), true, 4, 0, 0, 1 << 20, 4, 1, false},
      {"declared over the limit", mebibyte, true, 48 << 10, 10000, 0, 1000, 0, 0, true},
      {"undeclared, read to its end", mebibyte.substr(0, 100000), false, 4096, 30000, 0, 1 << 20, 100000, 5, false},
      {"undeclared over the limit", mebibyte, false, 1000, 65536, 0, 100000, 100001, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeIis iis;
    isapiAppRequest(iis);
    if (!c.body.empty()) iis.setPost("application/octet-stream", c.body, c.declared);
    iis.preloaded = c.preloaded;
    iis.readPiece = c.piece;
    iis.failReadOnCall = c.failOn;
    if (c.total >= 0) iis.totalBytes = static_cast<DWORD>(c.total);
    IsapiWebRequest request(iis.block());
    // The limit goes in before the first question about the body, because the body is read only
    // once.
    request.setBodyLimit(c.limit);
    // Asked ahead of content() on purpose: for an undeclared body the answer is known only after
    // reading, so it must not depend on the caller having fetched the content.
    EXPECT_EQ(request.bodyTooLarge(), c.tooLarge);
    const kvuStdString content = request.content();
    // A wrong size ends the whole test here, so the cases after it do not run.
    ASSERT_EQ(content.size(), c.received);
    EXPECT_EQ(content.view(), std::string_view(c.body).substr(0, c.received));
    EXPECT_EQ(iis.readCalls, c.reads);
    // Read once: a second call asks the server for nothing.
    EXPECT_EQ(request.content().size(), c.received);
    EXPECT_EQ(iis.readCalls, c.reads);
  }
}

TEST(IsapiWebRequest, TheDeclaredLengthIsTheContentLength) {
  FakeIis iis;
  isapiAppRequest(iis).setPost("text/plain", "12345");
  IsapiWebRequest request(iis.block());
  EXPECT_EQ(request.contentLength(), 5u);
  EXPECT_EQ(request.method().str(), "POST");
  EXPECT_EQ(request.contentType().str(), "text/plain");
  // The marker for an undeclared length comes through unchanged as 0xFFFFFFFF, so a caller must
  // not take contentLength() for a size to allocate or wait for.
  iis.totalBytes = HSE_BODY_UNDECLARED;
  EXPECT_EQ(IsapiWebRequest(iis.block()).contentLength(), 0xFFFFFFFFu);
}

TEST(IsapiWebRequest, NullTextFieldsAreEmpty) {
  // Value-initialised: every pointer, the server's callbacks included, is null and every count is
  // zero. With no bytes declared, content() has to finish without calling ReadClient.
  EXTENSION_CONTROL_BLOCK block{};
  IsapiWebRequest request(block);
  EXPECT_EQ(request.method().str(), "");
  EXPECT_EQ(request.pathInfo().str(), "");
  EXPECT_EQ(request.queryString().str(), "");
  EXPECT_EQ(request.contentType().str(), "");
  EXPECT_EQ(request.content().str(), "");
}

TEST(IsapiWebResponse, TheHeaderBlockThenTheBodyInOneWrite) {
  struct Case {
    const char* name;
    int status;
    std::string type;
    std::string fileName;
    bool isInline;
    std::vector<std::pair<std::string, std::string>> cookies;
    // The closing empty entry stands for the blank line that ends the header block.
    std::vector<std::string> lines;  // of the header block
  };
  // The line break is dropped and the rest stays glued to the value, as in "a.txtSet-Cookie: x=1",
  // so the text cannot start a header line of its own.
  const std::string injected = "\r\nSet-Cookie: x=1";
  // Cookies come out in byte order of their names, not in the order set: capitals sort before
  // small letters, hence Mid, alpha, zeta. Values are quoted and percent-encoded, so "a b" becomes
  // "a%20b".
  const Case cases[] = {
      {"a five-byte text", 200, "text/plain", "", true, {}, {"Content-Length: 5", "Content-Type: text/plain", ""}},
      {"report.pdf inline",
       200,
       "application/pdf",
       "report.pdf",
       true,
       {},
       {"Content-Length: 5", "Content-Type: application/pdf", "Content-Disposition: inline; filename=\"report.pdf\"",
        ""}},
      {"report.pdf as an attachment",
       200,
       "application/pdf",
       "report.pdf",
       false,
       {},
       {"Content-Length: 5", "Content-Type: application/pdf",
        "Content-Disposition: attachment; filename=\"report.pdf\"", ""}},
      {"cookies in name order",
       500,
       "text/plain",
       "",
       true,
       {{"zeta", "1"}, {"alpha", "a b"}, {"Mid", "m"}},
       {"Content-Length: 5", "Content-Type: text/plain", "Set-Cookie: Mid=\"m\"; Path=/; SameSite=Strict",
        "Set-Cookie: alpha=\"a%20b\"; Path=/; SameSite=Strict", "Set-Cookie: zeta=\"1\"; Path=/; SameSite=Strict", ""}},
      {"a file name, a type and a cookie name holding a header line",
       200,
       "text/html" + injected,
       "a.txt" + injected,
       false,
       {{"c" + injected, "v"}},
       {"Content-Length: 5", "Content-Type: text/htmlSet-Cookie: x=1",
        "Content-Disposition: attachment; filename=\"a.txtSet-Cookie: x=1\"",
        "Set-Cookie: cSet-Cookie: x=1=\"v\"; Path=/; SameSite=Strict", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeIis iis;
    IsapiWebRequest request(iis.block());
    IsapiWebResponse response(request);
    response.status = c.status;
    response.resource = kvu::MimeResource(isapiRequestText(c.type), kvuStdString("Hello"),
                                          isapiRequestText(c.fileName), c.isInline);
    for (const auto& [name, value] : c.cookies) response.setCookie(isapiRequestText(name), isapiRequestText(value));
    response.send();

    // Must hold before the checks below index headers[0].
    ASSERT_EQ(iis.headers.size(), 1u);
    EXPECT_EQ(iis.status(), c.status == 200 ? "200 OK" : "500 Internal Server Error");
    EXPECT_EQ(iis.headerLines(), c.lines);
    // Keeping the connection open relies on the exact Content-Length, which tells the client where
    // the body ends.
    EXPECT_EQ(iis.headers[0].keepConnection, TRUE);
    EXPECT_EQ(iis.headers[0].size, sizeof(HSE_SEND_HEADER_EX_INFO));
    EXPECT_FALSE(iis.headers[0].withDataType);
    EXPECT_EQ(iis.writeCalls, 1);
    EXPECT_EQ(iis.writeFlags, std::vector<DWORD>{0});
    EXPECT_EQ(iis.written, "Hello");
    // Sending through the response marks the request it was built on, so code that holds only the
    // request can tell that an answer has begun.
    EXPECT_TRUE(request.responseStarted());
  }
}

TEST(IsapiWebResponse, StatusTexts) {
  // A code without a text of its own, such as 299, still gets a reason phrase: the plain word
  // Status.
  const std::pair<int, const char*> cases[] = {{200, "200 OK"},
                                               {404, "404 Not Found"},
                                               {413, "413 Content Too Large"},
                                               {500, "500 Internal Server Error"},
                                               {501, "501 Not Implemented"},
                                               {299, "299 Status"}};
  for (const auto& [code, text] : cases) EXPECT_EQ(FENU_IsapiWebService::statusText(code).str(), text);
}

TEST(IsapiTestPageHelpers, AuthorizationValuesAreMasked) {
  // The header name is matched whole and without regard to case: X-Authorization-Note stays as it
  // is, while a blank before the colon or a missing one after it does not prevent the mask. The
  // last line has no line break, so masking must also work at the end of the text.
  const std::string header =
      "Host: site.test\r\nAuthorization: Basic dXNlcjpwYXNz\r\nproxy-authorization:Bearer abc\r\n"
      "X-Authorization-Note: kept\r\nAUTHORIZATION : Digest x";
  EXPECT_EQ(FENU_IsapiWebService::maskedRequestHeader(isapiRequestText(header)).str(),
            "Host: site.test\r\nAuthorization: ********\r\nproxy-authorization: ********\r\n"
            "X-Authorization-Note: kept\r\nAUTHORIZATION : ********");
  // Null stays null and does not turn into empty text.
  EXPECT_TRUE(FENU_IsapiWebService::maskedRequestHeader(kvuStdString::nullString()).isNull());
}

TEST(IsapiTestPageHelpers, LoopbackAddresses) {
  // The whole 127.x.x.x range counts, also when written as an IPv4-mapped IPv6 address. The text
  // must be an exact numeric address: a host name, an empty string or a trailing blank gives
  // false.
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", true},  {"127.255.0.9", true}, {"::1", true},          {"::ffff:127.0.0.1", true},
      {"10.0.0.1", false},  {"128.0.0.1", false},  {"::ffff:10.0.0.1", false}, {"", false},
      {"localhost", false}, {"127.0.0.1 ", false}, {"::2", false},
  };
  for (const auto& [address, loopback] : cases)
    EXPECT_EQ(FENU_IsapiWebService::isLoopbackAddress(kvuStdString(address)), loopback) << address;
  EXPECT_FALSE(FENU_IsapiWebService::isLoopbackAddress(kvuStdString::nullString()));
}

}  // namespace
