#pragma once

#include <Poco/Net/HTTPServerResponseImpl.h>
#include <Poco/Net/HTTPServerSession.h>

#include <cstddef>
#include <string>

namespace FENU_LocalHttpServer {

// The answer to one request of the local server. Every answer starts with
// the server's Date and Connection headers. They stay out of the header
// collection while the handler runs (LocalWebResponse writes them itself,
// without the collection's allocations). An answer written through POCO's
// send, sendFile, sendBuffer or redirect gets them at the head of its
// collection first, where they would be had they been set before the
// handler ran; a Date or Connection the handler set takes their place.
class ServerResponse : public Poco::Net::HTTPServerResponseImpl {
 public:
  // date must outlive the answer.
  ServerResponse(Poco::Net::HTTPServerSession& session, const std::string& date)
      : HTTPServerResponseImpl(session), date_(date) {}

  std::ostream& send() override;
  void sendFile(const std::string& path, const std::string& mediaType) override;
  void sendBuffer(const void* buffer, std::size_t length) override;
  void redirect(const std::string& uri, HTTPStatus status) override;

  const std::string& date() const noexcept { return date_; }
  // Whether the connection stays open after this answer: what a
  // Connection header in the collection says, else the last
  // setKeepsAlive (false before one).
  bool keepsAlive() const { return has(CONNECTION) ? getKeepAlive() : keepAlive_; }
  void setKeepsAlive(bool keep) noexcept { keepAlive_ = keep; }

 private:
  // Puts Date and Connection at the head of the collection.
  void placeServerHeaders();

  const std::string& date_;
  bool keepAlive_ = false;
};

}  // namespace FENU_LocalHttpServer
