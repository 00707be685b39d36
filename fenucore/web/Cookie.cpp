/*
 * Turns cookie text into a Cookie record and back into the value of a Set-Cookie header. Both
 * directions share the same fields: parseAttributes fills them from the pieces that cookiePieces
 * cuts, and setCookieText writes them out. The prefix rules run at the end of parsing and again
 * before writing, so a field changed in between is still brought into line with the name.
 */
#include "fenucore/web/Cookie.h"

#include <string>
#include <string_view>

#include "fenucore/util/StringOperations.h"
#include "fenucore/util/TextEncoders.h"

namespace FENU_WebService {

namespace {

using kvu::kvuStdString;

// A NULL text matches no prefix. substr stops at the end of the text, so a text shorter than the
// prefix compares unequal instead of throwing.
bool startsWith(const kvuStdString& text, std::string_view prefix) {
  return !text.isNull() && text.view().substr(0, prefix.size()) == prefix;
}

}  // namespace

Cookie::Cookie(const kvuStdString& cookieName, const kvuStdString& cookieValue, const kvuStdString& cookieDomain,
               const kvuStdString& cookiePath, const kvuStdString& cookieExpires)
    : name(cookieName), value(cookieValue), domain(cookieDomain), path(cookiePath), expires(cookieExpires) {
  checkPrefixRules();
}

Cookie::Cookie(const kvuStdString& text) { parseAttributes(text); }

bool Cookie::parseAttributes(const kvuStdString& text) {
  *this = Cookie();
  bool first = true;
  for (const std::string& piece : cookiePieces(text.view())) {
    // Only the first '=' divides a piece: "a=b=c" gives the name "a" and the value "b=c".
    const std::size_t equals = piece.find('=');
    const bool paired = equals != std::string::npos;
    const kvuStdString pieceName(paired ? std::string_view(piece).substr(0, equals) : std::string_view());
    const kvuStdString pieceValue(paired ? std::string_view(piece).substr(equals + 1) : std::string_view());
    if (first) {
      first = false;
      name = pieceName;
      std::string_view raw = pieceValue.view();
      // The quotes come off before decoding, so an encoded quote (%22) at either end stays part of
      // the value.
      if (raw.size() > 2 && raw.front() == '"' && raw.back() == '"') raw = raw.substr(1, raw.size() - 2);
      value = kvuStdString(raw).decodePercent();
      continue;
    }
    // The flags below are compared as whole pieces, not by name, so "secure=1" sets nothing.
    const std::string attribute = pieceName.toLower().str();
    if (attribute == "expires")
      expires = pieceValue;
    else if (attribute == "max-age")
      maxAge = pieceValue;
    else if (attribute == "domain")
      domain = pieceValue;
    else if (attribute == "path")
      path = pieceValue;
    else if (attribute == "samesite")
      sameSite = pieceValue;
    else if (piece == "secure")
      secure = true;
    else if (piece == "httponly")
      httpOnly = true;
  }
  // Runs last because a Domain, Path or SameSite read in the loop may have to be overruled.
  checkPrefixRules();
  return true;
}

void Cookie::checkPrefixRules() {
  if (startsWith(name, "__Secure-")) secure = true;
  if (startsWith(name, "__Host-")) {
    secure = true;
    domain = kvuStdString();
    path = "/";
  }
  if (sameSite == "None") secure = true;
}

// Not const: the prefix rules may change the cookie itself, not just the text made from it.
kvuStdString Cookie::setCookieText() {
  checkPrefixRules();
  // One buffer, of the final size unless the value needs escapes: every
  // response sends two cookies or more.
  kvuStdString result;
  std::string& text = result.str();
  text.reserve(name.size() + value.size() + expires.size() + maxAge.size() + domain.size() + path.size() +
               sameSite.size() + 64);
  text += name.view();
  text += "=\"";
  kvu::appendEncodedUri(text, value);
  text += '"';
  const auto attribute = [&text](std::string_view label, const kvuStdString& field) {
    if (field.empty()) return;
    text += label;
    text += field.isNull() ? std::string_view("Null") : field.view();  // as kvuStdString's += writes a NULL
  };
  attribute("; Expires=", expires);
  attribute("; Max-Age=", maxAge);
  attribute("; Domain=", domain);
  attribute("; Path=", path);
  if (secure) text += "; Secure";
  if (httpOnly) text += "; HttpOnly";
  attribute("; SameSite=", sameSite);
  return result;
}

std::vector<std::string> cookiePieces(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  // "a=1;" gives "a=1" and an empty piece: after the final ';' from equals the size, which find
  // and substr accept. An empty text gives one empty piece, so parseAttributes gets a first piece
  // for the name in every case.
  for (;;) {
    const std::size_t semicolon = text.find(';', from);
    const std::size_t end = semicolon == std::string_view::npos ? text.size() : semicolon;
    pieces.push_back(kvu::trim(text.substr(from, end - from)));
    if (semicolon == std::string_view::npos) return pieces;
    from = semicolon + 1;
  }
}

}  // namespace FENU_WebService
