/*
 * Runs an HTTP server inside the test process and gives the tests two ways to talk to it. A
 * LocalTestServer makes a site, enters its root and serves on a free loopback port; its url()
 * feeds a CurlClient, whose answers come back as HttpAnswer with raw header text that is searched
 * on demand. rawExchange skips curl and sends bytes as given, for requests curl would not produce.
 * The working directory belongs to the whole process, so servers whose lives overlap must end in
 * reverse order.
 */
#include "hosts/http/tests/LocalTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <curl/curl.h>

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <cstdlib>
#include <sstream>
#include <thread>

#include "fenucore/util/Files.h"
#include "hosts/http/FenuHttpServerApp.h"
#include "hosts/http/LocalHttpServer.h"
#include "hosts/http/LocalRequestHandler.h"

namespace fenu_test {

LocalTestServer::LocalTestServer(const std::string& wwwElements, const FENU_WebService::WebLimits& limits)
    : site_(wwwElements) {
  start(new FENU_LocalHttpServer::LocalFenuHttpRequestHandlerFactory(limits));
}

LocalTestServer::LocalTestServer(Poco::Net::HTTPRequestHandlerFactory* factory) { start(factory); }

void LocalTestServer::start(Poco::Net::HTTPRequestHandlerFactory* factory) {
  previousDirectory_ = kvu::getCurrentDirectory();
  // Without the change the server would answer from some other directory, so the run ends here.
  if (!kvu::changeDirectory(site_.root())) std::abort();
  Poco::Net::ServerSocket socket;
  // Port 0 lets the system choose a free one, which is read back once the server has started.
  socket.bind(Poco::Net::SocketAddress("127.0.0.1", 0), true, false);
  socket.listen(64);
  server_ = std::make_unique<FENU_LocalHttpServer::LocalHttpServer>(factory, socket, FENU_LocalHttpServer::newServerParams());
  server_->start();
  port_ = server_->port();
}

LocalTestServer::~LocalTestServer() {
  // The server stops and is destroyed before the directory changes back, as its requests rely on
  // the site's root; site_ goes last, after this body.
  server_->stopAll();
  server_.reset();
  kvu::changeDirectory(previousDirectory_);
}

std::string LocalTestServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> HttpAnswer::headerValues(const std::string& name) const {
  std::vector<std::string> values;
  std::istringstream lines(headers);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The length test guards the index, and the colon right after the name rules out longer names:
    // "Cookie" matches neither "Cookies: a" nor "Set-Cookie: a".
    if (line.size() > name.size() && line[name.size()] == ':' &&
        ::strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
      std::size_t start = name.size() + 1;
      while (start < line.size() && line[start] == ' ') ++start;
      values.push_back(line.substr(start));
    }
  }
  return values;
}

std::string HttpAnswer::header(const std::string& name) const {
  const std::vector<std::string> values = headerValues(name);
  return values.empty() ? std::string() : values.front();
}

namespace {

std::size_t appendTo(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  // curl takes any other count as an error and aborts the transfer.
  return size * count;
}

}  // namespace

CurlClient::CurlClient(std::string host) : host_(std::move(host)), curl_(curl_easy_init()) {}

CurlClient::~CurlClient() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

HttpAnswer CurlClient::get(const std::string& url, const std::vector<std::string>& headers) {
  CURL* curl = static_cast<CURL*>(curl_);
  // Options stay on the handle between calls, so this turns it back to GET after a postForm.
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  return perform(url, headers);
}

HttpAnswer CurlClient::postForm(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                                const std::vector<std::string>& headers) {
  CURL* curl = static_cast<CURL*>(curl_);
  curl_mime* mime = curl_mime_init(curl);
  for (const auto& [name, value] : fields) {
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, name.c_str());
    curl_mime_data(part, value.data(), value.size());
  }
  curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
  HttpAnswer answer = perform(url, headers);
  // The handle must let go of the form before it is freed, but not before the transfer, which
  // reads it.
  curl_easy_setopt(curl, CURLOPT_MIMEPOST, nullptr);
  curl_mime_free(mime);
  return answer;
}

HttpAnswer CurlClient::perform(const std::string& url, const std::vector<std::string>& headers) {
  CURL* curl = static_cast<CURL*>(curl_);
  HttpAnswer answer;
  curl_slist* list = curl_slist_append(nullptr, ("Host: " + host_).c_str());
  list = curl_slist_append(list, "Expect:");
  for (const std::string& header : headers) list = curl_slist_append(list, header.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Otherwise curl would shorten "/list/../index.html" to "/index.html" before sending.
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendTo);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &appendTo);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  if (curl_easy_perform(curl) == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &answer.newConnections);
  }
  // The list is freed next, and the handle would keep pointing to it.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(list);
  return answer;
}

std::string rawExchange(uint16_t port, const std::string& bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return {};
  }
  std::thread writer([fd, &bytes] {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      // May take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed connection
      // into an error here, where a SIGPIPE could end the process.
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  });
  timeval patience{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  std::string answer;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::shutdown(fd, SHUT_RDWR);
  // The shutdown above wakes a writer still blocked in send. The join comes before the close and
  // the return, as the thread uses both fd and the caller's bytes.
  writer.join();
  ::close(fd);
  return answer;
}

int rawStatus(const std::string& answer) {
  if (answer.compare(0, 9, "HTTP/1.1 ") != 0 && answer.compare(0, 9, "HTTP/1.0 ") != 0) return 0;
  // Both prefixes are 9 characters long, so "HTTP/1.1 404 Not Found" is read from "404", and atoi
  // stops at the space.
  return std::atoi(answer.c_str() + 9);
}

}  // namespace fenu_test
