// The server's own connection loop: pipelined requests, the time-outs and
// request limit, POCO's error answers, few threads for many connections,
// and the stop that ends open connections.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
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

#include <Poco/ThreadPool.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "hosts/http/LocalHttpServer.h"
#include "hosts/http/tests/LocalTestServer.h"

namespace {

using FENU_LocalHttpServer::LocalHttpServer;

// Holds each "/hold" request until released (or 20 seconds passed).
struct Holds {
  void hold() {
    std::unique_lock lock(mutex);
    ++held;
    released.wait_for(lock, std::chrono::seconds(20), [this] { return isReleased; });
  }
  void release() {
    const std::lock_guard lock(mutex);
    isReleased = true;
    released.notify_all();
  }
  int heldCount() {
    const std::lock_guard lock(mutex);
    return held;
  }

  std::mutex mutex;
  std::condition_variable released;
  bool isReleased = false;
  int held = 0;
};

// "ok" for every target but /none, which gets no handler, after holding
// /hold; /close ends the connection with a header of its own.
class OkHandler : public Poco::Net::HTTPRequestHandler {
 public:
  explicit OkHandler(Holds* holds) : holds_(holds) {}
  void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
    if (holds_ != nullptr && request.getURI() == "/hold") holds_->hold();
    response.setContentLength(2);
    if (request.getURI() == "/close") {
      response.set("X-Handler", "ok");
      response.setKeepAlive(false);
    }
    response.send() << "ok";
  }

 private:
  Holds* holds_;
};

class OkFactory : public Poco::Net::HTTPRequestHandlerFactory {
 public:
  explicit OkFactory(Holds* holds = nullptr) : holds_(holds) {}
  Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override {
    return request.getURI() == "/none" ? nullptr : new OkHandler(holds_);
  }

