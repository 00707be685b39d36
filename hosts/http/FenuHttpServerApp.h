#pragma once

#include <Poco/Net/HTTPServerParams.h>
#include <Poco/ThreadPool.h>
#include <Poco/Util/ServerApplication.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fenucore/web/WebService.h"
#include "fenucore/web/WebServiceConfiguration.h"
#include "hosts/http/LocalHttpServer.h"

namespace FENU_LocalHttpServer {

// fenuhttp: finds and reads one www.fsvc, works in its directory, logs to
// "fenuhttp_<time>.log" in the service's log directory, makes and registers
// the service, serves HTTP on the configured bind address and the port of
// the first local host name until SIGINT, SIGTERM or SIGQUIT. POCO's
// server application gives the options --daemon, --pidfile= and --umask=.
class FenuHttpServerApp : public Poco::Util::ServerApplication {
 public:
  // The exit codes: a configuration that cannot be used, and a service or
  // server that cannot start (the port in use, say).
  static constexpr int kExitConfig = 78;
  static constexpr int kExitCannotStart = 70;

  FenuHttpServerApp();
  ~FenuHttpServerApp() override;

 protected:
  int main(const std::vector<std::string>& args) override;

 private:
  void startServer();
  void stopServer();

  // Made when the server starts, after the daemon's fork (a pool's threads
  // would not survive it); before server_, which it outlives.
  std::unique_ptr<Poco::ThreadPool> threads_;
  std::unique_ptr<LocalHttpServer> server_;
  std::shared_ptr<FENU_WebService::WebService> service_;
};

// "ERROR: " + message on the standard error stream, then the usage text.
void printUsageError(const std::string& message);

// The port of the first host name (in name order) whose first nine bytes
// are "localhost" or "127.0.0.1" and that holds a ':': the number after
// the first ':' (4619 when it is none) in 16 bits; 4619 without such a
// name.
uint16_t configuredPort(const FENU_WebService::WebServiceConfiguration& configuration);

// The HTTP server's settings: 64 threads, 256 connections queued, keep-alive
// of 10 s, and a 15 s time-out on every receive so slow clients free their
// thread.
Poco::Net::HTTPServerParams* newServerParams();

}  // namespace FENU_LocalHttpServer
