#include "hosts/http/LocalHttpServer.h"

#include <errno.h>
#include <poll.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServerResponseImpl.h>
#include <Poco/Net/HTTPServerSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/StreamSocketImpl.h>
#include <Poco/Runnable.h>
#include <Poco/Timestamp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "hosts/http/ServerRequest.h"
#include "hosts/http/ServerResponse.h"

namespace FENU_LocalHttpServer {

namespace {

using Poco::Net::HTTPResponse;
using Poco::Net::HTTPServerParams;
using Clock = std::chrono::steady_clock;

int64_t nowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

int64_t nanoseconds(const Poco::Timespan& span) { return span.totalMicroseconds() * 1000; }

// The Date header's text for now, formatted once a second on each thread
// (the text shows whole seconds only).
const std::string& httpDateNow() {
  thread_local std::time_t second = -1;
  thread_local std::string text;
  const Poco::Timestamp now;
  if (now.epochTime() != second) {
    text = Poco::DateTimeFormatter::format(now, Poco::DateTimeFormat::HTTP_FORMAT);
    second = now.epochTime();
  }
  return text;
}

// A connection's socket that answers its two addresses without asking the
// system for every request: the peer's as accept gave it, its own read once.
class ConnectionSocket : public Poco::Net::StreamSocketImpl {
 public:
  ConnectionSocket(poco_socket_t fd, const Poco::Net::SocketAddress& peer) : StreamSocketImpl(fd), peer_(peer) {}

  Poco::Net::SocketAddress peerAddress() override { return peer_; }
  Poco::Net::SocketAddress address() override {
    if (!ownKnown_) {
      own_ = StreamSocketImpl::address();
      ownKnown_ = true;
    }
    return own_;
  }

 private:
  const Poco::Net::SocketAddress peer_;
  Poco::Net::SocketAddress own_;
  bool ownKnown_ = false;
};

void sendErrorResponse(Poco::Net::HTTPServerSession& session, HTTPResponse::HTTPStatus status) {
  Poco::Net::HTTPServerResponseImpl response(session);
  response.setVersion(Poco::Net::HTTPMessage::HTTP_1_1);
  response.setStatusAndReason(status);
  response.setKeepAlive(false);
  response.send();
  session.setKeepAlive(false);
}

// The number of cores the process may run on: the threads that take
// connections when none waits in a request.
int usableCores() {
  cpu_set_t cores;
  if (::sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  return std::max(1, CPU_COUNT(&cores));
}

}  // namespace

class LocalHttpServer::Loop {
 public:
  Loop(Poco::Net::HTTPRequestHandlerFactory::Ptr handlers, Poco::ThreadPool& threads,
       const Poco::Net::ServerSocket& socket, HTTPServerParams::Ptr params)
      : handlers_(std::move(handlers)),
        params_(std::move(params)),
        threads_(threads),
        socket_(socket),
        maxThreads_(params_->getMaxThreads() > 0 ? params_->getMaxThreads() : threads.capacity()),
        maxConnections_(maxThreads_ + std::max(0, params_->getMaxQueued())),
        coreThreads_(std::min(maxThreads_, usableCores())),
        workers_(std::make_unique<Worker[]>(static_cast<std::size_t>(maxThreads_))),
        epoll_(::epoll_create1(EPOLL_CLOEXEC)),
        stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (epoll_ < 0 || stop_ < 0 || wake_ < 0) throw std::system_error(errno, std::generic_category(), "epoll");
    // Level-triggered, so that every thread waiting sees it.
    epoll_event stopEvent{};
    stopEvent.events = EPOLLIN;
    stopEvent.data.ptr = nullptr;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, stop_, &stopEvent);
    socket_.setBlocking(false);
    for (int i = 0; i < maxThreads_; ++i) workers_[static_cast<std::size_t>(i)].loop = this;
  }

  ~Loop() {
    stopAll();
    {
      std::unique_lock lock(gateMutex_);
      gate_.wait(lock, [this] { return alive_ == 0; });
    }
    for (Connection* connection : open_) delete connection;
    ::close(epoll_);
    ::close(stop_);
    ::close(wake_);
  }

  void start() {
    allowed_.store(coreThreads_);
    {
      const std::lock_guard lock(gateMutex_);
      for (int i = 0; i < coreThreads_; ++i) startWorker();
    }
    keeper_ = std::thread([this] { keep(); });
  }

