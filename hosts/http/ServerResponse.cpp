/*
 * Each of POCO's four ways to write an answer first rebuilds the header collection and then runs
 * POCO's own implementation. The order matters: the base call sends the headers, so a Date or
 * Connection placed after it would not reach the client.
 */
#include "hosts/http/ServerResponse.h"

#include <Poco/String.h>

#include <utility>
#include <vector>

namespace FENU_LocalHttpServer {

// Placing them twice changes nothing: the first Date and Connection are
// already at the head.
void ServerResponse::placeServerHeaders() {
  std::string date = date_;
  std::string connection = keepAlive_ ? CONNECTION_KEEP_ALIVE : CONNECTION_CLOSE;
  bool dateSet = false;
  bool connectionSet = false;
  std::vector<std::pair<std::string, std::string>> others;
  for (const auto& [name, value] : *this) {
    if (!dateSet && Poco::icompare(name, DATE) == 0) {
      date = value;
      dateSet = true;
    } else if (!connectionSet && Poco::icompare(name, CONNECTION) == 0) {
      connection = value;
      connectionSet = true;
    } else {
      // A second Date or Connection also lands here and is kept, behind the first.
      others.emplace_back(name, value);
    }
  }
  // add cannot put a field first, so the collection is emptied and refilled from the copies; add,
  // unlike set, also keeps repeated names such as Set-Cookie.
  clear();
  add(DATE, date);
  add(CONNECTION, connection);
  for (const auto& [name, value] : others) add(name, value);
}

std::ostream& ServerResponse::send() {
  placeServerHeaders();
  return HTTPServerResponseImpl::send();
}

void ServerResponse::sendFile(const std::string& path, const std::string& mediaType) {
  placeServerHeaders();
  HTTPServerResponseImpl::sendFile(path, mediaType);
}

void ServerResponse::sendBuffer(const void* buffer, std::size_t length) {
  placeServerHeaders();
  HTTPServerResponseImpl::sendBuffer(buffer, length);
}

void ServerResponse::redirect(const std::string& uri, HTTPStatus status) {
  placeServerHeaders();
  HTTPServerResponseImpl::redirect(uri, status);
}

}  // namespace FENU_LocalHttpServer
