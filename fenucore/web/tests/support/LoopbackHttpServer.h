#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Poco::Net {
class HTTPServer;
}

namespace fenu_test {

// A POCO HTTP server on 127.0.0.1 and a port of the system's choice, for
// the HTTP client's tests and benchmarks (no traffic leaves the loopback).
// Its paths:
//   /bytes?n=N            N bytes ("abc...z" over and over) with their length
//   /chunks?n=N&k=K&pause=MS   K pieces of N bytes, chunked (no length),
//                         each sent on its own after a pause
//   /pieces?n=N&k=K&pause=MS   the same with the whole length declared
//   /empty                no body, length 0
//   /hop?k=K              a redirect to /hop?k=K-1; at 0 the text "arrived"
//   /loop                 a redirect to itself
//   /tofile               a redirect to file:///etc/hostname
//   /setcookie            sets the cookie c=1 and redirects to /cookie
//   /cookie, /referer     the Cookie or Referer header sent, or "none"
//   /slow?ms=MS           the text "late" after MS milliseconds
//   /short                declares 100 bytes, sends 50 and closes
//   /status?code=C        status C with the text "status C"
// Every other path is 404.
class LoopbackHttpServer {
 public:
  // Plain HTTP.
  LoopbackHttpServer();
  // HTTPS with the server's private key and certificate (PEM files).
  LoopbackHttpServer(const std::string& keyFile, const std::string& certificateFile);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  uint16_t port() const noexcept { return port_; }
  // "http://127.0.0.1:<port>" (https for the secure server) + path.
  std::string url(const std::string& path) const;
  // Requests the server has seen.
  int requests() const noexcept { return state_->requests.load(); }

  struct State {
    std::atomic<int> requests{0};
    std::atomic<bool> stopping{false};
  };

 private:
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::unique_ptr<Poco::Net::HTTPServer> server_;
  uint16_t port_ = 0;
  bool secure_ = false;
};

// A port on 127.0.0.1 where nothing listens (taken from the system and let
// go again).
uint16_t closedLoopbackPort();

// A throwaway certificate authority and a server certificate it signed for
// 127.0.0.1 and localhost, made with the openssl command in a new
// directory (removed with the object).
class TestCertificates {
 public:
  TestCertificates();
  ~TestCertificates();
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  bool made() const noexcept { return made_; }
  std::string caFile() const { return directory_ + "/ca.pem"; }
  std::string keyFile() const { return directory_ + "/server.key"; }
  std::string certificateFile() const { return directory_ + "/server.pem"; }

 private:
  std::string directory_;
  bool made_ = false;
};

}  // namespace fenu_test
