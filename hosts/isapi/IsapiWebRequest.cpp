/*
 * Turns the control block of one request into the values the web service asks for, and its
 * response into calls back to the server. Server variables are fetched anew on every call, while
 * the body is read once into body_ and kept, so a new body limit counts only when it is set before
 * that read. A response builds its header block as text, sends it through the request and then
 * writes the content; the request remembers that a header went out.
 */
#include "hosts/isapi/IsapiWebRequest.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fenucore/util/StringOperations.h"

namespace FENU_IsapiWebService {

namespace {

using kvu::kvuStdString;

// A NULL text (a variable the server cannot give) counts as empty.
std::size_t lengthOf(const kvuStdString& text) { return text.isNull() ? 0 : text.size(); }

// The buffer's text up to its first NUL, never past its end.
kvuStdString bufferText(const std::vector<char>& buffer) {
  return kvuStdString(buffer.data(), ::strnlen(buffer.data(), buffer.size()));
}

// The longest piece one ReadClient of an undeclared body asks for.
constexpr std::size_t kReadPiece = 64 << 10;

}  // namespace

// Tries a small buffer first, so that a short value costs one call, and asks again with the size
// the server named when it did not fit. A value of 20 characters needs 21 bytes with its NUL: the
// first call fails with size 21, the second fills a buffer of 21.
kvuStdString IsapiWebRequest::getServerVariable(const char* name) {
  constexpr DWORD kFirstSize = 15;
  std::vector<char> buffer(kFirstSize);
  DWORD size = kFirstSize;
  if (block_.GetServerVariable(block_.ConnID, name, buffer.data(), &size) == TRUE) return bufferText(buffer);
  if (serverVariableError(kFirstSize, size) != ERROR_INSUFFICIENT_BUFFER) return kvuStdString::nullString();
  buffer.assign(size, '\0');
  const DWORD offered = size;
  // A value that grew between the two calls no longer fits and gives the NULL string, not a cut
  // text.
  if (block_.GetServerVariable(block_.ConnID, name, buffer.data(), &size) != TRUE || size > offered)
    return kvuStdString::nullString();
  return bufferText(buffer);
}

// The path info is longer than the script name by what follows the script, and that many bytes are
// cut from the end of the translated path. For "/test.fenu/TEST" and "/test.fenu" that is 15 - 10
// = 5, so the translated path loses its "/TEST".
kvuStdString IsapiWebRequest::filePath() {
  const std::size_t p = std::strlen(block_.lpszPathInfo != nullptr ? block_.lpszPathInfo : "");
  const std::size_t s = lengthOf(scriptName());
  const kvuStdString translated = text(block_.lpszPathTranslated);
  if (p <= s) return translated;
  const std::size_t cut = p - s;
  if (cut >= translated.size()) return kvuStdString();
  return kvuStdString(translated.view().substr(0, translated.size() - cut));
}

kvuStdString IsapiWebRequest::content() {
  readBody();
  return body_;
}

kvuStdString IsapiWebRequest::clientIp() {
  const kvuStdString forwarded = getServerVariable("HTTP_CLIENT_IP");
  return forwarded.isNull() ? getServerVariable("REMOTE_ADDR") : forwarded;
}

bool IsapiWebRequest::bodyTooLarge() {
  if (block_.cbTotalBytes != HSE_BODY_UNDECLARED) return block_.cbTotalBytes > bodyLimit_;
  readBody();
  return body_.size() > bodyLimit_;
}

void IsapiWebRequest::readBody() {
  if (bodyRead_) return;
  // Set before the work, so that a body refused for its length or broken off is not tried again;
  // later calls find what is there.
  bodyRead_ = true;
  const DWORD total = block_.cbTotalBytes;
  if (total == 0) return;
  const bool declared = total != HSE_BODY_UNDECLARED;
  // A declared body over the limit is refused unread; an undeclared one is
  // read up to one byte past it.
  if (declared && total > bodyLimit_) return;
  // The byte more tells a body past the limit from one that just reaches it: with a limit of 1000,
  // reading stops at 1001.
  const uint64_t wanted = declared ? uint64_t{total} : bodyLimit_ + 1;
  std::string& body = body_.str();
  const uint64_t preloaded = std::min<uint64_t>(block_.cbAvailable, wanted);
  if (preloaded > 0 && block_.lpbData != nullptr)
    body.assign(reinterpret_cast<const char*>(block_.lpbData), static_cast<std::size_t>(preloaded));
  // A declared body (within the limit) has its room from the start; an
  // undeclared one grows piece by piece, so that a client cannot make it
  // reserve the limit.
  std::size_t filled = body.size();
  while (filled < wanted) {
    const uint64_t missing = wanted - filled;
    const std::size_t piece = declared ? static_cast<std::size_t>(missing)
                                       : static_cast<std::size_t>(std::min<uint64_t>(missing, kReadPiece));
    // After a short read the unused room serves the next piece; body grows only when that piece
    // would pass its end.
    if (body.size() < filled + piece) body.resize(filled + piece);
    DWORD got = static_cast<DWORD>(piece);
    if (block_.ReadClient(block_.ConnID, body.data() + filled, &got) != TRUE || got == 0) break;
    filled += std::min<std::size_t>(got, piece);
  }
  // Drops the zero bytes that resize put after the last byte received.
  body.resize(filled);
}

bool IsapiWebRequest::sendResponseHeader(const kvuStdString& status, const kvuStdString& header) {
  HSE_SEND_HEADER_EX_INFO info{status.c_str(), header.c_str(), static_cast<DWORD>(status.size()),
                               static_cast<DWORD>(header.size()), TRUE};
  DWORD size = sizeof(info);
  // Set before the call, so that a header the server refused also counts as sent and no second
  // answer is begun.
  headerSent_ = true;
  return block_.ServerSupportFunction(block_.ConnID, HSE_REQ_SEND_RESPONSE_HEADER_EX, &info, &size, nullptr) == TRUE;
}

bool IsapiWebRequest::writeClient(const kvuStdString& text) {
  DWORD bytes = static_cast<DWORD>(text.size());
  return block_.WriteClient(block_.ConnID, text.data(), &bytes, 0) == TRUE;
}

void IsapiWebResponse::send() {
  kvuStdString header("Content-Length: ");
  header += kvu::uintToString(resource.content.size());
  header += "\nContent-Type: ";
  header += FENU_WebService::headerSafe(resource.type);
  header += "\n";
  if (!resource.fileName.empty()) {
    header += "Content-Disposition: ";
    header += FENU_WebService::contentDisposition(resource);
    header += "\n";
  }
  header += setCookieLines();
  header += "\n";
  request_.sendResponseHeader(statusText(status), header);
  request_.writeClient(resource.content);
}

kvuStdString IsapiWebResponse::setCookieLines() {
  kvuStdString lines;
  for (auto& [name, cookie] : cookies) {
    lines += "Set-Cookie: ";
    lines += FENU_WebService::headerSafe(cookie.setCookieText());
    lines += "\n";
  }
  return lines;
}

void IsapiWebResponse::setStatusAndText(int code, const kvuStdString& text) {
  status = code;
  setText(text);
}

kvuStdString statusText(int code) {
  // Stays for a code not listed below: 302 gives "302 Status".
  const char* phrase = "Status";
  switch (code) {
    case 200: phrase = "OK"; break;
    case 400: phrase = "Bad Request"; break;
    case 403: phrase = "Forbidden"; break;
    case 404: phrase = "Not Found"; break;
    case 413: phrase = "Content Too Large"; break;
    case 500: phrase = "Internal Server Error"; break;
    case 501: phrase = "Not Implemented"; break;
    case 503: phrase = "Service Unavailable"; break;
  }
  kvuStdString text = kvu::intToString(code);
  text += " ";
  text += phrase;
  return text;
}

}  // namespace FENU_IsapiWebService
