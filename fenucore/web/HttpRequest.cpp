/*
 * Runs HTTP transfers on one libcurl easy handle per object and gathers each outcome into a
 * record. The constructor registers the object with the handle, so that the static callbacks can
 * fill its header and body during perform. get sets the URL, performs and then collects; getSize
 * first switches the handle to HEAD. A handle that could not be made stays null, and the methods
 * test for that before they call libcurl.
 */
#include "fenucore/web/HttpRequest.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "fenucore/interpreter/IniSettings.h"
#include "fenucore/web/CurlLibrary.h"
#include "fenucore/util/StringOperations.h"

namespace FENU_HTTP_Library {

namespace {

constexpr const char* kUserAgent =
    "Mozilla / 5.0 ( Windows NT 6.1; Win64; x64; rv:63.0 ) Gecko / 20100101 Firefox / 63.0";
// Neither a URL from a form nor a redirect may reach file:// or any other
// scheme.
constexpr const char* kProtocols = "http,https";
constexpr long kMaxRedirects = 20;

// The header declares errorBuffer_ with a plain 256 to do without curl.h. libcurl may write up to
// CURL_ERROR_SIZE bytes there, so the two sizes must agree.
static_assert(CURL_ERROR_SIZE == 256);

CURL* curl(void* handle) noexcept { return static_cast<CURL*>(handle); }

// A positive whole number of the ini value, or the default.
int64_t positiveSetting(const kvu::IniSection& section, const char* key, int64_t fallback) {
  const kvu::kvuStdString& text = section.getItem(key).value;
  if (text.empty()) return fallback;
  const int64_t value = kvu::toInt64(text.c_str());
  return value > 0 ? value : fallback;
}

// The ini gives seconds and libcurl takes milliseconds: a connect-timeout of 10 becomes 10000.
HttpClientSettings readSettings() {
  HttpClientSettings settings;
  const kvu::IniSection& section = FENU_Interpreter::iniSettings().getSection("http-client");
  settings.caFile = section.getItem("ca-file").value.str();
  settings.connectTimeoutMs = static_cast<long>(positiveSetting(section, "connect-timeout", 10) * 1000);
  settings.timeoutMs = static_cast<long>(positiveSetting(section, "timeout", 120) * 1000);
  settings.maxBodyBytes = static_cast<uint64_t>(positiveSetting(section, "max-size", int64_t{256} << 20));
  return settings;
}

// The loaded library; only called once a handle exists, so it is loaded.
const CurlLibrary& api() noexcept { return *curlLibrary(); }

// easyGetinfo is variadic, so the compiler cannot check the pointer. T must be the type that
// libcurl writes for this item: long for some, curl_off_t for the "_T" ones.
template <class T>
T info(CURL* handle, CURLINFO what, T initial) {
  T value = initial;
  if (api().easyGetinfo(handle, what, &value) != CURLE_OK) return initial;
  return value;
}

// Copied at once, because the text belongs to the handle.
std::string textInfo(CURL* handle, CURLINFO what) {
  const char* text = nullptr;
  if (api().easyGetinfo(handle, what, &text) != CURLE_OK || text == nullptr) return std::string();
  return text;
}

}  // namespace

const HttpClientSettings& httpClientSettings() {
  static const HttpClientSettings settings = readSettings();
  return settings;
}

std::string refererOf(const std::string& url) {
  std::string referer = url;
  if (referer.size() >= 2) {
    if (const std::size_t slashes = referer.find("//"); slashes != std::string::npos) referer.erase(0, slashes + 2);
  }
  if (const std::size_t slash = referer.find('/'); slash != std::string::npos) referer.erase(slash);
  return referer;
}

std::string HttpRequest::caInfoFile() {
  // A variable that is set but empty counts as not set.
  if (const char* file = std::getenv("FENU_CA_FILE"); file != nullptr && *file != '\0') return file;
  return httpClientSettings().caFile;
}

HttpRequest::HttpRequest() : maxBodyBytes_(httpClientSettings().maxBodyBytes) {
  const CurlLibrary* library = curlLibrary();
  if (library == nullptr) {
    status_ = CURLE_FAILED_INIT;
    std::snprintf(errorBuffer_, sizeof errorBuffer_, "libcurl could not be loaded: %s", curlLoadError().c_str());
    return;
  }
  CURL* handle = library->easyInit();
  handle_ = handle;
  // status_ is still 0 here; isSetUp reports the failure through the null handle.
  if (handle == nullptr) return;
  const HttpClientSettings& settings = httpClientSettings();
  // The handle keeps the addresses of this buffer and of the object itself, so the object must
  // stay where it is while the handle lives.
  api().easySetopt(handle, CURLOPT_ERRORBUFFER, errorBuffer_);
  api().easySetopt(handle, CURLOPT_WRITEFUNCTION, &HttpRequest::writeBody);
  api().easySetopt(handle, CURLOPT_WRITEDATA, this);
  api().easySetopt(handle, CURLOPT_HEADERFUNCTION, &HttpRequest::writeHeader);
  api().easySetopt(handle, CURLOPT_HEADERDATA, this);
  api().easySetopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  api().easySetopt(handle, CURLOPT_AUTOREFERER, 1L);
  api().easySetopt(handle, CURLOPT_USERAGENT, kUserAgent);
  // Naming a cookie file turns on libcurl's cookie engine, so a cookie set by one response is sent
  // along a redirect.
  api().easySetopt(handle, CURLOPT_COOKIEFILE, "");
  // Transfers run on evaluating threads: no signals for time-outs.
  api().easySetopt(handle, CURLOPT_NOSIGNAL, 1L);
  api().easySetopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  api().easySetopt(handle, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs);
  api().easySetopt(handle, CURLOPT_TIMEOUT_MS, settings.timeoutMs);
  // Lets libcurl refuse a response by its declared length; writeBody counts the bytes that really
  // arrive.
  api().easySetopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBodyBytes_));
  // From here the first failing option is kept in status_, so a libcurl that does not know these
  // options makes isSetUp false. Check isSetUp before the first transfer, as perform overwrites
  // status_.
  CURLcode result = api().easySetopt(handle, CURLOPT_PROTOCOLS_STR, kProtocols);
  if (result == CURLE_OK) result = api().easySetopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
  if (const std::string caFile = caInfoFile(); result == CURLE_OK && !caFile.empty())
    result = api().easySetopt(handle, CURLOPT_CAINFO, caFile.c_str());
  status_ = static_cast<int>(result);
}

