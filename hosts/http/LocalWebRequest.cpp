#include "hosts/http/LocalWebRequest.h"

#include <strings.h>
#include <sys/stat.h>

#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>

#include <istream>
#include <limits>
#include <ostream>

#include "fenucore/util/Files.h"
#include "fenucore/util/UrlDecoding.h"
#include "hosts/http/ResolvedPaths.h"

namespace FENU_LocalHttpServer {

namespace {

using kvu::kvuStdString;

kvuStdString decode(std::string_view text) { return kvu::urlDecode(text.data(), text.data() + text.size()); }

kvuStdString decodePath(std::string_view text) { return kvu::urlDecodePath(kvuStdString(text)); }

}  // namespace

LocalWebRequest::LocalWebRequest(Poco::Net::HTTPServerRequest& request) : request_(request) {}

kvuStdString LocalWebRequest::host() {
  return request_.has("Host") ? kvuStdString(std::string_view(request_.get("Host"))) : kvuStdString();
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

kvuStdString LocalWebRequest::applicationRootPath() {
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
  return request_.has("Content-Type") ? kvuStdString(std::string_view(request_.get("Content-Type")))
                                      : kvuStdString();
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
  applicationRootPath();
  const std::string& root = root_.str();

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

LocalWebResponse::LocalWebResponse(Poco::Net::HTTPServerResponse& response) : response_(response) {}

void LocalWebResponse::setStatusAndText(int code, const kvuStdString& text) {
  status = code;
  const std::size_t lineBreak = text.view().find('\n');
  reason_ = lineBreak != std::string_view::npos && lineBreak > 0 ? std::string(text.view().substr(0, lineBreak))
                                                                 : std::string();
  setText(text);
}

void LocalWebResponse::setFile(const std::string& path, const kvuStdString& mimeType, uint64_t size) {
  file_ = path;
  fileSize_ = size;
  resource = kvu::MimeResource(mimeType, kvuStdString());
}

uint64_t LocalWebResponse::bodyLength() const { return file_.empty() ? resource.content.size() : fileSize_; }

void LocalWebResponse::send() {
  using Poco::Net::HTTPResponse;
  const auto code = static_cast<HTTPResponse::HTTPStatus>(status);
  if (reason_.empty())
    response_.setStatusAndReason(code, HTTPResponse::getReasonForStatus(code));
  else
    response_.setStatusAndReason(code, FENU_WebService::headerSafe(kvuStdString(reason_)).str());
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
  static const std::string kSetCookie("Set-Cookie");
  bool testCookiePending = true;
  for (auto& [name, cookie] : cookies) {
    if (testCookiePending && !(name < kTestName)) {
      if (name.view() != kTestName.view()) response_.add(kSetCookie, kTestText);
      testCookiePending = false;
    }
    response_.add(kSetCookie, FENU_WebService::headerSafe(cookie.setCookieText()).str());
  }
  if (testCookiePending) response_.add(kSetCookie, kTestText);
  response_.set("X-Content-Type-Options", "nosniff");
  const kvuStdString type = FENU_WebService::headerSafe(resource.type);
  const kvuStdString disposition = FENU_WebService::contentDisposition(resource);
  if (!disposition.empty()) response_.set("Content-Disposition", disposition.str());
  if (!file_.empty()) {
    // sendFile sets the type and the length itself.
    response_.sendFile(file_, type.str());
    return;
  }
  if (!type.empty()) response_.setContentType(type.str());
  const std::size_t size = resource.content.size();
  if (response_.getKeepAlive() && size <= static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    // Header and body in one buffer, sent when POCO ends the request: send()
    // would write the header twice, once only to count its bytes.
    response_.sendBuffer(resource.content.data(), size);
    return;
  }
  // Written and flushed here, so the answer is on its way even when the
  // connection is shut down right after (a refused body).
  response_.setContentLength64(static_cast<Poco::Int64>(size));
  std::ostream& out = response_.send();
  out.write(resource.content.data(), static_cast<std::streamsize>(resource.content.size()));
  out.flush();
}

}  // namespace FENU_LocalHttpServer
