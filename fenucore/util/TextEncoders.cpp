#include "fenucore/util/TextEncoders.h"

#include <string>

namespace kvu {

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

bool isControlOrHigh(unsigned char b) { return b < 0x20 || b >= 0x80; }

void appendHex(std::string& out, unsigned char b) {
  out.push_back(kUpperHex[b >> 4]);
  out.push_back(kUpperHex[b & 0xF]);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

kvuStdString kvuStdString::encodeLiteral() const {
  if (isNull()) return kvuStdString("NULL");
  std::string out;
  out.reserve(length());
  for (const char c : view()) {
    const auto b = static_cast<unsigned char>(c);
    if (isControlOrHigh(b)) {
      out.push_back('\\');
      out.push_back(static_cast<char>('0' + (b >> 6)));
      out.push_back(static_cast<char>('0' + ((b >> 3) & 7)));
      out.push_back(static_cast<char>('0' + (b & 7)));
    } else {
      if (c == '"' || c == '\'' || c == '\\') out.push_back('\\');
      out.push_back(c);
    }
  }
  return kvuStdString(out);
}

// Single quotes are copied: the result is for HTML text and for attribute
// values in double quotes, never for attributes in single quotes.
kvuStdString kvuStdString::encodeHtml() const {
  if (isNull()) return kvuStdString("NULL");
  std::string out;
  out.reserve(length());
  for (const char c : view()) {
    switch (c) {
      case '"': out.append("&quot;"); break;
      case '&': out.append("&amp;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      default: out.push_back(c);
    }
  }
  return kvuStdString(out);
}

// For the inside of a single-quoted SQL literal: control and high bytes
// become hexadecimal literals concatenated with the text around them.
kvuStdString kvuStdString::encodeSql() const {
  if (isNull()) return kvuStdString("NULL");
  std::string out;
  out.reserve(length());
  for (const char c : view()) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\'') {
      out.append("''");
    } else if (isControlOrHigh(b)) {
      out.append("' || X'");
      appendHex(out, b);
      out.append("' || '");
    } else {
      out.push_back(c);
    }
  }
  return kvuStdString(out);
}

kvuStdString kvuStdString::encodeUri() const {
  if (isNull()) return kvuStdString("NULL");
  std::string out;
  out.reserve(length());
  for (const char c : view()) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(c);
    } else {
      out.push_back('%');
      appendHex(out, static_cast<unsigned char>(c));
    }
  }
  return kvuStdString(out);
}

kvuStdString kvuStdString::decodePercent() const {
  const std::string_view text = view();
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t p = text.find('%'); p != npos; p = text.find('%', copied)) {
    out.append(text.substr(copied, p - copied));
    const int high = p + 1 < text.size() ? hexValue(text[p + 1]) : -1;
    const int low = p + 2 < text.size() ? hexValue(text[p + 2]) : -1;
    if (high >= 0 && low >= 0) {
      out.push_back(static_cast<char>(high * 16 + low));
      copied = p + 3;
    } else {
      out.push_back('%');
      copied = p + 1;
    }
  }
  out.append(text.substr(copied));
  return kvuStdString(out);
}

}  // namespace kvu
