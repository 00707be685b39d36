#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

// The HTTP client of the language's HTTP functions: one libcurl easy handle
// per object, with a fixed set of options. It follows redirects (at most
// 20, and only to http and https), keeps cookies within one call, sends a
// browser-like user agent, verifies TLS peers against the system's CA
// bundle (or the file that the settings name), and bounds every transfer in
// time and size.
//
// Settings: ini group "http-client" (read once per process), keys
// "ca-file", "connect-timeout" and "timeout" in seconds, "max-size" in
// bytes; the environment variable FENU_CA_FILE, read at each request, names
// a CA file in place of the ini's.
namespace FENU_HTTP_Library {

// What one request gave: the body and header bytes as received, the
// response code and the transfer's figures. When no response arrived
// (responseCode 0) the figures keep their initial values.
struct HttpResponseInfo {
  std::string url;           // as asked
  int32_t responseCode = 0;  // 0: no response
  std::string headerText;    // every response's headers, redirects included
  std::string body;
  int32_t headerSize = 0;
  int64_t contentLength = 0;  // the length the response declared, -1 when none
  int32_t httpVersion = 1;
  std::string primaryIp;
  std::string scheme;
  std::string effectiveUrl;  // the last URL after redirects
  std::string contentType;
  int64_t uploadSize = 0;
  int64_t uploadSpeed = 0;
  int64_t downloadSize = 0;
  int64_t downloadSpeed = 0;
  bool sslVerified = false;
};

// The process-wide client settings.
struct HttpClientSettings {
  std::string caFile;  // the ini's "ca-file"; "" for the system's CA bundle
  long connectTimeoutMs = 10'000;
  long timeoutMs = 120'000;
  uint64_t maxBodyBytes = uint64_t{256} << 20;
};
const HttpClientSettings& httpClientSettings();

// The host part of a URL sent as its referer: after the first "//" (when
// the URL has one and at least two bytes), up to the first '/'.
std::string refererOf(const std::string& url);

class HttpRequest {
 public:
  // Makes the handle and sets the options; the first construction in the
  // process loads and initialises libcurl (CurlLibrary.h). isSetUp tells
  // whether that succeeded; when libcurl could not be loaded, errorText
  // says so and why.
  HttpRequest();
  virtual ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  // Received body bytes: appended to the body; returns the count taken. A
  // count other than the one given aborts the transfer. Runs inside the
  // transfer: an exception it throws aborts the transfer and is thrown
  // again by perform, after libcurl has returned.
  virtual std::size_t onData(const char* bytes, std::size_t count);

  // A GET of the URL (a HEAD after getSize). The cookies it collected are
  // dropped at the end.
  HttpResponseInfo get(const std::string& url);
  // A HEAD of the URL; the handle stays on HEAD.
  HttpResponseInfo getSize(const std::string& url);
  // Reads the last transfer's declared length into contentLength() (-1 when
  // none); the libcurl result.
  int readContentLength();
  // One transfer of the URL set: empties the streams, runs it, and returns
  // whether it succeeded (else errorText holds libcurl's message). An
  // exception of onData is thrown again here.
  bool perform();
  // The record of the last transfer.
  HttpResponseInfo collectResult(const std::string& url);

  // The CA file that libcurl is given: FENU_CA_FILE, else the ini's
  // "ca-file", else "" for the system bundle.
  static std::string caInfoFile();

  // Whether the handle was made and its options took.
  bool isSetUp() const noexcept { return handle_ != nullptr && status_ == 0; }
  // The libcurl result of setting up, then of the last transfer.
  int status() const noexcept { return status_; }
  // libcurl's message of the last failure; "" after a success.
  const char* errorText() const noexcept { return errorBuffer_; }
  bool busy() const noexcept { return busy_; }
  int64_t contentLength() const noexcept { return contentLength_; }
  // The body received so far.
  const std::string& body() const noexcept { return body_; }

  // Limits of this object's transfers (the settings' at first).
  void setTimeouts(long connectMs, long totalMs);
  void setMaxBodyBytes(uint64_t bytes);

 private:
  static std::size_t writeBody(char* bytes, std::size_t size, std::size_t count, void* self);
  static std::size_t writeHeader(char* bytes, std::size_t size, std::size_t count, void* self);

  std::string header_;
  std::string body_;
  void* handle_ = nullptr;  // CURL*
  int status_ = 0;
  char errorBuffer_[256] = {};
  bool busy_ = false;
  int64_t contentLength_ = 0;
  uint64_t maxBodyBytes_;
  bool bodyTooLarge_ = false;
  std::exception_ptr failure_;  // thrown by onData inside the transfer
};

}  // namespace FENU_HTTP_Library