 private:
  Holds* holds_;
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

// A server on a pool of its own, of at most maxThreads threads.
struct PoolServer {
  PoolServer(int maxThreads, int maxQueued, Poco::Timespan receive, Holds* holds = nullptr) : threads(2, maxThreads) {
    Poco::Net::ServerSocket socket;
    socket.bind(Poco::Net::SocketAddress("127.0.0.1", 0), true, false);
    socket.listen(64);
    auto* params = new Poco::Net::HTTPServerParams;
    params->setMaxThreads(maxThreads);
    params->setMaxQueued(maxQueued);
    params->setTimeout(receive);
    params->setKeepAliveTimeout(Poco::Timespan(30, 0));
    server = std::make_unique<LocalHttpServer>(new OkFactory(holds), threads, socket, params);
    server->start();
  }
  ~PoolServer() { server->stopAll(); }
  Poco::ThreadPool threads;
  std::unique_ptr<LocalHttpServer> server;
};

// A client connection written and read by hand.
class RawClient {
 public:
  explicit RawClient(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    timeval patience{20, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool send(const std::string& bytes) {
    return connected_ && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Reads up to the end of the next "ok" answer; false when the connection
  // closed or 20 seconds passed first.
  bool answered() {
    for (;;) {
      const std::size_t end = received_.find("\r\n\r\nok");
      if (end != std::string::npos) {
        received_.erase(0, end + 6);
        return true;
      }
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      received_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // Whether the server closed the connection (within 20 seconds).
  bool closed() {
    char buffer[4096];
    return ::recv(fd_, buffer, sizeof buffer, 0) == 0;
  }

 private:
  const int fd_;
  bool connected_ = false;
  std::string received_;
};

const std::string kGet = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";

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
      {"100-continue before the answer", 0, "GET / HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\n\r\n", 2, 200},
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

// A handler that writes through POCO's stream gets the server's Date and
// Connection before its own headers, the Connection it set itself in their
// place.
TEST(LocalHttpServer, AnswersThroughPocosStreamKeepTheServersHeadersFirst) {
  Server server(0, Poco::Timespan(0, 200000));
  const std::string answers = std::regex_replace(
      fenu_test::rawExchange(server.server->port(), kGet + "GET /close HTTP/1.1\r\nHost: a\r\n\r\n" + kGet),
      std::regex("Date: [A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d GMT"), "Date: D");
  EXPECT_EQ(answers,
            "HTTP/1.1 200 OK\r\nDate: D\r\nConnection: Keep-Alive\r\nContent-Length: 2\r\n\r\nok"
            "HTTP/1.1 200 OK\r\nDate: D\r\nConnection: Close\r\nContent-Length: 2\r\nX-Handler: ok\r\n\r\nok");
}

TEST(LocalHttpServer, StoppingEndsAnIdleKeptAliveConnection) {
  Server server(0, Poco::Timespan(30, 0));
  RawClient client(server.server->port());
  ASSERT_TRUE(client.send(kGet));
  ASSERT_TRUE(client.answered());
  const auto start = std::chrono::steady_clock::now();
  server.server->stopAll();
  EXPECT_TRUE(client.closed());  // long before the keep-alive time-out
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// No connection holds a thread between its requests: two threads serve
// forty kept-alive connections in turn, and the stop ends them all.
TEST(LocalHttpServerThreaded, TwoThreadsServeFortyKeptAliveConnections) {
  PoolServer server(2, 64, Poco::Timespan(30, 0));
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int round = 0; round < 2; ++round) {
    for (int c = 0; c < 40; ++c) {
      if (round == 0) clients.push_back(std::make_unique<RawClient>(server.server->port()));
      ASSERT_TRUE(clients[c]->send(kGet));
      ASSERT_TRUE(clients[c]->answered()) << "round " << round << ", connection " << c;
    }
  }
  server.server->stopAll();
  for (auto& client : clients) EXPECT_TRUE(client->closed());
}

// Open connections past the thread limit and the queue limit are refused.
TEST(LocalHttpServerThreaded, ConnectionsPastTheLimitsAreClosed) {
  PoolServer server(2, 3, Poco::Timespan(30, 0));
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int c = 0; c < 5; ++c) {
    clients.push_back(std::make_unique<RawClient>(server.server->port()));
    ASSERT_TRUE(clients.back()->send(kGet));
    ASSERT_TRUE(clients.back()->answered());
  }
  RawClient refused(server.server->port());
  EXPECT_TRUE(refused.closed());
  ASSERT_TRUE(clients.front()->send(kGet));
  EXPECT_TRUE(clients.front()->answered());
}

// A client that sends part of a request holds one thread, no longer than
// the receive time-out, and one that sends nothing holds none.
TEST(LocalHttpServerThreaded, APartialRequestHoldsOneThreadUpToTheReceiveTimeOut) {
  PoolServer server(3, 64, Poco::Timespan(2, 0));
  RawClient slow(server.server->port());
  RawClient stalled(server.server->port());
  RawClient silent(server.server->port());
  ASSERT_TRUE(slow.send("GET / HTTP/1.1\r\nHo"));
  ASSERT_TRUE(stalled.send("GET / HTTP/1.1\r\nHo"));
  {
    RawClient other(server.server->port());
    for (int r = 0; r < 20; ++r) {
      ASSERT_TRUE(other.send(kGet));
      ASSERT_TRUE(other.answered()) << r;
    }
  }
  ASSERT_TRUE(slow.send("st: a\r\n\r\n"));
  EXPECT_TRUE(slow.answered());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(stalled.closed());
  EXPECT_TRUE(silent.closed());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// Requests that stay in their handler (a program waiting on a database) do
// not keep the others waiting: a thread joins for each, past the cores.
TEST(LocalHttpServerThreaded, ThreadsJoinForRequestsThatStay) {
  cpu_set_t cores;
  ASSERT_EQ(::sched_getaffinity(0, sizeof cores, &cores), 0);
  const int held = CPU_COUNT(&cores) + 4;
  Holds holds;
  PoolServer server(64, 64, Poco::Timespan(30, 0), &holds);
  std::vector<std::unique_ptr<RawClient>> holders;
  for (int c = 0; c < held; ++c) {
    holders.push_back(std::make_unique<RawClient>(server.server->port()));
    ASSERT_TRUE(holders.back()->send("GET /hold HTTP/1.1\r\nHost: a\r\n\r\n"));
  }
  const auto start = std::chrono::steady_clock::now();
  while (holds.heldCount() < held && std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(holds.heldCount(), held);
  RawClient other(server.server->port());
  ASSERT_TRUE(other.send(kGet));
  EXPECT_TRUE(other.answered());
  holds.release();
  for (auto& holder : holders) EXPECT_TRUE(holder->answered());
}

}  // namespace
