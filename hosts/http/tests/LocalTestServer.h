#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fenucore/web/WebLimits.h"
#include "fenucore/web/tests/support/TestWebSite.h"

namespace Poco::Net {
class HTTPRequestHandlerFactory;
}  // namespace Poco::Net

namespace FENU_LocalHttpServer {
class LocalHttpServer;
}  // namespace FENU_LocalHttpServer

namespace fenu_test {

// fenuhttp's handler factory (or another) on fenuhttp's HTTP server at
// 127.0.0.1 and a port of the system's choice, with fenuhttp's server
// settings, serving a TestWebSite: the process works in the site's root
// while the server lives.
class LocalTestServer {
 public:
  explicit LocalTestServer(const std::string& wwwElements = "", const FENU_WebService::WebLimits& limits = {});
  // A server of another factory (it takes the factory over) over a site.
  explicit LocalTestServer(Poco::Net::HTTPRequestHandlerFactory* factory);
  ~LocalTestServer();
  LocalTestServer(const LocalTestServer&) = delete;
  LocalTestServer& operator=(const LocalTestServer&) = delete;

  const TestWebSite& site() const noexcept { return site_; }
  uint16_t port() const noexcept { return port_; }
  // "http://127.0.0.1:<port>" + path.
  std::string url(const std::string& path) const;

 private:
  void start(Poco::Net::HTTPRequestHandlerFactory* factory);

  TestWebSite site_;
  std::string previousDirectory_;
  std::unique_ptr<FENU_LocalHttpServer::LocalHttpServer> server_;
  uint16_t port_ = 0;
};

// One answer as a client saw it.
struct HttpAnswer {
  long status = 0;  // 0 when the transfer failed
  std::string headers;
  std::string body;
  long newConnections = 0;  // connections the transfer opened (0: it reused one)

  // The value of the first header of that name (any case); "" for none.
  std::string header(const std::string& name) const;
  // Every value of the headers of that name, in order.
  std::vector<std::string> headerValues(const std::string& name) const;
};

// A libcurl client that keeps its connection between calls and sends the
// given Host header with every request.
class CurlClient {
 public:
  explicit CurlClient(std::string host);
  ~CurlClient();
  CurlClient(const CurlClient&) = delete;
  CurlClient& operator=(const CurlClient&) = delete;

  HttpAnswer get(const std::string& url, const std::vector<std::string>& headers = {});
  // A multipart/form-data POST of the fields.
  HttpAnswer postForm(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                      const std::vector<std::string>& headers = {});

 private:
  HttpAnswer perform(const std::string& url, const std::vector<std::string>& headers);

  std::string host_;
  void* curl_;
};

// Writes the bytes on a new connection to 127.0.0.1:port (from a second
// thread, so that the server may answer while they are still going out),
// and returns what the server sent until it closed the connection or 30
// seconds passed without a byte (send "Connection: close").
std::string rawExchange(uint16_t port, const std::string& bytes);
// The status code of the first status line of a raw answer; 0 for none.
int rawStatus(const std::string& answer);

}  // namespace fenu_test
