#include "hosts/http/LocalHttpServer.h"

#include <errno.h>
#include <poll.h>

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponseImpl.h>
#include <Poco/Net/HTTPServerSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/TCPServerConnection.h>
#include <Poco/Net/TCPServerConnectionFactory.h>
#include <Poco/Timestamp.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>

namespace FENU_LocalHttpServer {

namespace {

using Poco::Net::HTTPResponse;
using Poco::Net::HTTPServerParams;

// A connection's HTTP session that waits for the next request with one
// poll() on its socket.
class KeepAliveSession : public Poco::Net::HTTPServerSession {
 public:
  KeepAliveSession(const Poco::Net::StreamSocket& socket, const HTTPServerParams::Ptr& params)
      : HTTPServerSession(socket, params),
        keepAliveTimeout_(params->getKeepAliveTimeout()),
        requestsLeft_(params->getMaxKeepAliveRequests()) {}

  // Whether another request comes: the first one within the receive
  // time-out; each later one, while both sides keep the connection alive
  // and the request limit (0: none) is not used up, within the keep-alive
  // time-out. A closed or failed socket counts as readable: the read that
  // follows tells which.
  bool nextRequest() {
    if (!socket().impl()->initialized()) return false;
    if (first_) {
      first_ = false;
      --requestsLeft_;  // a limit of 0 goes below 0 and never ends the connection
      return readable(getTimeout());
    }
    if (requestsLeft_ == 0 || !getKeepAlive()) return false;
    if (requestsLeft_ > 0) --requestsLeft_;
    return buffered() > 0 || readable(keepAliveTimeout_);
  }

  bool canKeepAlive() const { return requestsLeft_ != 0; }

 private:
  bool readable(const Poco::Timespan& timeout) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(timeout.totalMicroseconds());
    pollfd wanted{socket().impl()->sockfd(), POLLIN, 0};
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      const int ready = ::poll(&wanted, 1, left > 0 ? static_cast<int>(left) : 0);
      if (ready >= 0) return ready > 0;
      if (errno != EINTR) return true;  // the read reports the error
    }
  }

  Poco::Timespan keepAliveTimeout_;
  int requestsLeft_;
  bool first_ = true;
};

void sendErrorResponse(Poco::Net::HTTPServerSession& session, HTTPResponse::HTTPStatus status) {
  Poco::Net::HTTPServerResponseImpl response(session);
  response.setVersion(Poco::Net::HTTPMessage::HTTP_1_1);
  response.setStatusAndReason(status);
  response.setKeepAlive(false);
  response.send();
  session.setKeepAlive(false);
}

}  // namespace

// The open connections, shared by the server, its connection factory and
// every connection, any of which may outlive the others.
struct LocalHttpServer::Connections {
  std::mutex mutex;
  std::set<Connection*> open;  // under mutex
  std::atomic<bool> stopped{false};
};

class LocalHttpServer::Connection : public Poco::Net::TCPServerConnection {
 public:
  Connection(const Poco::Net::StreamSocket& socket, std::shared_ptr<Connections> connections,
             Poco::Net::HTTPRequestHandlerFactory::Ptr handlers, HTTPServerParams::Ptr params)
      : TCPServerConnection(socket),
        connections_(std::move(connections)),
        handlers_(std::move(handlers)),
        params_(std::move(params)) {}

  void run() override {
    KeepAliveSession session(socket(), params_);
    // Declared after the session, so ended before it: the session closes
    // the socket, and a stopping server must never shut a closed one (its
    // number may be another connection's by then).
    const Registration registration(*this);
    if (!registration.registered) return;
    while (!connections_->stopped.load(std::memory_order_relaxed) && session.nextRequest()) {
      try {
        serveOne(session);
      } catch (const Poco::Net::NoMessageException&) {
        break;  // the client closed the connection between requests
      } catch (const Poco::Net::MessageException&) {
        sendErrorResponse(session, HTTPResponse::HTTP_BAD_REQUEST);
      } catch (const Poco::Exception&) {
        if (session.networkException() != nullptr) session.networkException()->rethrow();
        throw;
      }
    }
  }

