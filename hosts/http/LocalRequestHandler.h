#pragma once

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>

#include <string>
#include <string_view>

#include "fenucore/util/kvuStdString.h"
#include "fenucore/web/WebLimits.h"
#include "hosts/http/LocalWebRequest.h"

namespace FENU_LocalHttpServer {

// Gives the HTTP server one LocalFenuHttpRequestHandler per request, with
// the limits of the service's www.fsvc.
class LocalFenuHttpRequestHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
 public:
  explicit LocalFenuHttpRequestHandlerFactory(const FENU_WebService::WebLimits& limits) : limits_(limits) {}

  Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override;

 private:
  FENU_WebService::WebLimits limits_;
};

// What fenuhttp does with one request, in this order: requests over the
// header or body limit are refused (431, 413); a malformed path (a '%'
// without two hex digits, a NUL) gets 400 and a ".." segment 403 before
// anything looks at the disk; the file must resolve inside the working
// directory (403 otherwise, links included); www.fsvc and .flib files get
// 403. Then the diagnostic page (path info ending in "/TEST", loopback
// clients or debug mode only), a directory listing, a program run through
// the web service, or the static file. Each request leaves its request
// line (stamped when it arrived) and status line in the ServerLog, both in
// one write once it is answered, as a busy server's access log is kept.
class LocalFenuHttpRequestHandler : public Poco::Net::HTTPRequestHandler {
 public:
  explicit LocalFenuHttpRequestHandler(const FENU_WebService::WebLimits& limits) : limits_(limits) {}

  void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override;

 private:
  void answer(LocalWebRequest& request, LocalWebResponse& response);
  // The connection closes after the answer, and a body the request brings
  // is not read.
  void refuseBody(LocalWebRequest& request, LocalWebResponse& response);
  void writeTestPage(LocalWebRequest& request, LocalWebResponse& response);
  void writeDirectoryListing(LocalWebRequest& request, LocalWebResponse& response, const std::string& directory,
                             const std::string& root);
  // The file at the resolved path, as it is when opened.
  void serveStaticFile(LocalWebResponse& response, const std::string& resolved);
  void dispatchToWebService(LocalWebRequest& request, LocalWebResponse& response);

  FENU_WebService::WebLimits limits_;
  bool bodyLeftUnread_ = false;
};

// The Content-Type of a static file by its extension (any case);
// "application/octet-stream" for every other.
const char* staticContentType(std::string_view path);

// 400 for a '%' without two hex digits after it or a decoded NUL, 403 for
// a ".." segment once decoded ("%2e", "%2f", "%5c" and '\' included), 0
// for a path fit to look up.
int rawPathStatus(std::string_view path);

// Whether the client address is a loopback address (127.0.0.0/8, ::1).
bool isLoopbackAddress(std::string_view address);

}  // namespace FENU_LocalHttpServer