  void stopAll() {
    if (stopped_.exchange(true)) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stop_, &one, sizeof one);
    if (keeper_.joinable()) keeper_.join();
    {
      const std::lock_guard lock(openMutex_);
      for (Connection* connection : open_) ::shutdown(connection->fd, SHUT_RDWR);
    }
    const std::lock_guard lock(gateMutex_);
    gate_.notify_all();
  }

  uint16_t port() const { return socket_.address().port(); }

 private:
  // A connection's HTTP session, which writes the answers and counts the
  // requests against the request limit (0: none). Requests are read from
  // the connection's input, not through the session.
  class KeepAliveSession : public Poco::Net::HTTPServerSession {
   public:
    KeepAliveSession(const Poco::Net::StreamSocket& socket, const HTTPServerParams::Ptr& params)
        : HTTPServerSession(socket, params),
          requestsLeft_(params->getMaxKeepAliveRequests() > 0 ? params->getMaxKeepAliveRequests() : -1) {}

    void countRequest() {
      if (requestsLeft_ > 0) --requestsLeft_;
    }
    // Whether the request being served may leave the connection open.
    bool canKeepAlive() const { return requestsLeft_ != 0; }
    // Whether both sides keep the connection for another request.
    bool continues() { return socket().impl()->initialized() && getKeepAlive() && requestsLeft_ != 0; }

   private:
    int requestsLeft_;
  };

  // An open connection. While it waits for its next request it belongs to the
  // epoll set, armed for one event: the thread that takes that event has it
  // alone until it arms it again or closes it.
  struct Connection {
    // deadline's values besides a time.
    static constexpr int64_t kServing = std::numeric_limits<int64_t>::max();
    static constexpr int64_t kTimedOut = std::numeric_limits<int64_t>::min();

    Connection(const Poco::Net::StreamSocket& socket, const HTTPServerParams::Ptr& params)
        : session(socket, params), input(socket), fd(socket.impl()->sockfd()) {}

    KeepAliveSession session;
    ConnectionInput input;
    const int fd;
    // When it is closed if no request comes; kServing while a thread serves
    // it; kTimedOut once the accepting thread has shut it for that.
    std::atomic<int64_t> deadline{kServing};
    // The threads putting the connection into the epoll set. Another may
    // take it out before they are back from epoll_ctl (several, when each
    // owner in turn put it back at once): the taker's acquire sees what
    // they left in the session, and it closes the socket only once none is
    // left in epoll_ctl. ThreadSanitizer knows nothing of the order epoll
    // gives.
    std::atomic<int> arming{0};
  };

  struct Worker : Poco::Runnable {
    void run() override { loop->work(*this); }

    Loop* loop = nullptr;
    // The number of the request it serves, 0 between requests: the keeper
    // sees a thread that stays in one request.
    std::atomic<uint64_t> serving{0};
    uint64_t requests = 0;
    uint64_t lastSeen = 0;  // the keeper's
  };

  // Under gateMutex_.
  void startWorker() {
    if (started_ >= maxThreads_) return;
    Worker& worker = workers_[static_cast<std::size_t>(started_)];
    ++alive_;
    running_.fetch_add(1);
    try {
      threads_.start(worker);
    } catch (const Poco::Exception&) {
      --alive_;
      running_.fetch_sub(1);
      if (started_ == 0) throw;  // no thread at all: the server cannot start
      return;
    }
    ++started_;
  }

  void work(Worker& me) {
    for (;;) {
      if (running_.load(std::memory_order_relaxed) > allowed_.load(std::memory_order_relaxed) && !park()) break;
      epoll_event event{};
      waiting_.fetch_add(1);
      const int ready = ::epoll_wait(epoll_, &event, 1, -1);
      if (waiting_.fetch_sub(1) == 1 && keeperResting_.load()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
      }
      if (ready < 0 && errno != EINTR) break;
      if (ready <= 0) continue;
      if (event.data.ptr == nullptr) break;  // stopping
      auto& connection = *static_cast<Connection*>(event.data.ptr);
      connection.arming.load(std::memory_order_acquire);
      me.serving.store(++me.requests, std::memory_order_relaxed);
      serve(connection);
      me.serving.store(0, std::memory_order_relaxed);
    }
    const std::lock_guard lock(gateMutex_);
    --alive_;
    running_.fetch_sub(1);
    gate_.notify_all();
  }

  // Waits while more threads run than are allowed; false when stopping.
  bool park() {
    std::unique_lock lock(gateMutex_);
    if (running_.load() <= allowed_.load()) return true;
    running_.fetch_sub(1);
    ++parked_;
    gate_.wait(lock, [this] { return stopped_.load() || running_.load() < allowed_.load(); });
    --parked_;
    running_.fetch_add(1);
    return !stopped_.load();
  }

  // The connection has a request (or failed, or was shut): serve it and
  // every request already buffered behind it, then hand it back.
  void serve(Connection& connection) {
    if (connection.deadline.exchange(Connection::kServing) == Connection::kTimedOut || stopped_.load()) {
      close(connection);
      return;
    }
    KeepAliveSession& session = connection.session;
    do {
      session.countRequest();
      try {
        serveOne(connection);
      } catch (const Poco::Net::NoMessageException&) {
        close(connection);  // the client closed the connection between requests
        return;
      } catch (const Poco::Net::MessageException&) {
        try {
          sendErrorResponse(session, HTTPResponse::HTTP_BAD_REQUEST);
        } catch (...) {
          close(connection);
          return;
        }
      } catch (...) {
        close(connection);
        return;
      }
      if (stopped_.load(std::memory_order_relaxed) || !session.continues()) {
        close(connection);
        return;
      }
      // The next request has already come, wholly or in part.
    } while (connection.input.buffered() > 0);
    connection.deadline.store(nowNanoseconds() + keepAliveTimeout_);
    arm(connection, EPOLL_CTL_MOD);
  }

  void serveOne(Connection& connection) {
    KeepAliveSession& session = connection.session;
    ServerResponse response(session, httpDateNow());
    ServerRequest request(response, connection.input, params_);
    response.setVersion(request.getVersion());
    response.setKeepsAlive(params_->getKeepAlive() && request.getKeepAlive() && session.canKeepAlive());
    try {
      const std::unique_ptr<Poco::Net::HTTPRequestHandler> handler(handlers_->createRequestHandler(request));
      if (handler == nullptr) {
        sendErrorResponse(session, HTTPResponse::HTTP_NOT_IMPLEMENTED);
        return;
      }
      if (request.getExpectContinue() && response.getStatus() == HTTPResponse::HTTP_OK) response.sendContinue();
      handler->handleRequest(request, response);
      session.setKeepAlive(params_->getKeepAlive() && response.keepsAlive() && session.canKeepAlive());
    } catch (const Poco::Exception&) {
      if (!response.sent()) {
        try {
          sendErrorResponse(session, HTTPResponse::HTTP_INTERNAL_SERVER_ERROR);
        } catch (...) {
          // The connection is failing: it closes either way.
        }
      }
      throw;
    }
  }

  void arm(Connection& connection, int operation) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.ptr = &connection;
    const int fd = connection.fd;
    connection.arming.fetch_add(1, std::memory_order_release);
    const bool armed = ::epoll_ctl(epoll_, operation, fd, &event) == 0;
    connection.arming.fetch_sub(1, std::memory_order_release);
    if (!armed) close(connection);
  }

  // Leaves the set of open connections first, so that no shutdown for a
  // stop or a time-out reaches its socket number once it is closed.
  void close(Connection& connection) {
    while (connection.arming.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    {
      const std::lock_guard lock(openMutex_);
      open_.erase(&connection);
    }
    delete &connection;
  }

  // The keeper: accepts connections, closes those idle past their
  // deadline, and lets another thread take connections for each one that
  // stays in a request.
  void keep() {
    const int64_t sweepEvery =
        std::clamp(std::min(keepAliveTimeout_, receiveTimeout_) / 10, int64_t{10'000'000}, int64_t{1'000'000'000});
    constexpr int64_t kTick = 2'000'000;  // while threads are in requests
    int64_t nextSweep = nowNanoseconds() + sweepEvery;
    int64_t nextTick = nowNanoseconds() + kTick;
    int64_t acceptPausedUntil = 0;
    bool busy = false;
    while (!stopped_.load()) {
      int64_t now = nowNanoseconds();
      const int64_t until = busy ? std::min(nextTick, nextSweep) : nextSweep;
      pollfd wanted[3] = {{stop_, POLLIN, 0}, {wake_, POLLIN, 0}, {socket_.impl()->sockfd(), POLLIN, 0}};
      const nfds_t count = now >= acceptPausedUntil ? 3 : 2;
      const int64_t wait = std::max<int64_t>(0, until - now);
      keeperResting_.store(!busy);
      // A thread that saw the keeper busy may have left the last waiting
      // place since: look again, now that it would wake the keeper.
      if (!busy && waiting_.load() == 0) {
        keeperResting_.store(false);
        busy = true;
        continue;
      }
      ::poll(wanted, count, static_cast<int>((wait + 999'999) / 1'000'000));
      keeperResting_.store(false);
      if (wanted[0].revents != 0) break;
      if (wanted[1].revents != 0) {
        uint64_t drained;
        [[maybe_unused]] const ssize_t read = ::read(wake_, &drained, sizeof drained);
        busy = true;
      }
      now = nowNanoseconds();
      if (count == 3 && wanted[2].revents != 0 && !acceptAll(now)) acceptPausedUntil = now + 50'000'000;
      if (now >= nextSweep) {
        sweep(now);
        nextSweep = now + sweepEvery;
      }
      if (now >= nextTick) {
        busy = balance();
        nextTick = now + kTick;
      }
    }
  }

  // False when accepting failed for want of resources (descriptors,
  // memory): the keeper tries again a little later, not at once.
  bool acceptAll(int64_t now) {
    for (;;) {
      sockaddr_storage peer{};
      socklen_t length = sizeof peer;
      const int fd = ::accept4(socket_.impl()->sockfd(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
      }
      std::size_t openCount;
      {
        const std::lock_guard lock(openMutex_);
        openCount = open_.size();
      }
      if (openCount >= static_cast<std::size_t>(maxConnections_)) {
        ::close(fd);  // over the limit: refused, as a full queue refuses
        continue;
      }
      Poco::Net::SocketAddress peerAddress;
      try {
        peerAddress = Poco::Net::SocketAddress(reinterpret_cast<const sockaddr*>(&peer), length);
      } catch (...) {
        ::close(fd);
        continue;
      }
      Connection* connection = nullptr;
      try {
        const Poco::Net::StreamSocket socket(new ConnectionSocket(fd, peerAddress));
        socket.impl()->setNoDelay(true);
        connection = new Connection(socket, params_);
      } catch (...) {
        continue;  // the socket closed it
      }
      connection->deadline.store(now + receiveTimeout_);
      {
        const std::lock_guard lock(openMutex_);
        open_.insert(connection);
      }
      arm(*connection, EPOLL_CTL_ADD);
    }
  }

  // Shuts every idle connection past its deadline: the thread that takes
  // its event then closes it.
  void sweep(int64_t now) {
    const std::lock_guard lock(openMutex_);
    for (Connection* connection : open_) {
      int64_t deadline = connection->deadline.load();
      if (deadline == Connection::kServing || deadline == Connection::kTimedOut || deadline > now) continue;
      if (connection->deadline.compare_exchange_strong(deadline, Connection::kTimedOut))
        ::shutdown(connection->fd, SHUT_RDWR);
    }
  }

  // Allows one thread more than the cores for each thread that has stayed
  // in the same request since the last tick, and wakes or starts one when
  // fewer run. True while any thread is in a request.
  bool balance() {
    const std::lock_guard lock(gateMutex_);
    int stuck = 0;
    bool busy = false;
    for (int i = 0; i < started_; ++i) {
      Worker& worker = workers_[static_cast<std::size_t>(i)];
      const uint64_t serving = worker.serving.load(std::memory_order_relaxed);
      if (serving != 0) {
        busy = true;
        if (serving == worker.lastSeen) ++stuck;
      }
      worker.lastSeen = serving;
    }
    const int allowed = std::min(maxThreads_, coreThreads_ + stuck);
    allowed_.store(allowed);
    if (running_.load() < allowed) {
      if (parked_ > 0) {
        gate_.notify_one();
      } else {
        startWorker();
      }
    }
    return busy;
  }

  Poco::Net::HTTPRequestHandlerFactory::Ptr handlers_;
  HTTPServerParams::Ptr params_;
  Poco::ThreadPool& threads_;
  Poco::Net::ServerSocket socket_;
  const int64_t keepAliveTimeout_ = nanoseconds(params_->getKeepAliveTimeout());
  const int64_t receiveTimeout_ = nanoseconds(params_->getTimeout());
  const int maxThreads_;
  const int maxConnections_;
  const int coreThreads_;
  const std::unique_ptr<Worker[]> workers_;
  const int epoll_;
  const int stop_;  // readable once stopping
  const int wake_;  // wakes a resting keeper
  std::atomic<bool> stopped_{false};

  std::mutex openMutex_;
  std::unordered_set<Connection*> open_;  // under openMutex_

  std::mutex gateMutex_;
  std::condition_variable gate_;
  int started_ = 0;  // under gateMutex_, as are the next two
  int alive_ = 0;
  int parked_ = 0;
  std::atomic<int> running_{0};  // started and not parked; changed under gateMutex_
  std::atomic<int> allowed_{0};
  std::atomic<int> waiting_{0};  // threads in epoll_wait
  std::atomic<bool> keeperResting_{false};
  std::thread keeper_;
};

LocalHttpServer::LocalHttpServer(Poco::Net::HTTPRequestHandlerFactory::Ptr factory,
                                 const Poco::Net::ServerSocket& socket, HTTPServerParams::Ptr params)
    : LocalHttpServer(std::move(factory), Poco::ThreadPool::defaultPool(), socket, std::move(params)) {}

LocalHttpServer::LocalHttpServer(Poco::Net::HTTPRequestHandlerFactory::Ptr factory, Poco::ThreadPool& threads,
                                 const Poco::Net::ServerSocket& socket, HTTPServerParams::Ptr params)
    : loop_(std::make_unique<Loop>(std::move(factory), threads, socket, std::move(params))) {}

LocalHttpServer::~LocalHttpServer() = default;

void LocalHttpServer::start() { loop_->start(); }

void LocalHttpServer::stopAll() { loop_->stopAll(); }

uint16_t LocalHttpServer::port() const { return loop_->port(); }

}  // namespace FENU_LocalHttpServer
