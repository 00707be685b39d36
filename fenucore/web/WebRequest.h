#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string_view>

#include "fenucore/interpreter/VariableSet.h"
#include "fenucore/util/kvuStdString.h"
#include "fenucore/web/Cookie.h"
#include "fenucore/web/WebLimits.h"

// The web service's side of HTTP: the request and response model every host
// implements, the web service with its sessions, the registry of services
// by host name, the WWW configuration and the web job.
namespace FENU_WebService {

// One HTTP request as a host hands it to the web service. The host
// implements the twelve operations over its server's request; each returns
// a new text. The shared operations read cookies, form data and server
// variables from them. One thread at a time uses a request: the host's
// server thread, then the worker that runs its web job.
class WebRequest {
 public:
  // By name, in byte order.
  using Cookies = std::map<kvu::kvuStdString, Cookie>;

  WebRequest() = default;
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;
  virtual ~WebRequest();

  virtual kvu::kvuStdString host() = 0;         // the Host header, with its port when sent
  virtual kvu::kvuStdString scriptName() = 0;   // the script part of the URL path
  virtual kvu::kvuStdString pathInfo() = 0;     // the path after the script
  virtual kvu::kvuStdString queryString() = 0;  // without "?"
  // The directory of the application that serves the request (its www.fsvc
  // is read from there); one '/' at its end is optional.
  virtual kvu::kvuStdString applicationRootPath() = 0;
  virtual kvu::kvuStdString filePath() = 0;  // the requested program's file
  // What stat of filePath gave when the host took it for the request; null
  // when it has none.
  virtual const struct stat* fileStat() { return nullptr; }
  virtual kvu::kvuStdString contentType() = 0;
  virtual kvu::kvuStdString content() = 0;  // the whole body
  virtual uint64_t contentLength() = 0;
  virtual kvu::kvuStdString clientIp() = 0;
  virtual kvu::kvuStdString method() = 0;         // "GET", "POST", ...
  virtual kvu::kvuStdString cookiesString() = 0;  // the Cookie header

  // filePath unchanged.
  kvu::kvuStdString fileName() { return filePath(); }
  // filePath from its last '.' on (of the whole path, not only of its last
  // segment); "" without a '.'.
  kvu::kvuStdString fileType();

  // Reads cookiesString into cookies on the first call: pieces split at ';',
  // each a Cookie (quotes and percent escapes of its value undone, prefix
  // rules applied); of two cookies with one name the first stays.
  void parseCookies();
  // The cookie of that name (byte for byte), null for none.
  const Cookie* findCookie(const kvu::kvuStdString& name);

  // The form variables: a POST with a multipart/form-data body gives its
  // parts (at most maxParts), any other POST nothing, any other method its
  // query string's pairs.
  void readPostVariables(VariableSet& form, uint64_t maxParts = WebLimits::kDefaultParts);
  // The parts of a multipart/form-data body (see parseMultipartBody).
  void parseMultipart(VariableSet& form, uint64_t maxParts = WebLimits::kDefaultParts);
  // "http_Host", "http_Script", "http_PathInfo" and "http_Query".
  void setServerVariables(VariableSet& server);

  Cookies cookies;
  bool cookiesParsed = false;
};

// The boundary of a multipart content type: the text after "boundary=",
// without its double quotes, up to ';' or a blank; "" when there is none.
std::string_view multipartBoundary(std::string_view contentType);

// Reads a multipart/form-data body into form. Each part runs from the line
// after one boundary up to the line break before the next; at most maxParts
// parts are read, and nothing outside the body. A part that starts with
// "Content-Disposition: form-data" (any case), has a blank line after its
// headers and a name="..." header value gives name = its content, and
// name:filename and name:type when its headers hold a non-empty filename
// and Content-Type. Parts that do not fit are skipped; an empty boundary
// gives nothing. Marks form modified for every variable.
void parseMultipartBody(std::string_view body, std::string_view contentType, uint64_t maxParts, VariableSet& form);

}  // namespace FENU_WebService
