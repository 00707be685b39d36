#pragma once

#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <optional>

namespace FENU_LocalHttpServer {

// What a connection has received and not yet used: requests are parsed
// out of it and bodies read from it, and what is left belongs to the next
// request on the connection. It receives from the socket (blocking, under
// the socket's receive time-out) only when it holds nothing.
class ConnectionInput {
 public:
  explicit ConnectionInput(const Poco::Net::StreamSocket& socket);
  ConnectionInput(const ConnectionInput&) = delete;
  ConnectionInput& operator=(const ConnectionInput&) = delete;

  // The next byte, or -1 once the client has closed its side.
  int get() {
    if (next_ == end_ && !receive()) return -1;
    return static_cast<unsigned char>(*next_++);
  }
  // Whether bytes are held, after one receive when none were: false once
  // the client has closed its side.
  bool fill() { return next_ != end_ || receive(); }
  // The bytes held; consume(n) uses the first n of them.
  const char* held() const noexcept { return next_; }
  const char* heldEnd() const noexcept { return end_; }
  void consume(std::size_t n) noexcept { next_ += n; }
  // Up to size bytes: what is held, else one receive; 0 once the client has
  // closed its side.
  std::size_t read(char* into, std::size_t size);
  std::size_t buffered() const noexcept { return static_cast<std::size_t>(end_ - next_); }

  Poco::Net::StreamSocket& socket() noexcept { return socket_; }

  // As much as POCO's session holds: an idle kept-alive connection keeps it.
  static constexpr std::size_t kSize = 4096;

 private:
  // Receives into the empty buffer; false when the client has closed.
  bool receive();

  Poco::Net::StreamSocket socket_;
  std::unique_ptr<char[]> buffer_;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

// One request read from a connection. The constructor parses the request
// line and the header fields as POCO's server request does, with its limits
// (method 32 bytes, target 16 KiB, version 8, 100 fields, names of 256 and
// values of 8 KiB), its handling of blank and folded lines and encoded
// words, and its errors: NoMessageException when the client closed before a
// byte, MessageException for a malformed request (answered with 400), the
// socket's exceptions as they come. The body is read only when stream() is
// asked for: by its Content-Length, chunked, or up to the close for a
// request that declares neither (none for GET, HEAD and DELETE).
class ServerRequest : public Poco::Net::HTTPServerRequest {
 public:
  ServerRequest(Poco::Net::HTTPServerResponse& response, ConnectionInput& input,
                const Poco::Net::HTTPServerParams::Ptr& params);
  ~ServerRequest() override;

  std::istream& stream() override;
  const Poco::Net::SocketAddress& clientAddress() const override;
  const Poco::Net::SocketAddress& serverAddress() const override;
  const Poco::Net::HTTPServerParams& serverParams() const override { return *params_; }
  Poco::Net::HTTPServerResponse& response() const override { return response_; }
  bool secure() const override { return false; }

  Poco::Net::StreamSocket& socket() noexcept { return input_.socket(); }

 private:
  enum class BodyKind : uint8_t { Length, Chunked, UntilClose };
  class Body;

  Poco::Net::HTTPServerResponse& response_;
  ConnectionInput& input_;
  Poco::Net::HTTPServerParams::Ptr params_;
  BodyKind bodyKind_ = BodyKind::Length;
  uint64_t bodyLength_ = 0;
  std::unique_ptr<Body> body_;
  mutable std::optional<Poco::Net::SocketAddress> client_;
  mutable std::optional<Poco::Net::SocketAddress> server_;
};

}  // namespace FENU_LocalHttpServer
