/*
 * Reads XML text into a tree of tags by recursive descent. parseText sets up the cursor and makes
 * the first byte current, then parseElement reads the root and calls itself through
 * parseContentItem for nested elements. The readers share ch_, the byte not yet consumed, and
 * errorCode_, which has to be checked after each step that can fail because nothing is thrown.
 * Elements are attached to their parents even when they failed, so a partial tree survives an
 * error.
 */
#include "fenucore/util/XmlParser.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "fenucore/util/StringOperations.h"

namespace FENU_XML_Library {

using kvu::kvuStdString;

namespace {

// ASCII letters and the underscore only, whatever the locale; '-', ':', '.' and bytes from 0x80 up
// do not start a name.
bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

bool isNameByte(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

// Bytes 1 to 32; the byte 0 ends the text instead.
bool isWhitespace(char c) { return static_cast<unsigned char>(c) - 1u < 32u; }

// How many content items parseContent reads before it leaves the rest to
// the loop of the element's reader.
constexpr int kFirstContentItems = 10;

}  // namespace

const char* XMLParser::errorMessage(uint8_t code) {
  static_assert(kMaxDepth == 256, "the message of kTooDeep names the limit");
  switch (code) {
    case kNoStartTag: return "the text does not start with \"<\"";
    case kBadTagEnd: return "\"/\" not followed by \">\", or an end tag not ended by \">\"";
    case kBadCharAfterAttributes: return "a character other than \"/\" or \">\" after the attributes";
    case kNoName: return "no name after \"<\"";
    case kBadAttribute:
      return "attribute without \"=\", without a double-quoted value, or cut off by the end of the text";
    case kNoEndTag: return "an end tag was expected and \"</\" is not there";
    case kWrongEndTag: return "the end tag has no name or another name than the element";
    case kTextAfterRoot:
      return "something other than whitespace, comments or processing instructions after the root element";
    case kNotAComment: return "\"<!\" that does not start a comment";
    case kUnclosedComment: return "a comment or processing instruction that is not closed";
    case kTooDeep: return "elements nested more than 256 levels deep";
    default: return "";
  }
}

std::unique_ptr<XMLTag> XMLParser::parseText(const char* text, std::size_t length) {
  // Length 0 stands for "measure it", so a caller cannot use it to pass an empty piece of a longer
  // text.
  if (text == nullptr) length = 0;
  else if (length == 0) length = std::strlen(text);
  // Whatever follows a NUL is not read: the text ends there.
  if (const void* nul = length > 0 ? std::memchr(text, '\0', length) : nullptr)
    length = static_cast<std::size_t>(static_cast<const char*>(nul) - text);
  setText(text, length);
  errorCode_ = kNoError;
  depth_ = 0;
  advance();
  skipWhitespace();

  std::unique_ptr<XMLParsedTag> root = parseElement();
  // After an error the cursor stands inside the document; what follows it
  // says nothing more.
  if (errorCode_ == kNoError) {
    skipMisc();
    // A second root ends here: in "<a/><b/>" skipMisc stops at the '<' of b, which is not the end
    // of the text.
    if (errorCode_ == kNoError && ch_ != '\0') errorCode_ = kTextAfterRoot;
  }
  return root;
}

std::unique_ptr<XMLTag> XMLParser::parseStream(std::istream& in) {
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::unique_ptr<XMLTag> root = parseText(text.data(), text.size());
  setText(nullptr, 0);  // the text is gone: leave no cursor into it
  return root;
}

std::unique_ptr<XMLTag> XMLParser::parseFile(const char* path) {
  std::ifstream in;
  // A null path must not reach open; the stream then stays closed and reads as empty, just as
  // after a failed open.
  if (path != nullptr) in.open(path, std::ios::binary);
  return parseStream(in);
}

void XMLParser::skipWhitespace() {
  while (isWhitespace(ch_)) advance();
}

bool XMLParser::skipPast(const char* marker) {
  const std::string_view rest(cursor_, static_cast<std::size_t>(end_ - cursor_));
  const std::size_t found = rest.find(marker);
  // stop lies behind the marker, or at the end of the text when there is none, so an unclosed
  // comment consumes everything that is left.
  const char* stop = found == std::string_view::npos ? end_ : cursor_ + found + std::strlen(marker);
  while (cursor_ < stop) next();
  ch_ = '\0';
  if (found == std::string_view::npos) return false;
  advance();
  return true;
}

// Stops at the first byte that is neither whitespace nor part of a comment or processing
// instruction, or at the end. It reports failure only through errorCode_.
void XMLParser::skipMisc() {
  for (;;) {
    skipWhitespace();
    if (ch_ != '<') return;
    const char after = peek();
    if (after == '?') {
      advance();
      if (!skipPast("?>")) {
        errorCode_ = kUnclosedComment;
        return;
      }
    } else if (after == '!') {
      advance();
      // The search for the end starts behind "<!--", so "<!-->" does not close itself with its own
      // dashes.
      if (advance() != '-' || advance() != '-') {
        errorCode_ = kNotAComment;
        return;
      }
      if (!skipPast("-->")) {
        errorCode_ = kUnclosedComment;
        return;
      }
    } else {
      return;  // '<' of an element or an end tag
    }
  }
}

kvuStdString XMLParser::readName() {
  kvuStdString name = readIdentifier();
  // The byte that ended the name is current; a name that runs to the end
  // of the text leaves nothing current.
  ch_ = atEnd() && isNameByte(current()) ? '\0' : current();
  // Start tags, end tags and attributes all get their names here, so a case-insensitive parser
  // accepts "<A></a>".
  return caseSensitive_ ? name : name.toLower();
}

bool XMLParser::readValue(kvuStdString& value) {
  const char* first = cursor_;
  value = readDelimited();
  // Works because the value still has its raw length here: entities are decoded later, in
  // parseAttributes. If this position is not inside the text, the closing quote is missing.
  const char* closingQuote = first + value.size();
  if (closingQuote >= end_) {
    ch_ = '\0';
    return false;
  }
  ch_ = closingQuote + 1 < end_ ? current() : '\0';
  return true;
}

std::unique_ptr<XMLParsedTag> XMLParser::parseElement() {
  // The root is entered with depth_ 0, so 256 nested elements are read and the 257th is refused.
  if (depth_ == kMaxDepth) {
    errorCode_ = kTooDeep;
    return nullptr;
  }
  ++depth_;
  std::unique_ptr<XMLParsedTag> tag = parseElementStart();
  if (tag && errorCode_ == kNoError && !tag->closed) {
    // Takes over where parseContent stopped. If that already met the end tag, the first call here
    // returns false without consuming anything.
    while (parseContentItem(*tag)) {
    }
    if (!tag->closed && errorCode_ == kNoError) parseClosingTag(*tag);
  }
  --depth_;
  return tag;
}

std::unique_ptr<XMLParsedTag> XMLParser::parseElementStart() {
  skipMisc();
  // Empty input leaves with null and no error; an unclosed comment also comes through here and
  // keeps the code that skipMisc set.
  if (ch_ == '\0') return nullptr;
  // May replace a code from skipMisc: "<!DOCTYPE" before the root sets kNotAComment, leaves 'D'
  // current and so ends as kNoStartTag.
  if (ch_ != '<' || errorCode_ != kNoError) {
    errorCode_ = kNoStartTag;
    return nullptr;
  }
  advance();
  skipWhitespace();
  if (!isNameStart(ch_)) {
    errorCode_ = kNoName;
    return nullptr;
  }
  auto tag = std::make_unique<XMLParsedTag>(readName());
  parseAttributes(*tag);
  // The tag is returned with the attributes read so far, so that it still appears in the tree.
  if (errorCode_ != kNoError) return tag;
  skipMisc();
  if (ch_ == '/') {
    if (advance() == '>') {
      tag->closed = true;
      advance();
    } else {
      errorCode_ = kBadTagEnd;
    }
  } else if (ch_ == '>') {
    advance();
    parseContent(*tag);
  } else {
    errorCode_ = kBadCharAfterAttributes;
  }
  return tag;
}

// Ends at the first byte that cannot start a name and leaves it to parseElementStart to judge. No
// blank is needed between attributes: a="1"b="2" gives two.
void XMLParser::parseAttributes(XMLParsedTag& tag) {
  for (;;) {
    skipMisc();
    if (errorCode_ != kNoError || !isNameStart(ch_)) return;
    kvuStdString name = readName();
    skipMisc();
    if (ch_ != '=') {
      errorCode_ = kBadAttribute;
      return;
    }
    advance();
    skipMisc();
    kvuStdString value;
    if (ch_ != '"' || !readValue(value)) {
      errorCode_ = kBadAttribute;
      return;
    }
    // The last of repeated attributes wins. Decoding after the value was delimited keeps a
    // "&quot;" in it from ending it early.
    tag.attributes.insert_or_assign(std::move(name), xmlUnescape(value));
  }
}

void XMLParser::parseContent(XMLParsedTag& tag) {
  for (int i = 0; i < kFirstContentItems && parseContentItem(tag); ++i) {
  }
}

bool XMLParser::parseContentItem(XMLParsedTag& tag) {
  skipMisc();
  if (errorCode_ != kNoError || ch_ == '\0') return false;
  // A single call may take a text and also the element right behind it; false here means the text
  // ended or an error was met.
  if (ch_ != '<' && (!readText(tag) || ch_ != '<')) return false;
  if (peek() == '/') return false;  // the element's end tag
  std::unique_ptr<XMLParsedTag> child = parseElement();
  // Attached before the error is checked, which keeps a child that was only partly read.
  if (child) tag.addChild(std::move(child));
  return errorCode_ == kNoError;
}

bool XMLParser::readText(XMLParsedTag& tag) {
  // Text runs to the next element or end tag; comments and processing
  // instructions inside it are dropped and the text continues after them.
  std::string collected;
  do {
    collected.push_back(ch_);
    // "ab<!-- x --> cd" collects "abcd": skipMisc also drops the whitespace behind the comment,
    // while a blank before it would be kept.
    if (advance() == '<') skipMisc();
  } while (ch_ != '\0' && ch_ != '<' && errorCode_ == kNoError);
  const kvuStdString piece = xmlUnescape(kvuStdString(kvu::trim(collected)));
  if (!piece.empty()) tag.addText(piece);
  return errorCode_ == kNoError;
}

void XMLParser::parseClosingTag(XMLParsedTag& tag) {
  if (ch_ != '<' || peek() != '/') {
    errorCode_ = kNoEndTag;
    return;
  }
  advance();
  // The inner advance moves from '/' to the first byte of the name, so "</ a>" is refused, whereas
  // "</a >" passes thanks to the skipWhitespace below.
  if (!isNameStart(advance()) || readName().str() != tag.name.str()) {
    errorCode_ = kWrongEndTag;
    return;
  }
  skipWhitespace();
  if (ch_ != '>') {
    errorCode_ = kBadTagEnd;
    return;
  }
  advance();
  // Set only after all checks passed; until then the element counts as open.
  tag.closed = true;
}

}  // namespace FENU_XML_Library
