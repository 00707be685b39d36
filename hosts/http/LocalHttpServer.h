#pragma once

#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/ThreadPool.h>

#include <cstdint>
#include <memory>

namespace FENU_LocalHttpServer {

// fenuhttp's HTTP server: POCO's TCP server (its accepting thread, its queue
// of connections and the thread pool) with a keep-alive loop of its own on
// each connection. It answers as POCO's HTTPServer does (the same request
// and response objects, 400 for a malformed request, 501 without a handler,
// the receive time-out for the first request, the keep-alive time-out and
// request limit after it), but waits for each next request with one poll()
// where POCO makes, closes and asks a new epoll set every time.
class LocalHttpServer {
 public:
  // On POCO's default thread pool, or on threads, which must outlive every
  // connection (its destructor joins them).
  LocalHttpServer(Poco::Net::HTTPRequestHandlerFactory::Ptr factory, const Poco::Net::ServerSocket& socket,
                  Poco::Net::HTTPServerParams::Ptr params);
  LocalHttpServer(Poco::Net::HTTPRequestHandlerFactory::Ptr factory, Poco::ThreadPool& threads,
                  const Poco::Net::ServerSocket& socket, Poco::Net::HTTPServerParams::Ptr params);
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;
  ~LocalHttpServer();

  void start();
  // Stops accepting, drops the queued connections and shuts the socket of
  // every open one, so that its thread ends after the request it is in.
  void stopAll();
  uint16_t port() const;

 private:
  struct Connections;
  class Connection;
  class ConnectionFactory;

  std::shared_ptr<Connections> connections_;
  Poco::Net::TCPServer server_;
};

}  // namespace FENU_LocalHttpServer
