#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>

#include "fenucore/util/BaseParser.h"
#include "fenucore/util/XmlTag.h"

// A small, lenient XML reader: elements, attributes with double-quoted
// values, text, comments and processing instructions (skipped wherever they
// stand), and the entities "&lt;", "&gt;", "&amp;" and "&quot;". No DTD,
// CDATA, namespaces, character references or encodings: bytes are taken as
// they are.
namespace FENU_XML_Library {

// An element while it is read: closed once its end tag or "/>" is read.
class XMLParsedTag : public XMLTag {
 public:
  explicit XMLParsedTag(const kvu::kvuStdString& tagName) : XMLTag(tagName) {}

  bool closed = false;
};

// Parsing never throws. A syntax error stops the reading and leaves its code
// in the parser; the tree read up to that point is still answered (a child
// that failed stays attached to its parent). A later check may replace an
// earlier code. An empty text, or one of whitespace only, gives null and no
// error.
class XMLParser : public kvu::BaseParser {
 public:
  // The error codes; errorMessage tells what each one means.
  enum Error : uint8_t {
    kNoError = 0,
    kNoStartTag = 1,
    kBadTagEnd = 2,
    kBadCharAfterAttributes = 3,
    kNoName = 4,
    kBadAttribute = 5,
    kNoEndTag = 7,
    kWrongEndTag = 8,
    kTextAfterRoot = 9,
    kNotAComment = 10,
    kUnclosedComment = 11,
    kTooDeep = 12,
  };

  // The deepest nesting read; a deeper element is refused with kTooDeep
  // rather than exhausting the stack. Generous for any real document.
  static constexpr std::size_t kMaxDepth = 256;

  // The text of an error code; empty for 0 and unknown codes.
  static const char* errorMessage(uint8_t code);

  // Parses length bytes of text (length 0: up to its first NUL; a NUL ends
  // the text anywhere). The root element, or null.
  std::unique_ptr<XMLTag> parseText(const char* text, std::size_t length);
  // Reads the whole stream, then parses it.
  std::unique_ptr<XMLTag> parseStream(std::istream& in);
  // A file that cannot be read gives null without an error.
  std::unique_ptr<XMLTag> parseFile(const char* path);

  // The code of the last parse's error; 0 when there was none.
  uint8_t errorCode() const { return errorCode_; }

 protected:
  explicit XMLParser(bool caseSensitive) : caseSensitive_(caseSensitive) {}

 private:
  void skipMisc();
  std::unique_ptr<XMLParsedTag> parseElement();
  std::unique_ptr<XMLParsedTag> parseElementStart();
  void parseAttributes(XMLParsedTag& tag);
  void parseContent(XMLParsedTag& tag);
  bool parseContentItem(XMLParsedTag& tag);
  // Adds the text that starts at the current character to tag; false after
  // an error. Kept out of parseContentItem, whose frame is repeated for
  // every level of nesting.
  bool readText(XMLParsedTag& tag);
  void parseClosingTag(XMLParsedTag& tag);

  // The current character is kept here, 0 once the text has ended (the
  // cursor's own current character stays on the last byte at the end).
  char advance() { return ch_ = next(); }
  char peek() const { return cursor_ < end_ ? *cursor_ : '\0'; }
  void skipWhitespace();
  // Reads up to and including marker, then the byte after it; false when
  // the text ends first.
  bool skipPast(const char* marker);
  // The element or attribute name that starts at the current character,
  // lower-cased unless case-sensitive.
  kvu::kvuStdString readName();
  // The double-quoted value that starts at the current character; false when
  // the text ends before the closing quote.
  bool readValue(kvu::kvuStdString& value);

  uint8_t errorCode_ = kNoError;
  bool caseSensitive_;
  char ch_ = '\0';
  std::size_t depth_ = 0;  // elements open around the one being read
};

// Names are kept as written.
class CaseSensitiveXMLParser : public XMLParser {
 public:
  CaseSensitiveXMLParser() : XMLParser(true) {}
};

// Element and attribute names are lower-cased as they are read, so lookups
// must use lower-case names; values and text keep their case.
class CaseInsensitiveXMLParser : public XMLParser {
 public:
  CaseInsensitiveXMLParser() : XMLParser(false) {}
};

}  // namespace FENU_XML_Library