  // From the stopping server's thread, under the connections' mutex.
  void abort() {
    try {
      socket().shutdown();
    } catch (...) {
      // Already shut by the client: the connection ends either way.
    }
  }

 private:
  struct Registration {
    explicit Registration(Connection& connection) : connection(connection) {
      const std::lock_guard lock(connection.connections_->mutex);
      registered = !connection.connections_->stopped.load() && connection.connections_->open.insert(&connection).second;
    }
    ~Registration() {
      if (!registered) return;
      const std::lock_guard lock(connection.connections_->mutex);
      connection.connections_->open.erase(&connection);
    }
    Connection& connection;
    bool registered = false;
  };

  void serveOne(KeepAliveSession& session) {
    Poco::Net::HTTPServerResponseImpl response(session);
    Poco::Net::HTTPServerRequestImpl request(response, session, params_);
    response.setDate(Poco::Timestamp());
    response.setVersion(request.getVersion());
    response.setKeepAlive(params_->getKeepAlive() && request.getKeepAlive() && session.canKeepAlive());
    try {
      const std::unique_ptr<Poco::Net::HTTPRequestHandler> handler(handlers_->createRequestHandler(request));
      if (handler == nullptr) {
        sendErrorResponse(session, HTTPResponse::HTTP_NOT_IMPLEMENTED);
        return;
      }
      if (request.getExpectContinue() && response.getStatus() == HTTPResponse::HTTP_OK) response.sendContinue();
      handler->handleRequest(request, response);
      session.setKeepAlive(params_->getKeepAlive() && response.getKeepAlive() && session.canKeepAlive());
    } catch (const Poco::Exception&) {
      if (!response.sent()) {
        try {
          sendErrorResponse(session, HTTPResponse::HTTP_INTERNAL_SERVER_ERROR);
        } catch (...) {
          // The connection is failing: the exception below ends it.
        }
      }
      throw;
    }
  }

  std::shared_ptr<Connections> connections_;
  Poco::Net::HTTPRequestHandlerFactory::Ptr handlers_;
  HTTPServerParams::Ptr params_;
};

class LocalHttpServer::ConnectionFactory : public Poco::Net::TCPServerConnectionFactory {
 public:
  ConnectionFactory(std::shared_ptr<Connections> connections, Poco::Net::HTTPRequestHandlerFactory::Ptr handlers,
                    HTTPServerParams::Ptr params)
      : connections_(std::move(connections)), handlers_(std::move(handlers)), params_(std::move(params)) {}

  Poco::Net::TCPServerConnection* createConnection(const Poco::Net::StreamSocket& socket) override {
    return new Connection(socket, connections_, handlers_, params_);
  }

 private:
  std::shared_ptr<Connections> connections_;
  Poco::Net::HTTPRequestHandlerFactory::Ptr handlers_;
  HTTPServerParams::Ptr params_;
};

LocalHttpServer::LocalHttpServer(Poco::Net::HTTPRequestHandlerFactory::Ptr factory,
                                 const Poco::Net::ServerSocket& socket, HTTPServerParams::Ptr params)
    : LocalHttpServer(std::move(factory), Poco::ThreadPool::defaultPool(), socket, std::move(params)) {}

LocalHttpServer::LocalHttpServer(Poco::Net::HTTPRequestHandlerFactory::Ptr factory, Poco::ThreadPool& threads,
                                 const Poco::Net::ServerSocket& socket, HTTPServerParams::Ptr params)
    : connections_(std::make_shared<Connections>()),
      server_(new ConnectionFactory(connections_, std::move(factory), params), threads, socket, params) {}

LocalHttpServer::~LocalHttpServer() = default;

void LocalHttpServer::start() { server_.start(); }

void LocalHttpServer::stopAll() {
  server_.stop();
  const std::lock_guard lock(connections_->mutex);
  connections_->stopped.store(true);
  for (Connection* connection : connections_->open) connection->abort();
}

uint16_t LocalHttpServer::port() const { return server_.port(); }

}  // namespace FENU_LocalHttpServer
