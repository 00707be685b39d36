#include "fenucore/web/tests/support/LoopbackHttpServer.h"

#include <stdlib.h>

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/URI.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace fenu_test {

namespace {

using Poco::Net::HTTPResponse;
using Poco::Net::HTTPServerRequest;
using Poco::Net::HTTPServerResponse;

// The letters repeat after 26 bytes, so the byte at offset i is known without the rest: n=28 ends
// in "zab".
std::string patternBytes(std::size_t n) {
  std::string bytes(n, ' ');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

class Handler final : public Poco::Net::HTTPRequestHandler {
 public:
  explicit Handler(std::shared_ptr<LoopbackHttpServer::State> state) : state_(std::move(state)) {}

  void handleRequest(HTTPServerRequest& request, HTTPServerResponse& response) override {
    // Counted before the path is looked at, so 404s and every followed redirect count too:
    // /hop?k=2 followed to its end adds 3.
    ++state_->requests;
    const Poco::URI uri(request.getURI());
    const std::string path = uri.getPath();
    long n = 0, k = 0, pause = 0, ms = 0, code = 0;
    for (const auto& [name, value] : uri.getQueryParameters()) {
      // A parameter that is absent or not a number leaves 0, and when a name is repeated the last
      // value wins.
      const long number = std::atol(value.c_str());
      if (name == "n") n = number;
      if (name == "k") k = number;
      if (name == "pause") pause = number;
      if (name == "ms") ms = number;
      if (name == "code") code = number;
    }
    response.setContentType("text/plain");
    if (path == "/bytes") {
      response.sendBuffer(patternBytes(static_cast<std::size_t>(n)).data(), static_cast<std::size_t>(n));
    } else if (path == "/chunks" || path == "/pieces") {
      // The framing must be settled before send(), which writes the header. For /pieces, n=10 and
      // k=3 declare 30 bytes.
      if (path == "/chunks")
        response.setChunkedTransferEncoding(true);
      else
        response.setContentLength64(n * k);
      std::ostream& out = response.send();
      const std::string piece = patternBytes(static_cast<std::size_t>(n));
      for (long i = 0; i < k; ++i) {
        // No pause comes before the first piece, so k=3 and pause=20 take about 40 ms in all.
        if (i > 0) sleep(pause);
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        // Without the flush the stream could gather small pieces in its buffer and send them as
        // one.
        out.flush();
      }
    } else if (path == "/empty") {
      response.setContentLength(0);
      response.send();
    } else if (path == "/hop") {
      if (k > 0)
        redirect(response, "/hop?k=" + std::to_string(k - 1));
      else
        text(response, "arrived");
    } else if (path == "/loop") {
      redirect(response, "/loop");
    } else if (path == "/tofile") {
      redirect(response, "file:///etc/hostname");
    } else if (path == "/setcookie") {
      // Must precede redirect(), which sends the header along with the body.
      response.set("Set-Cookie", "c=1; Path=/");
      redirect(response, "/cookie");
    } else if (path == "/cookie" || path == "/referer") {
      // The default value matters: get() without one throws when the header is absent.
      const std::string header = request.get(path == "/cookie" ? "Cookie" : "Referer", std::string("none"));
      text(response, header);
    } else if (path == "/slow") {
      // Nothing has been sent yet, so the client waits this long even for the status line.
      sleep(ms);
      text(response, "late");
    } else if (path == "/short") {
      // With keep-alive left on, the connection could stay open and the client would wait for the
      // other 50 bytes instead of seeing the end.
      response.setKeepAlive(false);
      response.setContentLength(100);
      response.send() << patternBytes(50) << std::flush;
    } else if (path == "/status") {
      response.setStatus(static_cast<HTTPResponse::HTTPStatus>(code));
      text(response, "status " + std::to_string(code));
    } else {
      response.setStatus(HTTPResponse::HTTP_NOT_FOUND);
      text(response, "no such path");
    }
  }

 private:
  // sendBuffer sets the length and sends header and body together, so status and headers have to
  // be set before this call.
  static void text(HTTPServerResponse& response, const std::string& body) {
    response.sendBuffer(body.data(), body.size());
  }
  static void redirect(HTTPServerResponse& response, const std::string& location) {
    response.setStatus(HTTPResponse::HTTP_FOUND);
    response.set("Location", location);
    text(response, "moved");
  }
  // Sleeps in short steps, so that a stopping server does not wait long.
  void sleep(long milliseconds) const {
    // The deadline is fixed once on a steady clock, so steps that overrun do not add up. Zero or
    // less returns at once.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end && !state_->stopping)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  std::shared_ptr<LoopbackHttpServer::State> state_;
};

class Factory final : public Poco::Net::HTTPRequestHandlerFactory {
 public:
  explicit Factory(std::shared_ptr<LoopbackHttpServer::State> state) : state_(std::move(state)) {}
  Poco::Net::HTTPRequestHandler* createRequestHandler(const HTTPServerRequest&) override {
    // POCO takes ownership of the handler and deletes it after the request.
    return new Handler(state_);
  }

 private:
  std::shared_ptr<LoopbackHttpServer::State> state_;
};

Poco::Net::HTTPServerParams::Ptr serverParams() {
  Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
  // A handler that sleeps, as for /slow, keeps its thread for the whole time, so this bounds how
  // many can wait at once.
  params->setMaxThreads(16);
  return params;
}

const Poco::Net::SocketAddress& loopback() {
  // Port 0 lets the system pick a free port, so servers in parallel tests do not collide.
  static const Poco::Net::SocketAddress address("127.0.0.1", 0);
  return address;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() {
  Poco::Net::ServerSocket socket(loopback());
  // The real port is known only after the bind. The server's copy of the socket shares the same
  // underlying socket, so it stays open when this local goes away.
  port_ = socket.address().port();
  server_ = std::make_unique<Poco::Net::HTTPServer>(new Factory(state_), socket, serverParams());
  server_->start();
}

LoopbackHttpServer::LoopbackHttpServer(const std::string& keyFile, const std::string& certificateFile)
    : secure_(true) {
  static std::once_flag ssl;
  // Runs once per process however many HTTPS servers are made, and before the first Context needs
  // the library.
  std::call_once(ssl, [] { Poco::Net::initializeSSL(); });
  // The context loads both files here, so they must already exist. VERIFY_NONE means that clients
  // are not asked for a certificate.
  Poco::Net::Context::Ptr context =
      new Poco::Net::Context(Poco::Net::Context::SERVER_USE, keyFile, certificateFile, "",
                             Poco::Net::Context::VERIFY_NONE);
  Poco::Net::SecureServerSocket socket(loopback(), 64, context);
  port_ = socket.address().port();
  server_ = std::make_unique<Poco::Net::HTTPServer>(new Factory(state_), socket, serverParams());
  server_->start();
}

LoopbackHttpServer::~LoopbackHttpServer() {
  // Set first, so that sleeping handlers wake within a step of about 5 ms. A handler still
  // finishing keeps the State alive through its own shared_ptr.
  state_->stopping = true;
  server_->stopAll(true);
}

std::string LoopbackHttpServer::url(const std::string& path) const {
  return std::string(secure_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

uint16_t closedLoopbackPort() {
  Poco::Net::ServerSocket socket(loopback());
  const uint16_t port = socket.address().port();
  socket.close();
  return port;
}

TestCertificates::TestCertificates() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/fenu_certs_XXXXXX";
  // mkdtemp writes the final name over the X's in place. On failure directory_ stays empty and
  // made_ false.
  if (::mkdtemp(pattern.data()) == nullptr) return;
  directory_ = pattern;
  std::ofstream(directory_ + "/server.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                               "basicConstraints=CA:FALSE\n";
  const std::string in = "cd '" + directory_ + "' && ";
  const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  // Three steps joined by &&: the authority, the server's key and request, then the signing. A
  // failed step skips the rest and leaves made_ false.
  const std::string commands =
      in + "openssl req -x509" + key + " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Fenu Test CA'" +
      " && openssl req" + key + " -keyout server.key -out server.csr -subj '/CN=127.0.0.1'" +
      " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2" +
      " -extfile server.ext";
  made_ = std::system((commands + " >/dev/null 2>&1").c_str()) == 0;
}

TestCertificates::~TestCertificates() {
  if (directory_.empty()) return;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

}  // namespace fenu_test
