// The server's own keep-alive loop: pipelined requests, the keep-alive
// time-out and request limit, POCO's error answers, and the stop that ends
// open connections.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "hosts/http/LocalHttpServer.h"
#include "hosts/http/tests/LocalTestServer.h"

namespace {

using FENU_LocalHttpServer::LocalHttpServer;

// "ok" for every target but /none, which gets no handler.
class OkHandler : public Poco::Net::HTTPRequestHandler {
 public:
  void handleRequest(Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse& response) override {
    response.setContentLength(2);
    response.send() << "ok";
  }
};

class OkFactory : public Poco::Net::HTTPRequestHandlerFactory {
 public:
  Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override {
    return request.getURI() == "/none" ? nullptr : new OkHandler;
  }
};

struct Server {
  explicit Server(int maxRequests, Poco::Timespan keepAlive) {
    Poco::Net::ServerSocket socket;
    socket.bind(Poco::Net::SocketAddress("127.0.0.1", 0), true, false);
    socket.listen(16);
    auto* params = new Poco::Net::HTTPServerParams;
    params->setKeepAlive(true);
    params->setKeepAliveTimeout(keepAlive);
    params->setMaxKeepAliveRequests(maxRequests);
    server = std::make_unique<LocalHttpServer>(new OkFactory, socket, params);
    server->start();
  }
  ~Server() { server->stopAll(); }
  std::unique_ptr<LocalHttpServer> server;
};

int countOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(LocalHttpServer, TheKeepAliveLoopAnswersAsPocosServerDoes) {
  const std::string get = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";
  const std::string getClose = "GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
  const struct {
    const char* what;
    int maxRequests;  // 0: no limit
    std::string bytes;
    int answers;
    int status;  // of the last answer
  } cases[] = {
      // Sent at once, so the second and third wait in the session's buffer.
      {"pipelined, then the keep-alive time-out", 0, get + get + get, 3, 200},
      {"the request limit", 2, get + get + get, 2, 200},
      {"the client closes", 0, getClose + get, 1, 200},
      {"a malformed request line", 0, "NONSENSE\r\n\r\n" + get, 1, 400},
      {"no handler", 0, "GET /none HTTP/1.1\r\nHost: a\r\n\r\n" + get, 1, 501},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Server server(c.maxRequests, Poco::Timespan(0, 200000));
    const auto start = std::chrono::steady_clock::now();
    const std::string answer = fenu_test::rawExchange(server.server->port(), c.bytes);
    // The exchange waits 30 s for bytes; the server must close first.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(countOf(answer, "HTTP/1.1 "), c.answers) << answer;
    EXPECT_EQ(fenu_test::rawStatus(answer.substr(answer.rfind("HTTP/1.1 "))), c.status) << answer;
    if (c.maxRequests != 0 || c.status != 200) {
      EXPECT_NE(answer.substr(answer.rfind("HTTP/1.1 ")).find("Connection: Close"), std::string::npos) << answer;
    }
  }
}

TEST(LocalHttpServer, StoppingEndsAnIdleKeptAliveConnection) {
  Server server(0, Poco::Timespan(30, 0));
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(server.server->port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const std::string get = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";
  ASSERT_EQ(::send(fd, get.data(), get.size(), MSG_NOSIGNAL), static_cast<ssize_t>(get.size()));
  timeval patience{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  std::string answer;
  char buffer[4096];
  while (answer.find("\r\n\r\nok") == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0) << answer;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  const auto start = std::chrono::steady_clock::now();
  server.server->stopAll();
  EXPECT_EQ(::recv(fd, buffer, sizeof buffer, 0), 0);  // closed, long before the keep-alive time-out
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  ::close(fd);
}

}  // namespace