HttpRequest::~HttpRequest() {
  if (handle_ != nullptr) api().easyCleanup(curl(handle_));
}

void HttpRequest::setTimeouts(long connectMs, long totalMs) {
  if (handle_ == nullptr) return;
  api().easySetopt(curl(handle_), CURLOPT_CONNECTTIMEOUT_MS, connectMs);
  api().easySetopt(curl(handle_), CURLOPT_TIMEOUT_MS, totalMs);
}

void HttpRequest::setMaxBodyBytes(uint64_t bytes) {
  // The limit lives in two places: writeBody reads the field, libcurl its own option. Both must
  // change together.
  maxBodyBytes_ = bytes;
  if (handle_ != nullptr) api().easySetopt(curl(handle_), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(bytes));
}

// writeBody measures its limit by body_, so an override's bytes count only when it passes them on
// to this version.
std::size_t HttpRequest::onData(const char* bytes, std::size_t count) {
  if (count != 0) body_.append(bytes, count);
  return count;
}

// The unnamed parameter is the item size, which libcurl documents as 1 for this callback, so count
// is already in bytes.
std::size_t HttpRequest::writeBody(char* bytes, std::size_t, std::size_t count, void* self) {
  auto* request = static_cast<HttpRequest*>(self);
  if (count == 0) return 0;
  // A body without a declared length is bounded here.
  if (request->body_.size() + count > request->maxBodyBytes_) {
    // Taking 0 of a non-empty piece makes libcurl abort, and the flag tells perform why. With a
    // limit of 10 and 8 bytes held, a piece of 4 is refused whole and the body keeps its 8;
    // reaching exactly 10 is allowed.
    request->bodyTooLarge_ = true;
    return 0;
  }
  try {
    return request->onData(bytes, count);
  } catch (...) {
    // The exception is parked here because it must not unwind through libcurl's C frames.
    request->failure_ = std::current_exception();
    return 0;
  }
}

std::size_t HttpRequest::writeHeader(char* bytes, std::size_t size, std::size_t count, void* self) {
  const std::size_t n = size * count;
  if (n != 0) static_cast<HttpRequest*>(self)->header_.append(bytes, n);
  return n;
}

