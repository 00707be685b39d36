#pragma once

#include <cstddef>
#include <cstdint>

#include "fenucore/util/kvuStdString.h"

namespace kvu {

// The text cursor that the XML parser and the type-text parser derive from.
// It reads the caller's bytes (not copied) one at a time; the current
// character is the byte just before the cursor, and line counts the line
// feeds read so far.
class BaseParser {
 public:
  BaseParser();
  virtual ~BaseParser();
  BaseParser(const BaseParser&) = delete;
  BaseParser& operator=(const BaseParser&) = delete;

  // Starts reading text: the cursor at its first byte, line 0.
  void setText(const char* text, std::size_t length);

  // The current character: the byte before the cursor; 0 before the first
  // read.
  char current() const { return cursor_ > start_ ? cursor_[-1] : '\0'; }
  bool atEnd() const { return cursor_ >= end_; }
  // The line feeds read so far.
  int32_t line() const { return line_; }
  // Reads one byte and returns it (0 at the end, where nothing moves).
  char next();
  // Gives the current character back: the cursor moves back one byte, and
  // the line count with it over a line feed.
  void stepBack();

  // The current character starts an identifier: reads on while the next
  // byte is an ASCII letter, digit or '_', and reads the byte that ends the
  // run too. Returns the run from the current character up to that byte (up
  // to the end of the text when the text ends first).
  kvuStdString readIdentifier();
  // The current character is the opening delimiter (0 before the first
  // read): reads up to the same delimiter, a byte 0 or the end of the text,
  // and returns what lies between, without the closing delimiter. There are
  // no escapes. The byte after the closing delimiter is read too.
  kvuStdString readDelimited();

  kvuStdString errorText;  // a derived parser's failure message

 protected:
  const char* start_;
  std::size_t length_;
  const char* end_;
  const char* cursor_;  // one past the current character
  int32_t line_;
};

}  // namespace kvu
