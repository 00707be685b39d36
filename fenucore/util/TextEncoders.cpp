#include "fenucore/util/TextEncoders.h"

#include <array>
#include <cstdint>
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
  kvuStdString result;
  std::string& out = result.str();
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
  return result;
}

// Single quotes are copied: the result is for HTML text and for attribute
// values in double quotes, never for attributes in single quotes.
kvuStdString kvuStdString::encodeHtml() const {
  if (isNull()) return kvuStdString("NULL");
  const std::string_view text = view();
  kvuStdString result;
  std::string& out = result.str();
  out.reserve(text.size());
  // Runs of bytes that stay as they are go over in one piece.
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view entity;
    switch (text[i]) {
      case '"': entity = "&quot;"; break;
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      default: continue;
    }
    out.append(text.substr(copied, i - copied)).append(entity);
    copied = i + 1;
  }
  out.append(text.substr(copied));
  return result;
}

// For the inside of a single-quoted SQL literal: control and high bytes
// become hexadecimal literals concatenated with the text around them.
kvuStdString kvuStdString::encodeSql() const {
  if (isNull()) return kvuStdString("NULL");
  kvuStdString result;
  std::string& out = result.str();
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
  return result;
}

namespace {

// 1 for the bytes a URI keeps as they are (ASCII letters and digits).
constexpr auto kPlainInUri = [] {
  std::array<uint8_t, 256> plain{};
  for (int c = 0; c < 256; ++c) plain[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  return plain;
}();

bool plainInUri(char c) { return kPlainInUri[static_cast<unsigned char>(c)] != 0; }

std::size_t uriEscapes(std::string_view text) {
  std::size_t plain = 0;
  for (const char c : text) plain += kPlainInUri[static_cast<unsigned char>(c)];
  return text.size() - plain;
}

// Writes the encoding of text at next, which has room for text.size() + 2
// bytes per escape.
void writeEncodedUri(char* next, std::string_view text) {
  for (const char c : text) {
    if (plainInUri(c)) {
      *next++ = c;
    } else {
      const auto b = static_cast<unsigned char>(c);
      *next++ = '%';
      *next++ = kUpperHex[b >> 4];
      *next++ = kUpperHex[b & 0xF];
    }
  }
}

}  // namespace

kvuStdString kvuStdString::encodeUri() const {
  kvuStdString result;
  appendEncodedUri(result.str(), *this);
  return result;
}

void appendEncodedUri(std::string& out, const kvuStdString& text) {
  if (text.isNull()) {
    out += "NULL";
    return;
  }
  const std::string_view bytes = text.view();
  const std::size_t escaped = uriEscapes(bytes);
  if (escaped == 0) {
    out += bytes;
    return;
  }
  const std::size_t at = out.size();
  out.resize(at + bytes.size() + 2 * escaped);
  writeEncodedUri(out.data() + at, bytes);
}

kvuStdString kvuStdString::decodePercent() const {
  const std::string_view text = view();
  kvuStdString result;
  std::string& out = result.str();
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
  return result;
}

}  // namespace kvu
