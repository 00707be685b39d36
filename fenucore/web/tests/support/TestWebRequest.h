#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fenucore/util/MimeResource.h"
#include "fenucore/util/kvuStdString.h"
#include "fenucore/web/WebRequest.h"
#include "fenucore/web/WebResponse.h"

namespace fenu_test {

// A request whose every operation answers a field the test sets: a host's
// request without a server.
class TestWebRequest : public FENU_WebService::WebRequest {
 public:
  struct Fields {
    kvu::kvuStdString host;
    kvu::kvuStdString scriptName;
    kvu::kvuStdString pathInfo;
    kvu::kvuStdString queryString;
    kvu::kvuStdString applicationRootPath;
    kvu::kvuStdString filePath;
    kvu::kvuStdString contentType;
    kvu::kvuStdString content;
    uint64_t contentLength = 0;
    kvu::kvuStdString clientIp{"127.0.0.1"};
    kvu::kvuStdString method{"GET"};
    kvu::kvuStdString cookiesString;
  };

  TestWebRequest() = default;
  // A GET of script (for example "/hello.fenu") from the application in
  // root (a directory without its final '/'): the root path root + "/",
  // the file root + script.
  TestWebRequest(const std::string& host, const std::string& root, const std::string& script);

  // A POST of the body with its type and length.
  void setPost(const std::string& contentType, const std::string& body);

  kvu::kvuStdString host() override { return fields.host; }
  kvu::kvuStdString scriptName() override { return fields.scriptName; }
  kvu::kvuStdString pathInfo() override { return fields.pathInfo; }
  kvu::kvuStdString queryString() override { return fields.queryString; }
  kvu::kvuStdString applicationRootPath() override { return fields.applicationRootPath; }
  kvu::kvuStdString filePath() override { return fields.filePath; }
  kvu::kvuStdString contentType() override { return fields.contentType; }
  kvu::kvuStdString content() override { return fields.content; }
  uint64_t contentLength() override { return fields.contentLength; }
  kvu::kvuStdString clientIp() override { return fields.clientIp; }
  kvu::kvuStdString method() override { return fields.method; }
  kvu::kvuStdString cookiesString() override { return fields.cookiesString; }

  Fields fields;
};

// A response that keeps what send would write: the status, one Set-Cookie
// text per cookie (in name order, through headerSafe as a host writes
// them), the resource and its Content-Disposition value.
class TestWebResponse : public FENU_WebService::WebResponse {
 public:
  void send() override;

  // The session id of the session cookie sent; "" when none was.
  std::string sessionIdSent() const;
  // The Cookie header a browser sends back after this response: the
  // name="value" of every cookie sent, joined by "; ".
  std::string cookieHeader() const;

  int sends = 0;
  int sentStatus = 0;
  std::vector<std::string> sentCookies;
  kvu::MimeResource sentResource;
  std::string sentDisposition;
};

}  // namespace fenu_test
