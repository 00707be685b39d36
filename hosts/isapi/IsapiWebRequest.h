#pragma once

#include <cstdint>

#include "fenucore/util/kvuStdString.h"
#include "fenucore/web/WebLimits.h"
#include "fenucore/web/WebRequest.h"
#include "fenucore/web/WebResponse.h"
#include "hosts/isapi/IsapiInterface.h"

// isapiFenu: the web service's request and response over the server's
// extension control block, and the extension's dispatch.
namespace FENU_IsapiWebService {

// The request of one HttpExtensionProc call, over its control block (not
// owned). Values come from the block's fields and the server variables; a
// null text field is "". The body is read once, at most up to the body
// limit and one byte more, so that a body past the limit shows as such.
class IsapiWebRequest : public FENU_WebService::WebRequest {
 public:
  explicit IsapiWebRequest(EXTENSION_CONTROL_BLOCK& block) : block_(block) {}

  kvu::kvuStdString host() override { return getServerVariable("HTTP_HOST"); }
  kvu::kvuStdString scriptName() override { return getServerVariable("SCRIPT_NAME"); }
  kvu::kvuStdString pathInfo() override { return text(block_.lpszPathInfo); }
  kvu::kvuStdString queryString() override { return text(block_.lpszQueryString); }
  // The application's directory, which ends in '/'.
  kvu::kvuStdString applicationRootPath() override { return getServerVariable("APPL_PHYSICAL_PATH"); }
  // The translated path without the path info that follows the script.
  kvu::kvuStdString filePath() override;
  kvu::kvuStdString contentType() override { return text(block_.lpszContentType); }
  kvu::kvuStdString content() override;
  uint64_t contentLength() override { return block_.cbTotalBytes; }
  // HTTP_CLIENT_IP (a header the client chooses), else REMOTE_ADDR.
  kvu::kvuStdString clientIp() override;
  kvu::kvuStdString method() override { return text(block_.lpszMethod); }
  kvu::kvuStdString cookiesString() override { return getServerVariable("HTTP_COOKIE"); }

  kvu::kvuStdString applicationPoolId() { return getServerVariable("APP_POOL_ID"); }
  kvu::kvuStdString requestHeader() { return getServerVariable("ALL_RAW"); }
  kvu::kvuStdString fullUrl() { return getServerVariable("HTTP_URL"); }
  // The variable's value; the NULL string when the server cannot give it.
  kvu::kvuStdString getServerVariable(const char* name);

  // The most body bytes a request may bring (the service's limit once its
  // service is known). Set before the body is read.
  void setBodyLimit(uint64_t limit) noexcept { bodyLimit_ = limit; }
  // True when the declared length is over the limit (nothing is read), or
  // when a body without a declared length turned out to be (it is read).
  bool bodyTooLarge();
  // Reads the body once: the preloaded bytes, then ReadClient until the
  // declared length is there, a call fails or gives no bytes; a body without
  // a declared length until the end or one byte past the limit. A read that
  // stops early keeps what came.
  void readBody();

  // The status line and the header block, keeping the connection open;
  // true when the server took them.
  bool sendResponseHeader(const kvu::kvuStdString& status, const kvu::kvuStdString& header);
  // One synchronous write of the text; true when the server took it.
  bool writeClient(const kvu::kvuStdString& text);
  // True once a header was sent for this request: nothing else may be.
  bool responseStarted() const noexcept { return headerSent_; }

 private:
  static kvu::kvuStdString text(const char* field) { return kvu::kvuStdString(field != nullptr ? field : ""); }

  EXTENSION_CONTROL_BLOCK& block_;
  kvu::kvuStdString body_;
  bool bodyRead_ = false;
  bool headerSent_ = false;
  uint64_t bodyLimit_ = FENU_WebService::WebLimits::kDefaultBody;
};

// The response to an IsapiWebRequest, sent through its callbacks.
class IsapiWebResponse : public FENU_WebService::WebResponse {
 public:
  explicit IsapiWebResponse(IsapiWebRequest& request) : request_(request) {}

  // The status with its reason phrase, then Content-Length, Content-Type
  // (headerSafe), Content-Disposition when there is a file name, the
  // Set-Cookie lines and the empty line; then the content in one write.
  // Failures of either call are not reported.
  void send() override;
  // "Set-Cookie: " + the cookie's text (headerSafe) + "\n" per cookie, in
  // name order.
  kvu::kvuStdString setCookieLines();
  // Sets status and text together.
  void setStatusAndText(int code, const kvu::kvuStdString& text);

 private:
  IsapiWebRequest& request_;
};

// "200 OK", "404 Not Found", "500 Internal Server Error", ...; a code
// without a known phrase gives its number and "Status".
kvu::kvuStdString statusText(int code);

}  // namespace FENU_IsapiWebService
