// What the hosts' requests share: form variables from the query string or a
// multipart body, the server variables, and the file type.
#include <gtest/gtest.h>

#include <string>

#include "fenucore/web/WebRequest.h"
#include "fenucore/web/tests/support/TestWebRequest.h"

namespace {

using fenu_test::TestWebRequest;

// The form variables as "name=value" lines in name order.
std::string listed(const VariableSet& form) {
  std::string text;
  // Values go in unchanged, so one with a line break of its own, such as "Hello\r\nWorld", spreads
  // over two lines of the expected text.
  for (const auto& [name, value] : form.values()) text += name.str() + "=" + value.str() + "\n";
  return text;
}

// Reads into a new set at each call, so nothing from an earlier read can show. The same request
// may be read several times, which the part limit test below depends on.
std::string formOf(TestWebRequest& request, uint64_t maxParts = FENU_WebService::WebLimits::kDefaultParts) {
  VariableSet form;
  request.readPostVariables(form, maxParts);
  return listed(form);
}

TEST(FormVariables, AGetReadsItsQueryAndAUrlEncodedPostNothing) {
  TestWebRequest get;
  // The plus sign stands for a space in a query, so b arrives as "x y".
  get.fields.queryString = "a=1&b=x+y";
  VariableSet form;
  get.readPostVariables(form);
  EXPECT_EQ(listed(form), "a=1\nb=x y\n");
  EXPECT_TRUE(form.modified());

  // The POST has variables both in its body and in its query, and neither may reach the form.
  TestWebRequest post;
  post.setPost("application/x-www-form-urlencoded", "a=1&b=x+y");
  post.fields.queryString = "q=1";
  EXPECT_EQ(formOf(post), "");
}

// Builds one part for the boundary XyZ, which the content type of the request has to name too. An
// empty line ends the headers. The last line break belongs to the boundary that follows and not to
// the content, so the value of "abc\r\n" is "abc".
std::string part(const std::string& headers, const std::string& content) {
  return "--XyZ\r\n" + headers + "\r\n\r\n" + content + "\r\n";
}

// The line break inside the content must survive, since just the one before the next boundary is
// cut off.
const std::string kField = part("Content-Disposition: form-data; name=\"title\"", "Hello\r\nWorld");
// A file part gives up to three variables: the content under its name, and the file name and type
// under the name with :filename and :type added.
const std::string kFile =
    part("Content-Disposition: form-data; name=\"upload\"; filename=\"a.txt\"\r\nContent-Type: text/plain", "abc");
// The two dashes after the boundary mark the end of the whole body.
const std::string kEnd = "--XyZ--\r\n";

TEST(FormVariables, MultipartBodies) {
  struct Case {
    const char* what;
    std::string contentType;
    std::string body;
    std::string form;
  };
  const std::string type = "multipart/form-data; boundary=XyZ";
  // Malformed parts are skipped and reading goes on, so a good field after them is still found. An
  // empty file name or type adds no variable. In the adjacent boundaries case, substr(7) takes the
  // leading "--XyZ\r\n" (2 + 3 + 2 characters) off the field, because the text before it already
  // ends with that line. A part with no boundary after it is dropped, even when its content is
  // there.
  const Case cases[] = {
      {"a field and a file", type, kField + kFile + kEnd,
       "title=Hello\r\nWorld\nupload=abc\nupload:filename=a.txt\nupload:type=text/plain\n"},
      {"headers in any case", type, part("content-disposition: FORM-DATA; NAME=\"u\"", "1") + kEnd, "u=1\n"},
      {"the last of each label", type,
       part("Content-Disposition: form-data; name=\"a\"; filename=\"x\"; NAME=\"b\"; FileName=\"y\"\r\n"
            "Content-Type: text/plain\r\ncontent-type: text/html",
            "1") +
           kEnd,
       "b=1\nb:filename=y\nb:type=text/html\n"},
      {"parts without the layout are skipped", type,
       part("Content-Type: text/plain\r\nContent-Disposition: form-data; name=\"t\"", "x") +
           "--XyZ\r\nContent-Disposition: form-data; name=\"nobreak\"\r\n" +
           part("Content-Disposition: form-data; filename=\"f\"", "y") + kField + kEnd,
       "title=Hello\r\nWorld\n"},
      {"an empty file field", type,
       part("Content-Disposition: form-data; name=\"f\"; filename=\"\"\r\nContent-Type: ", "") + kEnd, "f=\n"},
      {"a quoted boundary before other parameters", "multipart/form-data; boundary=\"XyZ\"; charset=utf-8",
       kField + kEnd, "title=Hello\r\nWorld\n"},
      {"a boundary before other parameters", "multipart/form-data; boundary=XyZ; charset=utf-8", kField + kEnd,
       "title=Hello\r\nWorld\n"},
      {"adjacent boundaries", type, "--XyZ\r\n--XyZ\r\n--XyZ\r\n" + kField.substr(7) + "--XyZ\r\n--XyZ" + kEnd,
       "title=Hello\r\nWorld\n"},
      {"boundaries without line breaks", type, "--XyZ--XyZ--XyZ\r\n--XyZ", ""},
      {"an empty boundary", "multipart/form-data; boundary=", kField + kEnd, ""},
      {"an empty quoted boundary", "multipart/form-data; boundary=\"\"", kField + kEnd, ""},
      {"no boundary parameter", "multipart/form-data", kField + kEnd, ""},
      {"a boundary the body lacks", "multipart/form-data; boundary=Other", kField + kEnd, ""},
      {"a last part without its boundary", type, kField + kFile, "title=Hello\r\nWorld\n"},
      {"a one-byte boundary", "multipart/form-data; boundary=Q",
       "--Q\r\nContent-Disposition: form-data; name=\"q\"\r\n\r\nxy\r\n--Q--\r\n", "q=xy\n"},
  };
  for (const Case& c : cases) {
    // A new request for each case, so no content type or body carries over.
    TestWebRequest request;
    request.setPost(c.contentType, c.body);
    EXPECT_EQ(formOf(request), c.form) << c.what;
  }
}

// A boundary whose last byte fills the content nearly matches at every
// byte there; the search still finds each boundary (and stays linear).
TEST(FormVariables, ABoundaryNearlyMatchingEveryByteIsFound) {
  const std::string boundary = "bbbbxb";
  // Every byte of the run equals the boundary's last byte, while the x just before that byte does
  // not occur in the run at all.
  const std::string run(20000, 'b');
  std::string body;
  // Two parts, so a boundary has to be found after a long run twice. Each content ends with its
  // part's name, which shows whether the value was cut at the right byte.
  for (const char* name : {"a", "c"})
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + run + name + "\r\n";
  body += "--" + boundary + "--\r\n";
  TestWebRequest request;
  request.setPost("multipart/form-data; boundary=" + boundary, body);
  EXPECT_EQ(formOf(request), "a=" + run + "a\nc=" + run + "c\n");
}

// The body ends where its length says; at most maxParts parts are read.
TEST(FormVariables, MultipartStaysInsideTheBodyAndItsPartLimit) {
  TestWebRequest request;
  const std::string body = kField + kFile + kEnd;
  request.setPost("multipart/form-data; boundary=XyZ", body);
  // The body holds two parts, the field and then the file, so a limit of 1 leaves out the file and
  // a limit of 0 leaves out both.
  EXPECT_EQ(formOf(request, 1), "title=Hello\r\nWorld\n");
  EXPECT_EQ(formOf(request, 0), "");
  // The end boundary lies outside this length as well, so the file is a part without a boundary
  // after it and is dropped, while the field before it stays.
  request.fields.contentLength = kField.size() + kFile.size() - 1;  // the file's closing line break cut off
  EXPECT_EQ(formOf(request), "title=Hello\r\nWorld\n");
  request.fields.contentLength = body.size() + 1000;  // a length past the body reads the body only
  // With two parts in the body, a limit of 2 and the default limit must read the same form.
  EXPECT_EQ(formOf(request), formOf(request, 2));
}

TEST(ServerVariables, TheFourRequestTexts) {
  // The arguments are the host, the application root and the script path. The root does not appear
  // among the server variables.
  TestWebRequest request("example.test:8080", "/srv/app", "/page.fenu");
  request.fields.pathInfo = "/extra";
  request.fields.queryString = "x=1";
  VariableSet server;
  request.setServerVariables(server);
  // The host keeps its port. In the query's line the first equals sign ends the name and the
  // second belongs to the value.
  EXPECT_EQ(listed(server),
            "http_Host=example.test:8080\nhttp_PathInfo=/extra\nhttp_Query=x=1\nhttp_Script=/page.fenu\n");
  EXPECT_TRUE(server.modified());
}

// The point is looked for in the whole path and not just in its last component. "/a.b/file"
// therefore has the type ".b/file", and a path without any point has an empty one. fileName gives
// back the full path, directories included.
TEST(RequestFile, TheTypeRunsFromThePathsLastPoint) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a.b/c.fenu", ".fenu"}, {"/a.b/file", ".b/file"}, {"/dir/file", ""}};
  for (const auto& [path, type] : cases) {
    TestWebRequest request;
    request.fields.filePath = path;
    EXPECT_EQ(request.fileType().str(), type) << path;
    EXPECT_EQ(request.fileName().str(), path);
  }
}

}  // namespace
