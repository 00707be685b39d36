/*
 * Reads a caller's text byte by byte and cuts identifiers and delimited strings out of it.
 * setText() puts the cursor at the start; next() and stepBack() move it and keep line_ in step.
 * Both cutting methods expect their first character to have been read already and advance only
 * through next(), so line feeds they pass are counted.
 */
#include "fenucore/util/BaseParser.h"

namespace kvu {

namespace {

constexpr char kEmptyText[] = "";

bool isIdentifierByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

BaseParser::BaseParser() { setText(kEmptyText, 0); }

BaseParser::~BaseParser() { setText(kEmptyText, 0); }

void BaseParser::setText(const char* text, std::size_t length) {
  start_ = text != nullptr ? text : kEmptyText;
  length_ = text != nullptr ? length : 0;
  end_ = start_ + length_;
  cursor_ = start_;
  line_ = 0;
}

char BaseParser::next() {
  if (cursor_ >= end_) return '\0';
  const char c = *cursor_++;
  if (c == '\n') ++line_;
  return c;
}

void BaseParser::stepBack() {
  if (cursor_ == start_) return;
  if (*--cursor_ == '\n') --line_;
}

kvuStdString BaseParser::readIdentifier() {
  const char* first = cursor_ > start_ ? cursor_ - 1 : start_;
  while (cursor_ < end_) {
    // With "ab1=" and 'a' already read, first is at 0 and the cursor stops at 4, past the '=', so
    // 4 - 1 - 0 gives the three bytes "ab1".
    if (!isIdentifierByte(next())) return kvuStdString(first, static_cast<std::size_t>(cursor_ - 1 - first));
  }
  return kvuStdString(first, static_cast<std::size_t>(end_ - first));
}

kvuStdString BaseParser::readDelimited() {
  const char delimiter = current();
  const char* first = cursor_;
  const char* last = first;
  while (last < end_ && *last != delimiter && *last != '\0') ++last;
  kvuStdString result(first, static_cast<std::size_t>(last - first));
  // Consume the text, the closing delimiter (or the byte 0) and, after a
  // delimiter, one byte more.
  const bool closed = last < end_ && *last == delimiter && delimiter != '\0';
  while (cursor_ < last) next();
  if (cursor_ < end_) next();
  if (closed) next();
  return result;
}

}  // namespace kvu
