#pragma once

#include <map>

#include "fenucore/util/MimeResource.h"
#include "fenucore/util/kvuStdString.h"
#include "fenucore/web/Cookie.h"

namespace FENU_WebService {

// The answer to one HTTP request: its status, its content with MIME type,
// file name and disposition, and the cookies to set. The web job fills it;
// the host sends it with send, once, writing the status, every cookie, the
// type through headerSafe and, when the resource has a file name, the
// Content-Disposition of contentDisposition.
class WebResponse {
 public:
  // By name, in byte order.
  using Cookies = std::map<kvu::kvuStdString, Cookie>;

  WebResponse() = default;
  WebResponse(const WebResponse&) = delete;
  WebResponse& operator=(const WebResponse&) = delete;
  virtual ~WebResponse();

  virtual void send() = 0;

  // A cookie of name and value with path "/" and SameSite "Strict"; a name
  // already set keeps its first cookie.
  void setCookie(const kvu::kvuStdString& name, const kvu::kvuStdString& value);
  void setCookie(Cookie cookie);
  // A new cookie of that name with the defaults, to be filled in where it
  // stays (a cookie is seven texts, and a moved text leaves a new empty one
  // behind); null when the name is set already.
  Cookie* addCookie(const kvu::kvuStdString& name);
  // The text as the whole answer: "text/plain", inline, no file name; kept
  // in keptText too.
  void setText(const kvu::kvuStdString& text);

  bool sent = false;
  int status = 200;  // the HTTP status code
  kvu::MimeResource resource;
  Cookies cookies;  // the cookies to set
  kvu::kvuStdString keptText;
};

// The value of a Content-Disposition header for the resource:
// inline; filename="name" or attachment; filename="name". The file name
// loses CR, LF, '"', '\' and every other control byte, so that neither a
// program nor a client can end the header or the quoted name. "" when the
// resource has no file name.
kvu::kvuStdString contentDisposition(const kvu::kvuStdString& fileName, bool isInline);
inline kvu::kvuStdString contentDisposition(const kvu::MimeResource& resource) {
  return contentDisposition(resource.fileName, resource.isInline);
}

// The text without CR, LF and NUL: fit for one header line whatever a
// program put into it (a MIME type, a cookie text).
kvu::kvuStdString headerSafe(const kvu::kvuStdString& text);
// The same for a text made for the header (a cookie's text): moved on
// when it is safe as it is.
kvu::kvuStdString headerSafe(kvu::kvuStdString&& text);

}  // namespace FENU_WebService
