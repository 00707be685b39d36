#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fenucore/util/kvuStdString.h"

namespace FENU_WebService {

// One HTTP cookie: as a browser sent it in a Cookie header, or as the
// service asks the browser to keep it (the value of a Set-Cookie header).
// Expires and Max-Age are kept as texts, never read as dates or numbers.
struct Cookie {
  Cookie() = default;
  // SameSite "Strict", not secure, not HttpOnly, no Max-Age; then the
  // prefix rules.
  Cookie(const kvu::kvuStdString& name, const kvu::kvuStdString& value, const kvu::kvuStdString& domain,
         const kvu::kvuStdString& path, const kvu::kvuStdString& expires);
  // The defaults, then parseAttributes(text).
  explicit Cookie(const kvu::kvuStdString& text);

  // Resets the cookie to the defaults and reads "name=value; attr=v; flag":
  // pieces split at ';' and trimmed, a piece without '=' has an empty name
  // and value. The value loses one pair of enclosing double quotes when it
  // is longer than 2 bytes, then is percent-decoded. Attribute names are
  // compared in lower case (Expires, Max-Age, Domain, Path, SameSite; the
  // later of two wins); the flags count only in lower case ("secure",
  // "httponly"). Then the prefix rules. Always true.
  bool parseAttributes(const kvu::kvuStdString& text);
  // "__Secure-" sets secure; "__Host-" sets secure, empties the domain and
  // makes the path "/"; SameSite "None" (exactly) sets secure.
  void checkPrefixRules();
  // After the prefix rules: name="percent-encoded value", then Expires,
  // Max-Age, Domain and Path when not empty, Secure, HttpOnly, and SameSite
  // when not empty. The name is not encoded: names come from the service
  // and its programs, values may come from anyone.
  kvu::kvuStdString setCookieText();

  kvu::kvuStdString name;
  kvu::kvuStdString value;
  kvu::kvuStdString domain;
  kvu::kvuStdString path;
  kvu::kvuStdString sameSite{"Strict"};
  bool secure = false;
  bool httpOnly = false;
  kvu::kvuStdString expires;
  kvu::kvuStdString maxAge;
};

// The pieces of a cookie text or a Cookie header: split at every ';' (the
// text after the last one is a piece too, empty or not), each trimmed of
// bytes up to 32 at both ends.
std::vector<std::string> cookiePieces(std::string_view text);

}  // namespace FENU_WebService
