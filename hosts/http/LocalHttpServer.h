#pragma once

#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/ThreadPool.h>

#include <cstdint>
#include <memory>

namespace FENU_LocalHttpServer {

// fenuhttp's HTTP server. It answers as POCO's HTTPServer does (POCO's
// response object, a request parsed as POCO parses it, 400 for a malformed
// request, 501 without a handler, the receive time-out for the first
// request, the keep-alive time-out and request limit after it), but no
// thread waits on one connection: the pool's threads share one epoll set
// of every open connection, each takes the next one with a request, serves
// it and whatever it has already sent, and hands it back. Under load a
// thread that finishes finds the next request waiting instead of sleeping.
// As many threads as the process has cores take connections; another joins
// for each one that stays in a request (a program waiting on a database, a
// client sending slowly), up to the pool's limit. An accepting thread opens
// the connections (at most the thread limit plus the queue limit at once)
// and closes those idle past their time-out.
class LocalHttpServer {
 public:
  // On POCO's default thread pool, or on threads, which must outlive the
  // server.
  LocalHttpServer(Poco::Net::HTTPRequestHandlerFactory::Ptr factory, const Poco::Net::ServerSocket& socket,
                  Poco::Net::HTTPServerParams::Ptr params);
  LocalHttpServer(Poco::Net::HTTPRequestHandlerFactory::Ptr factory, Poco::ThreadPool& threads,
                  const Poco::Net::ServerSocket& socket, Poco::Net::HTTPServerParams::Ptr params);
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;
  // Stops, and waits for every thread to finish the request it is in.
  ~LocalHttpServer();

  void start();
  // Stops accepting and shuts the socket of every open connection, so that
  // a thread in a request ends it after that request.
  void stopAll();
  uint16_t port() const;

 private:
  class Loop;

  std::unique_ptr<Loop> loop_;
};

}  // namespace FENU_LocalHttpServer
