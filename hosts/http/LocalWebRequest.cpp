#include "hosts/http/LocalWebRequest.h"

#include <errno.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Exception.h>

#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocket.h>

#include <algorithm>
#include <istream>
#include <string_view>
#include <vector>

#include "fenucore/util/Files.h"
#include "fenucore/util/UrlDecoding.h"
#include "hosts/http/ResolvedPaths.h"
#include "hosts/http/ServerRequest.h"
#include "hosts/http/ServerResponse.h"

namespace FENU_LocalHttpServer {

namespace {

using kvu::kvuStdString;

kvuStdString decode(std::string_view text) { return kvu::urlDecode(text.data(), text.data() + text.size()); }

kvuStdString decodePath(std::string_view text) { return kvu::urlDecodePath(kvuStdString(text)); }

// The header's value, "" when the request has none: one search of the
// headers (has and get would search twice).
kvuStdString headerValue(const Poco::Net::HTTPServerRequest& request, const std::string& name) {
  const auto found = request.find(name);
  return found != request.end() ? kvuStdString(std::string_view(found->second)) : kvuStdString();
}

}  // namespace

LocalWebRequest::LocalWebRequest(Poco::Net::HTTPServerRequest& request) : request_(request) {}

kvuStdString LocalWebRequest::host() {
  static const std::string kName("Host");
  return headerValue(request_, kName);
}

kvuStdString LocalWebRequest::scriptName() {
  splitUri();
  return scriptName_;
}

kvuStdString LocalWebRequest::pathInfo() {
  splitUri();
  return pathInfo_;
}

kvuStdString LocalWebRequest::queryString() {
  splitUri();
  return queryString_;
}

kvuStdString LocalWebRequest::applicationRootPath() { return rootPath(); }

const kvuStdString& LocalWebRequest::rootPath() {
  if (!rootRead_) {
    const std::string directory = kvu::getCurrentDirectory();
    if (!directory.empty()) root_ = kvuStdString(directory + "/");
    rootRead_ = true;
  }
  return root_;
}

kvuStdString LocalWebRequest::filePath() {
  splitUri();
  return filePath_;
}

kvuStdString LocalWebRequest::contentType() {
  static const std::string kName("Content-Type");
  return headerValue(request_, kName);
}

kvuStdString LocalWebRequest::content() { return kvuStdString(std::string_view(body_)); }

uint64_t LocalWebRequest::contentLength() {
  const Poco::Int64 declared = request_.getContentLength64();
  if (declared >= 0) return static_cast<uint64_t>(declared);
  return bodyState_ == BodyState::Read ? body_.size() : 0;
}

kvuStdString LocalWebRequest::clientIp() {
  return kvuStdString(std::string_view(request_.clientAddress().host().toString()));
}

kvuStdString LocalWebRequest::method() { return kvuStdString(std::string_view(request_.getMethod())); }

kvuStdString LocalWebRequest::cookiesString() {
  std::string joined;
  for (const auto& [name, value] : request_) {
    if (::strcasecmp(name.c_str(), "Cookie") != 0) continue;
    if (!joined.empty()) joined += "; ";
    joined += value;
  }
  return kvuStdString(std::string_view(joined));
}

kvuStdString LocalWebRequest::localUri() {
  splitUri();
  return localUri_;
}

bool LocalWebRequest::hasBody() const {
  return request_.getChunkedTransferEncoding() || request_.getContentLength64() > 0;
}

LocalWebRequest::BodyState LocalWebRequest::readBody(uint64_t limit) {
  if (bodyState_ != BodyState::Unread) return bodyState_;
  const Poco::Int64 declared = request_.getContentLength64();
  if (declared > 0 && static_cast<uint64_t>(declared) > limit) return bodyState_ = BodyState::TooLarge;
  if (!hasBody()) return bodyState_ = BodyState::Read;
  if (declared > 0) body_.reserve(static_cast<std::size_t>(declared));
  std::istream& in = request_.stream();
  char piece[65536];
  try {
    while (in) {
      in.read(piece, sizeof piece);
      const auto got = static_cast<std::size_t>(in.gcount());
      if (body_.size() + got > limit) {
        std::string().swap(body_);
        return bodyState_ = BodyState::TooLarge;
      }
      body_.append(piece, got);
    }
  } catch (...) {
    std::string().swap(body_);
    return bodyState_ = BodyState::Failed;
  }
  if (in.bad() || (declared > 0 && body_.size() != static_cast<uint64_t>(declared))) {
    std::string().swap(body_);
    return bodyState_ = BodyState::Failed;
  }
  return bodyState_ = BodyState::Read;
}

void LocalWebRequest::splitUri() {
  if (split_) return;
  const std::string& uri = request_.getURI();
  localUri_ = kvuStdString(std::string_view(uri));
  std::string_view path = uri;
  const std::size_t question = path.find('?');
  if (question != std::string_view::npos && question > 0) {
    queryString_ = kvuStdString(path.substr(question + 1));
    path = path.substr(0, question);
  }
  const std::string& root = rootPath().str();

  // The longest leading part of the path that names a file (not a
  // directory): drop the last segment until one does.
  std::size_t n = path.size();
  bool found = false;
  std::string foundPath;
  struct stat seen {};
  bool link = false;
  while (n != 0 && !root.empty()) {
    std::string candidate = root + decodePath(path.substr(1, n - 1)).str();
    if (ResolvedPaths::statPath(candidate, seen, link) && !S_ISDIR(seen.st_mode)) {
      found = true;
      foundPath = std::move(candidate);
      break;
    }
    const std::size_t slash = path.rfind('/', n - 1);
    if (slash == std::string_view::npos) break;
    n = slash;
  }
  if (found && n > 0) {
    std::size_t end = n;
    while (end > 0 && path[end - 1] == '/') --end;
    scriptName_ = kvuStdString(path.substr(0, end));
    pathInfo_ = decode(path.substr(end));
  } else {
    scriptName_ = kvuStdString(path);
    pathInfo_ = kvuStdString();
  }
  const std::string_view script = scriptName_.view();
  if (found && script.size() == n)
    filePath_ = kvuStdString(std::string_view(foundPath));  // the script is the path stat saw
  else
    filePath_ = kvuStdString(root + decodePath(script.empty() ? script : script.substr(1)).str());
  fileStatKnown_ = found && filePath_.view() == foundPath;
  if (fileStatKnown_) {
    fileStat_ = seen;
    fileStatIsEntry_ = !link;
  }
  split_ = true;
}

void LocalWebResponse::setStatusAndText(int code, const kvuStdString& text) {
  status = code;
  const std::size_t lineBreak = text.view().find('\n');
  reason_ = lineBreak != std::string_view::npos && lineBreak > 0 ? std::string(text.view().substr(0, lineBreak))
                                                                 : std::string();
  setText(text);
}

LocalWebResponse::~LocalWebResponse() {
  if (fileFd_ >= 0) ::close(fileFd_);
}

void LocalWebResponse::setFile(int fd, const kvuStdString& mimeType, const struct stat& file) {
  if (fileFd_ >= 0) ::close(fileFd_);
  fileFd_ = fd;
  fileSize_ = static_cast<uint64_t>(file.st_size);
  fileModified_ = file.st_mtime;
  resource = kvu::MimeResource(mimeType, kvuStdString());
}

uint64_t LocalWebResponse::bodyLength() const { return fileFd_ < 0 ? resource.content.size() : fileSize_; }

namespace {

// The headers send writes itself; a value POCO's response already holds
// under one of these names is left out, as set would have replaced it.
bool writtenBySend(const std::string& name) {
  for (const char* own : {"Date", "Connection", "Set-Cookie", "X-Content-Type-Options", "Content-Disposition",
                          "Content-Type", "Content-Length", "Transfer-Encoding"})
    if (::strcasecmp(name.c_str(), own) == 0) return true;
  return false;
}

// HEAD answers and the statuses that never carry a body get none (their
// Content-Length still says what a GET would get).
bool sendsBody(const Poco::Net::HTTPServerRequest& request, int status) {
  return request.getMethod() != Poco::Net::HTTPRequest::HTTP_HEAD && status >= 200 && status != 204 &&
         status != 304;
}

void sendAll(Poco::Net::StreamSocket& socket, const char* data, std::size_t size) {
  while (size > 0) {
    const int piece = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
    const int sent = socket.sendBytes(data, piece);
    if (sent <= 0) throw Poco::Net::NetException("the connection takes no more bytes");
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
}

void appendHeader(std::string& head, std::string_view name, std::string_view value) {
  head.append(name).append(": ", 2).append(value).append("\r\n", 2);
}

// Up to size bytes of the file, fewer only at its end or on a read error.
std::size_t readUpTo(int fd, char* data, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, data + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

}  // namespace

LocalWebResponse::LocalWebResponse(Poco::Net::HTTPServerRequest& request)
    : request_(request), response_(dynamic_cast<ServerResponse&>(request.response())) {}

Poco::Net::HTTPServerResponse& LocalWebResponse::pocoResponse() noexcept { return response_; }

void LocalWebResponse::closeConnection() noexcept { response_.setKeepsAlive(false); }

template <typename AddHeader>
void LocalWebResponse::forEachHeader(AddHeader&& add) {
  // Every answer of the local server sets the test cookie the browser page
  // of the diagnostic tools reads; a program's own cookie of that name wins.
  // Its text never changes, so it is made once, and it takes its place in
  // the cookies' name order without being added to them.
  static const kvuStdString kTestName("testcookie");
  static const std::string kTestText =
      FENU_WebService::headerSafe(FENU_WebService::Cookie(kTestName, kvuStdString("testcookievalue"), kvuStdString(),
                                                          kvuStdString("/"), kvuStdString())
                                      .setCookieText())
          .str();
  bool testCookiePending = true;
  for (auto& [name, cookie] : cookies) {
    if (testCookiePending && !(name < kTestName)) {
      if (name.view() != kTestName.view()) add("Set-Cookie", kTestText);
      testCookiePending = false;
    }
    add("Set-Cookie", FENU_WebService::headerSafe(cookie.setCookieText()).view());
  }
  if (testCookiePending) add("Set-Cookie", kTestText);
  add("X-Content-Type-Options", "nosniff");
  const kvuStdString disposition = FENU_WebService::contentDisposition(resource);
  if (!disposition.empty()) add("Content-Disposition", disposition.view());
}

void LocalWebResponse::send() {
  using Poco::Net::HTTPResponse;
  const auto code = static_cast<HTTPResponse::HTTPStatus>(status);
  if (reason_.empty())
    response_.setStatusAndReason(code, HTTPResponse::getReasonForStatus(code));
  else
    response_.setStatusAndReason(code, FENU_WebService::headerSafe(kvuStdString(reason_)).str());
  const kvuStdString type = FENU_WebService::headerSafe(resource.type);
  // The status line, the server's Date and Connection (the Connection a
  // header on the POCO response sets, if any), the other headers set there
  // (none from fenuhttp's own pages), this answer's own, and the body:
  // written here in one piece, as POCO's header stream would write them,
  // without its name-value list, streams and formatting. A small file is
  // read whole (a file that shrank since fstat goes out as it is now); a
  // larger one follows the header in pieces as it is read.
  const bool withBody = sendsBody(request_, status);
  const bool isFile = fileFd_ >= 0;
  std::string fileBody;
  if (isFile && withBody && fileSize_ <= kJoinedBody) {
    fileBody.resize(static_cast<std::size_t>(fileSize_));
    fileBody.resize(readUpTo(fileFd_, fileBody.data(), fileBody.size()));
    fileSize_ = fileBody.size();
  }
  const std::string& body = isFile ? fileBody : resource.content.str();
  const uint64_t length = isFile ? fileSize_ : body.size();
  const bool joined = withBody && length <= kJoinedBody;
  std::string head;
  head.reserve(512 + (joined ? body.size() : 0));
  head.append(response_.getVersion()).push_back(' ');
  head.append(std::to_string(status)).push_back(' ');
  head.append(response_.getReason()).append("\r\n", 2);
  appendHeader(head, "Date", response_.date());
  appendHeader(head, "Connection",
               response_.keepsAlive() ? HTTPResponse::CONNECTION_KEEP_ALIVE : HTTPResponse::CONNECTION_CLOSE);
  for (const auto& [name, value] : response_)
    if (!writtenBySend(name)) appendHeader(head, name, value);
  forEachHeader([&head](std::string_view name, std::string_view value) { appendHeader(head, name, value); });
  if (isFile)
    appendHeader(head, "Last-Modified",
                 Poco::DateTimeFormatter::format(Poco::Timestamp::fromEpochTime(fileModified_),
                                                 Poco::DateTimeFormat::HTTP_FORMAT));
  if (!type.empty()) appendHeader(head, "Content-Type", type.view());
  appendHeader(head, "Content-Length", std::to_string(length));
  head.append("\r\n", 2);
  Poco::Net::StreamSocket& socket = dynamic_cast<ServerRequest&>(request_).socket();
  if (joined) {
    head.append(body);
    sendAll(socket, head.data(), head.size());
    return;
  }
  sendAll(socket, head.data(), head.size());
  if (!withBody) return;
  if (!isFile) {
    sendAll(socket, body.data(), body.size());
    return;
  }
  std::vector<char> piece(kJoinedBody);
  for (uint64_t left = length; left > 0;) {
    const auto want = static_cast<std::size_t>(std::min<uint64_t>(left, kJoinedBody));
    const std::size_t n = readUpTo(fileFd_, piece.data(), want);
    // Fewer bytes than the length sent: the connection must end.
    if (n == 0) throw Poco::ReadFileException("The file became shorter while it was sent");
    sendAll(socket, piece.data(), n);
    left -= n;
  }
}

}  // namespace FENU_LocalHttpServer
