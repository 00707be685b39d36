/*
 * Collects the cookies and content of one answer and cleans texts meant for header lines. Cookies
 * are added by try_emplace on one map, so the first of a name stays and a later one changes
 * nothing. The free functions keep no state.
 */
#include "fenucore/web/WebResponse.h"

#include <string>
#include <string_view>
#include <utility>

namespace FENU_WebService {

using kvu::kvuStdString;

WebResponse::~WebResponse() = default;

void WebResponse::setCookie(const kvuStdString& name, const kvuStdString& value) {
  // Copied before the cookie exists, so that a copy that throws leaves no entry without its value.
  kvuStdString copy(value);
  if (Cookie* cookie = addCookie(name)) {
    cookie->value = std::move(copy);
    cookie->path = "/";
    cookie->checkPrefixRules();
  }
}

void WebResponse::setCookie(Cookie cookie) {
  kvuStdString name = cookie.name;
  cookies.try_emplace(std::move(name), std::move(cookie));
}

Cookie* WebResponse::addCookie(const kvuStdString& name) {
  kvuStdString copy(name);  // made first, so that a failed copy adds no cookie
  // Map entries do not move, so the pointer returned stays good while other cookies are added.
  const auto [entry, added] = cookies.try_emplace(name);
  if (!added) return nullptr;
  entry->second.name = std::move(copy);
  return &entry->second;
}

void WebResponse::setText(const kvuStdString& text) {
  keptText = text;
  resource = kvu::MimeResource(kvuStdString("text/plain"), text);
}

kvuStdString contentDisposition(const kvuStdString& fileName, bool isInline) {
  if (fileName.empty()) return kvuStdString();
  std::string text = isInline ? "inline; filename=\"" : "attachment; filename=\"";
  for (const char c : fileName.view()) {
    // Unsigned, since a signed char of 0x80 or more is negative and would be dropped as a control
    // byte, costing a UTF-8 name its accented letters. The name a"b\c.txt comes out as abc.txt.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\\') continue;
    text.push_back(c);
  }
  text.push_back('"');
  return kvuStdString(text);
}

namespace {

// Most header values hold none of the three. One memchr for each
// (find_first_of would call memchr on the set for every byte).
bool safeAsItIs(const kvuStdString& text) {
  const std::string_view view = text.view();
  // A NULL text is rebuilt from an empty string, not handed back as it is.
  return !text.isNull() && view.find('\r') == std::string_view::npos && view.find('\n') == std::string_view::npos &&
         view.find('\0') == std::string_view::npos;
}

kvuStdString withoutLineBreaks(const kvuStdString& text) {
  std::string safe;
  safe.reserve(text.size());
  for (const char c : text.view())
    if (c != '\r' && c != '\n' && c != '\0') safe.push_back(c);
  return kvuStdString(safe);
}

}  // namespace

kvuStdString headerSafe(const kvuStdString& text) { return safeAsItIs(text) ? text : withoutLineBreaks(text); }

kvuStdString headerSafe(kvuStdString&& text) {
  return safeAsItIs(text) ? std::move(text) : withoutLineBreaks(text);
}

}  // namespace FENU_WebService
