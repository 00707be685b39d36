// The request and response over POCO's, on a real server: a handler that
// answers with what the LocalWebRequest made of the request.
#include <gtest/gtest.h>

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>

#include <string>
#include <vector>

#include "hosts/http/LocalWebRequest.h"
#include "hosts/http/tests/LocalTestServer.h"

namespace {

using fenu_test::CurlClient;
using fenu_test::LocalTestServer;
using FENU_LocalHttpServer::LocalWebRequest;
using FENU_LocalHttpServer::LocalWebResponse;

// Answers each request with ten values, one to a line, in a fixed order that the tests rely on:
// index 0 is the script name, 4 the content length, 9 the content. The content goes last because
// it may hold line breaks of its own, which would shift whatever came after it.
class SplitEchoHandler : public Poco::Net::HTTPRequestHandler {
 public:
  void handleRequest(Poco::Net::HTTPServerRequest& pocoRequest, Poco::Net::HTTPServerResponse&) override {
    LocalWebRequest request(pocoRequest);
    // Comes before the values are gathered, since a chunked request has no length until its body
    // has been read.
    request.readBody(1 << 20);
    std::string text;
    for (const kvu::kvuStdString& field :
         {request.scriptName(), request.pathInfo(), request.queryString(), request.filePath(),
          kvu::kvuStdString(std::to_string(request.contentLength()).c_str()), request.cookiesString(),
          request.clientIp(), request.method(), request.localUri(), request.content()})
      text += field.str() + "\n";
    LocalWebResponse response(pocoRequest);
    response.setText(kvu::kvuStdString(std::string_view(text)));
    response.send();
  }
};

class SplitEchoFactory : public Poco::Net::HTTPRequestHandlerFactory {
 public:
  // POCO's server owns the returned handler and deletes it once the request is handled, so each
  // request needs a new one.
  Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
    return new SplitEchoHandler;
  }
};

// Keeps empty lines as empty strings, so that an empty value still holds its index; text after the
// last line feed is dropped. "a\n\nb" gives "a" and "".
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

class LocalWebRequestSplit : public ::testing::Test {
 protected:
  LocalWebRequestSplit() : server_(new SplitEchoFactory), client_("localhost") {
    // The file with a space in its name is there to be reached both as %20 and as a plus sign.
    for (const char* file : {"app.fenu", "my page.html", "a.fenu", "dir/inner.txt"}) server_.site().write(file, "x");
  }

  std::vector<std::string> fields(const std::string& target, const std::vector<std::string>& headers = {}) {
    return lines(client_.get(server_.url(target), headers).body);
  }

  std::string root() const { return server_.site().root() + "/"; }

  LocalTestServer server_;
  CurlClient client_;
};

TEST_F(LocalWebRequestSplit, TheLongestLeadingFileIsTheScript) {
  struct Case {
    const char* target;
    const char* script;
    const char* pathInfo;
    const char* query;
    const char* file;  // below the root
  };
  // The script name stays as it was sent, "/my%20page.html", while the path info is decoded:
  // "//x%2Fy+z" becomes "//x/y z". Where no leading part is a file, as in "/missing/x.fenu", the
  // whole path is the script and the path info is empty. Only the first question mark splits, so
  // "a=b?c" is one query.
  const Case cases[] = {
      {"/app.fenu/extra/info?x=1", "/app.fenu", "/extra/info", "x=1", "app.fenu"},
      {"/my%20page.html", "/my%20page.html", "", "", "my page.html"},
      {"/dir/", "/dir/", "", "", "dir/"},
      {"/missing/x.fenu", "/missing/x.fenu", "", "", "missing/x.fenu"},
      {"/a.fenu/", "/a.fenu", "/", "", "a.fenu"},
      {"/app.fenu//x%2Fy+z?", "/app.fenu", "//x/y z", "", "app.fenu"},
      {"/dir/inner.txt/more?a=b?c", "/dir/inner.txt", "/more", "a=b?c", "dir/inner.txt"},
      {"/my+page.html", "/my+page.html", "", "", "my page.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::vector<std::string> got = fields(c.target);
    // Stops the test here on a short answer, as the indexing below would run past the end.
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(got[0], c.script);
    EXPECT_EQ(got[1], c.pathInfo);
    EXPECT_EQ(got[2], c.query);
    EXPECT_EQ(got[3], root() + c.file);
    EXPECT_EQ(got[8], c.target);
  }
}

TEST_F(LocalWebRequestSplit, CookiesLengthClientAndMethod) {
  const std::vector<std::string> plain = fields("/app.fenu", {"Cookie: a=1", "Cookie: b=2; c=3"});
  ASSERT_EQ(plain.size(), 10u);
  EXPECT_EQ(plain[4], "0");  // no Content-Length
  EXPECT_EQ(plain[5], "a=1; b=2; c=3");
  EXPECT_EQ(plain[6], "127.0.0.1");
  EXPECT_EQ(plain[7], "GET");
  EXPECT_EQ(plain[9], "");

  // A chunked body has no declared length: the length read counts.
  const fenu_test::HttpAnswer chunked =
      client_.postForm(server_.url("/app.fenu"), {{"f", "v"}}, {"Transfer-Encoding: chunked"});
  const std::vector<std::string> got = lines(chunked.body);
  // Not exactly ten, because the multipart content spans several lines.
  ASSERT_GT(got.size(), 9u);
  EXPECT_EQ(got[7], "POST");
  // Steps over nine line feeds to the offset where the content starts. With 100 bytes before it in
  // an answer of 300, the content length must be 300 - 100 - 1 = 199.
  std::size_t bodyStart = 0;
  for (int line = 0; line < 9; ++line) bodyStart = chunked.body.find('\n', bodyStart) + 1;
  EXPECT_EQ(std::stoul(got[4]), chunked.body.size() - bodyStart - 1);  // the echo's last line break
  EXPECT_NE(chunked.body.find("name=\"f\"\r\n\r\nv\r\n"), std::string::npos);
}

}  // namespace
