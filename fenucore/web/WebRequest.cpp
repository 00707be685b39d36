#include "fenucore/web/WebRequest.h"

#include <string.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "fenucore/util/UrlDecoding.h"

namespace FENU_WebService {

namespace {

using kvu::kvuStdString;
constexpr std::size_t npos = std::string_view::npos;

// The first needle at or after from; memmem runs in linear time whatever
// the needle, so a hostile boundary cannot make the scan quadratic.
std::size_t findBytes(std::string_view text, std::string_view needle, std::size_t from) {
  if (from > text.size()) return npos;
  const void* at = ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  return at == nullptr ? npos : static_cast<std::size_t>(static_cast<const char*>(at) - text.data());
}

// The first boundary at or after from. Candidates are the places of the
// boundary's last byte, which memchr finds many times faster than memmem
// finds the whole; each is checked with memcmp. Checks that keep failing
// (the boundary "bb...bxb" in a run of b's costs its length at every byte)
// would make the search quadratic: once they have cost more than the bytes
// passed, memmem, linear whatever the needle, searches the rest. The
// boundary is not empty.
std::size_t findBoundary(std::string_view text, std::string_view boundary, std::size_t from) {
  if (from > text.size() || text.size() - from < boundary.size()) return npos;
  const std::size_t last = boundary.size() - 1;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* const first = begin + from;
  std::size_t checkCost = 0;
  for (const char* at = first + last; at != end; ++at) {
    at = static_cast<const char*>(::memchr(at, boundary[last], static_cast<std::size_t>(end - at)));
    if (at == nullptr) return npos;
    const char* const start = at - last;
    checkCost += boundary.size() + 32;  // the bytes compared at most, and the calls
    if (checkCost > static_cast<std::size_t>(at - first) + 4096)
      return findBytes(text, boundary, static_cast<std::size_t>(start - begin));
    if (::memcmp(start, boundary.data(), last) == 0) return static_cast<std::size_t>(start - begin);
  }
  return npos;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when text holds the label (given in lower case) at `at`, whatever
// the case of its letters.
bool labelAt(std::string_view text, std::size_t at, std::string_view label) {
  if (at > text.size() || text.size() - at < label.size()) return false;
  for (std::size_t i = 0; i < label.size(); ++i)
    if (lowerAscii(text[at + i]) != label[i]) return false;
  return true;
}

// The start of the last label (given in lower case, ending in a byte that
// is no letter) in headers, whatever its case, or npos. Candidates are the
// places of the label's last byte, found by memrchr; labels are a few bytes,
// so the scan stays linear in the headers, and no lowered copy is made.
std::size_t findLastLabel(std::string_view headers, std::string_view label) {
  if (headers.size() < label.size()) return npos;
  const std::size_t last = label.size() - 1;
  for (std::size_t n = headers.size(); n > last;) {
    const void* found = ::memrchr(headers.data() + last, label[last], n - last);
    if (found == nullptr) return npos;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - headers.data()) - last;
    if (labelAt(headers, at, label)) return at;
    n = at + last;
  }
  return npos;
}

// The text after the last label in headers, up to the end text or the end
// of the headers; nothing without the label.
std::optional<std::string_view> headerValue(std::string_view headers, std::string_view label, std::string_view end) {
  const std::size_t at = findLastLabel(headers, label);
  if (at == npos) return std::nullopt;
  const std::string_view rest = headers.substr(at + label.size());
  return rest.substr(0, rest.find(end));
}

void store(VariableSet& form, const kvuStdString& name, std::string_view value) {
  form.set(name, kvuStdString(value));
  form.setModified(true);
}

void readPart(std::string_view part, VariableSet& form) {
  static constexpr std::string_view kDisposition = "content-disposition: form-data";
  const std::size_t blankLine = part.find("\r\n\r\n");
  if (blankLine == npos) return;
  const std::string_view headers = part.substr(0, blankLine);
  if (!labelAt(headers, 0, kDisposition)) return;
  const std::string_view content = part.substr(blankLine + 4);
  const std::optional<std::string_view> nameText = headerValue(headers, " name=\"", "\"");
  if (!nameText) return;
  const kvuStdString name(*nameText);
  const std::string_view fileName = headerValue(headers, " filename=\"", "\"").value_or("");
  const std::string_view type = headerValue(headers, "content-type: ", "\r\n").value_or("");
  store(form, name, content);
  if (!fileName.empty()) store(form, name + ":filename", fileName);
  if (!type.empty()) store(form, name + ":type", type);
}

}  // namespace

WebRequest::~WebRequest() = default;

kvuStdString WebRequest::fileType() {
  const kvuStdString path = filePath();
  const std::size_t dot = path.view().rfind('.');
  return dot == npos ? kvuStdString() : kvuStdString(path.view().substr(dot));
}

void WebRequest::parseCookies() {
  if (cookiesParsed) return;
  const kvuStdString header = cookiesString();
  if (header.empty()) {
    // Most requests send no Cookie header: its one empty piece makes the
    // cookie of no name with the defaults, built here without the parse.
    cookies.try_emplace(kvuStdString());
    cookiesParsed = true;
    return;
  }
  for (const std::string& piece : cookiePieces(header.view())) {
    Cookie cookie{kvuStdString(piece)};
    kvuStdString name = cookie.name;
    cookies.try_emplace(std::move(name), std::move(cookie));
  }
  cookiesParsed = true;
}

const Cookie* WebRequest::findCookie(const kvuStdString& name) {
  parseCookies();
  const auto found = cookies.find(name);
  return found == cookies.end() ? nullptr : &found->second;
}

void WebRequest::readPostVariables(VariableSet& form, uint64_t maxParts) {
  if (method() == "POST") {
    if (contentType().view().find("multipart/form-data") != npos) parseMultipart(form, maxParts);
    return;
  }
  kvu::parseUrlQuery(form, queryString());
}

void WebRequest::parseMultipart(VariableSet& form, uint64_t maxParts) {
  const uint64_t length = contentLength();
  const kvuStdString body = content();
  const kvuStdString type = contentType();
  const std::string_view bytes =
      body.view().substr(0, static_cast<std::size_t>(std::min<uint64_t>(length, body.size())));
  parseMultipartBody(bytes, type.view(), maxParts, form);
}

void WebRequest::setServerVariables(VariableSet& server) {
  const auto put = [&server](const kvuStdString& name, kvuStdString&& value) {
    server.set(name, std::move(value));
    server.setModified(true);
  };
  static const kvuStdString kHost("http_Host"), kScript("http_Script"), kPathInfo("http_PathInfo"),
      kQuery("http_Query");
  // In name order, which a fresh set takes fastest.
  put(kHost, host());
  put(kPathInfo, pathInfo());
  put(kQuery, queryString());
  put(kScript, scriptName());
}

std::string_view multipartBoundary(std::string_view contentType) {
  static constexpr std::string_view kLabel = "boundary=";
  const std::size_t at = contentType.find(kLabel);
  if (at == npos) return {};
  std::string_view rest = contentType.substr(at + kLabel.size());
  if (!rest.empty() && rest.front() == '"') {
    rest.remove_prefix(1);
    return rest.substr(0, rest.find('"'));
  }
  return rest.substr(0, rest.find_first_of("; \t"));
}

void parseMultipartBody(std::string_view body, std::string_view contentType, uint64_t maxParts, VariableSet& form) {
  const std::string_view boundary = multipartBoundary(contentType);
  if (boundary.empty()) return;
  const std::size_t first = findBoundary(body, boundary, 0);
  if (first == npos) return;
  std::size_t lineEnd = findBytes(body, "\r\n", first + boundary.size());
  uint64_t parts = 0;
  while (lineEnd != npos && parts < maxParts) {
    const std::size_t start = lineEnd + 2;
    const std::size_t next = findBoundary(body, boundary, start);
    if (next == npos) break;
    // The line break before the boundary ends the part; boundaries with no
    // line between them cut nothing.
    const std::size_t end = body.rfind("\r\n", next - 1);
    if (end == npos) break;
    if (end >= start) {
      readPart(body.substr(start, end - start), form);
      ++parts;
    }
    lineEnd = findBytes(body, "\r\n", next + boundary.size());
  }
}

}  // namespace FENU_WebService
