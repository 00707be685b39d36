#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "fenucore/util/kvuStdString.h"
#include "fenucore/web/WebRequest.h"
#include "fenucore/web/WebResponse.h"

namespace Poco::Net {
class HTTPServerRequest;
class HTTPServerResponse;
}  // namespace Poco::Net

namespace FENU_LocalHttpServer {

class ServerResponse;

// fenuhttp's request over the POCO server request. The request target is
// split once, on first use, into script name, path info, query string and
// file path: the script is the longest leading part of the path that names
// an existing file below the working directory. The body is read once, up
// to a limit, and kept.
class LocalWebRequest : public FENU_WebService::WebRequest {
 public:
  enum class BodyState { Unread, Read, TooLarge, Failed };

  explicit LocalWebRequest(Poco::Net::HTTPServerRequest& request);

  kvu::kvuStdString host() override;  // the Host header, port included when sent
  kvu::kvuStdString scriptName() override;
  kvu::kvuStdString pathInfo() override;
  kvu::kvuStdString queryString() override;
  // The current directory + "/", read once per request; empty when the
  // directory cannot be read (deleted while the server runs): nothing is
  // served then, instead of everything below "/".
  kvu::kvuStdString applicationRootPath() override;
  kvu::kvuStdString filePath() override;
  kvu::kvuStdString contentType() override;
  // The body as readBody kept it ("" before it was read).
  kvu::kvuStdString content() override;
  // The declared length; without one (a chunked body), the length read.
  uint64_t contentLength() override;
  kvu::kvuStdString clientIp() override;  // the client's address, without the port
  kvu::kvuStdString method() override;
  // Every Cookie header of the request, joined by "; ".
  kvu::kvuStdString cookiesString() override;

  // What stat of filePath saw while the target was split; null when the
  // split found no file there (a directory, or nothing).
  const struct stat* fileStat() override {
    splitUri();
    return fileStatKnown_ ? &fileStat_ : nullptr;
  }
  // Whether fileStat is also what lstat of filePath saw: its entry is no
  // link.
  bool fileStatIsEntry() {
    splitUri();
    return fileStatKnown_ && fileStatIsEntry_;
  }

  // The request target exactly as received, query included.
  kvu::kvuStdString localUri();

  // Whether the request brings a body: a declared length above 0 or a
  // chunked transfer.
  bool hasBody() const;
  // Reads the whole body, piece by piece, and keeps it: TooLarge as soon as
  // it passes limit bytes (what was read is dropped), Failed when the stream
  // breaks off. A second call returns the first call's state.
  BodyState readBody(uint64_t limit);

  Poco::Net::HTTPServerRequest& pocoRequest() noexcept { return request_; }

 private:
  void splitUri();
  // applicationRootPath's text, kept.
  const kvu::kvuStdString& rootPath();

  Poco::Net::HTTPServerRequest& request_;
  bool rootRead_ = false;
  kvu::kvuStdString root_;
  bool split_ = false;
  kvu::kvuStdString localUri_;
  kvu::kvuStdString scriptName_;
  kvu::kvuStdString pathInfo_;
  kvu::kvuStdString queryString_;
  kvu::kvuStdString filePath_;
  bool fileStatKnown_ = false;
  bool fileStatIsEntry_ = false;
  struct stat fileStat_ {};
  BodyState bodyState_ = BodyState::Unread;
  std::string body_;
};

// fenuhttp's response over the local server's response. send writes the
// status, the server's Date and Connection, one Set-Cookie per cookie (the
// Set-Cookie text, so Path, HttpOnly and SameSite reach the browser), the
// type through headerSafe, the Content-Disposition when the resource has a
// file name, always a Content-Length, X-Content-Type-Options: nosniff, and
// the body: the resource's content, or the file set by setFile. A HEAD
// request and the statuses 1xx, 204 and 304 get no body.
class LocalWebResponse : public FENU_WebService::WebResponse {
 public:
  // The answer to request, a request of the local server, through its
  // response.
  explicit LocalWebResponse(Poco::Net::HTTPServerRequest& request);
  LocalWebResponse(const LocalWebResponse&) = delete;
  LocalWebResponse& operator=(const LocalWebResponse&) = delete;
  ~LocalWebResponse() override;

  void send() override;

  // The status; the reason phrase is the text before the text's first line
  // break when there is one after its first byte, else the standard one.
  // Then setText with the whole text.
  void setStatusAndText(int code, const kvu::kvuStdString& text);
  // The answer is the open file fd (the response closes it), of that MIME
  // type, with the size and modification time fstat gave.
  void setFile(int fd, const kvu::kvuStdString& mimeType, const struct stat& file);
  // The bytes of the body send writes.
  uint64_t bodyLength() const;

  Poco::Net::HTTPServerResponse& pocoResponse() noexcept;
  // The connection ends after this answer.
  void closeConnection() noexcept;

  // Bodies up to this size go out behind the header in one send; a larger
  // one is sent on its own (a file in pieces of this size).
  static constexpr std::size_t kJoinedBody = 64 * 1024;

 private:
  // Calls add(name, value) for each header of the answer's own but the type
  // and the length: the Set-Cookie lines, X-Content-Type-Options and the
  // Content-Disposition.
  template <typename AddHeader>
  void forEachHeader(AddHeader&& add);

  Poco::Net::HTTPServerRequest& request_;
  ServerResponse& response_;
  std::string reason_;
  int fileFd_ = -1;
  uint64_t fileSize_ = 0;
  time_t fileModified_ = 0;
};

}  // namespace FENU_LocalHttpServer