HttpResponseInfo HttpRequest::get(const std::string& url) {
  if (handle_ == nullptr) return HttpResponseInfo();
  CURL* handle = curl(handle_);
  // libcurl copies option strings, so the referer need only live until it is set.
  const std::string referer = refererOf(url);
  api().easySetopt(handle, CURLOPT_REFERER, referer.c_str());
  api().easySetopt(handle, CURLOPT_URL, url.c_str());
  perform();
  // No cookie outlives one call.
  api().easySetopt(handle, CURLOPT_COOKIELIST, "ALL");
  return collectResult(url);
}

HttpResponseInfo HttpRequest::getSize(const std::string& url) {
  if (handle_ != nullptr) api().easySetopt(curl(handle_), CURLOPT_NOBODY, 1L);
  return get(url);
}

int HttpRequest::readContentLength() {
  curl_off_t length = -1;
  const CURLcode result =
      handle_ != nullptr ? api().easyGetinfo(curl(handle_), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length)
                         : CURLE_FAILED_INIT;
  // A failed query also gives -1, so only the returned code tells it from a response without a
  // length.
  contentLength_ = result == CURLE_OK ? static_cast<int64_t>(length) : -1;
  return static_cast<int>(result);
}

bool HttpRequest::perform() {
  if (handle_ == nullptr) return false;
  header_.clear();
  body_.clear();
  bodyTooLarge_ = false;
  failure_ = nullptr;
  // True only while libcurl runs, so an onData override sees it set.
  busy_ = true;
  status_ = static_cast<int>(api().easyPerform(curl(handle_)));
  busy_ = false;
  // busy_ is already cleared, so the object is not left busy by the throw. The exchange empties
  // failure_, so the object does not hold on to the exception.
  if (failure_ != nullptr) std::rethrow_exception(std::exchange(failure_, nullptr));
  if (status_ == CURLE_OK) {
    errorBuffer_[0] = '\0';
    return true;
  }
  // The size limit is tested first, because libcurl itself would only report a failed write. The
  // general text for the code is used only when libcurl left no message.
  if (bodyTooLarge_)
    std::snprintf(errorBuffer_, sizeof errorBuffer_, "Response body larger than %llu bytes",
                  static_cast<unsigned long long>(maxBodyBytes_));
  else if (errorBuffer_[0] == '\0')
    std::snprintf(errorBuffer_, sizeof errorBuffer_, "%s", api().easyStrerror(static_cast<CURLcode>(status_)));
  return false;
}

// Copies the header and body, so body() still works afterwards. After an aborted transfer these
// may hold a partial response.
HttpResponseInfo HttpRequest::collectResult(const std::string& url) {
  HttpResponseInfo result;
  result.url = url;
  result.headerText = header_;
  result.body = body_;
  if (handle_ == nullptr) return result;
  CURL* handle = curl(handle_);
  result.responseCode = static_cast<int32_t>(info<long>(handle, CURLINFO_RESPONSE_CODE, 0));
  if (result.responseCode == 0) return result;
  result.headerSize = static_cast<int32_t>(info<long>(handle, CURLINFO_HEADER_SIZE, 0));
  result.contentLength = info<curl_off_t>(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, 0);
  result.httpVersion = static_cast<int32_t>(info<long>(handle, CURLINFO_HTTP_VERSION, 1));
  result.primaryIp = textInfo(handle, CURLINFO_PRIMARY_IP);
  result.scheme = textInfo(handle, CURLINFO_SCHEME);
  result.effectiveUrl = textInfo(handle, CURLINFO_EFFECTIVE_URL);
  result.contentType = textInfo(handle, CURLINFO_CONTENT_TYPE);
  result.uploadSize = info<curl_off_t>(handle, CURLINFO_SIZE_UPLOAD_T, 0);
  result.uploadSpeed = info<curl_off_t>(handle, CURLINFO_SPEED_UPLOAD_T, 0);
  result.downloadSize = info<curl_off_t>(handle, CURLINFO_SIZE_DOWNLOAD_T, 0);
  result.downloadSpeed = info<curl_off_t>(handle, CURLINFO_SPEED_DOWNLOAD_T, 0);
  // libcurl reports 0 for a passed check. The fallback of 1 makes a failed query count as not
  // verified.
  result.sslVerified = info<long>(handle, CURLINFO_SSL_VERIFYRESULT, 1) == 0;
  return result;
}

}  // namespace FENU_HTTP_Library
