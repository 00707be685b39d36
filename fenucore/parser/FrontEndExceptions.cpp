/*
 * Builds the error objects of the lexer, the parser and name binding, together with the texts they
 * report. A constructor adds a code to the base of its phase, fetches the numbered text and hands
 * it to kvu::Exception with a suffix made from code and sub-code. Position and source line are
 * taken at construction, so buildMessage needs no source text. The buildMessage overrides join
 * text, details and position into message; token and parser errors share one helper for the echoed
 * line and its marker.
 */
#include "fenucore/parser/FrontEndExceptions.h"

#include <algorithm>
#include <string_view>

#include "fenucore/util/MessageLibrary.h"
#include "fenucore/util/StringOperations.h"

namespace FENU_Parser {

namespace {

kvuStdString messageText(int code, const char* argument = nullptr) {
  return kvu::MessageLibrary::instance().getMessage(code, argument);
}

// The bytes of source from start up to (not including) the first line feed
// at or after from, or to the end; a carriage return before that line feed
// is left out. Empty when start lies outside the text or after from.
kvuStdString sourceLine(const kvuStdString& source, int64_t start, int64_t from) {
  std::string_view text = source.view();
  if (start < 0 || static_cast<uint64_t>(start) >= text.size() || from < start) return kvuStdString();
  std::size_t end = static_cast<uint64_t>(from) >= text.size() ? text.npos : text.find('\n', from);
  if (end == text.npos) end = text.size();
  // For "ab\r\ncd" with start 0 and from 1 the line feed is at 3, end steps back to 2 and the
  // result is "ab". A carriage return that is the last byte of the text stays, because no line
  // feed follows it.
  if (end > static_cast<std::size_t>(start) && text[end - 1] == '\r' && end < text.size()) --end;
  return kvuStdString(text.substr(start, end - start));
}

// The three lines after the first of a lexer or parser message: the prefix
// P and the echoed line, then a marker whose slash stands one column left
// of the error column.
void appendEchoedLine(kvuStdString& message, int32_t line, int32_t column, const kvuStdString& lineText) {
  kvuStdString prefix = "    Line ";
  prefix += kvu::intToString(line);
  prefix += ": ";
  message += "\n";
  message += prefix;
  message += lineText;
  message += "\n";
  int64_t blanks = static_cast<int64_t>(prefix.length()) + column - 4;
  message.str().append(static_cast<std::size_t>(std::max<int64_t>(blanks, 0)), ' ');
  message += "___/";
}

}  // namespace

TokenException::TokenException(const kvuStdString& source, int32_t tokenLine, int32_t lineStart, int32_t offset,
                               int code, int subCode)
    : kvu::Exception(messageText(kTokenErrorBase + code), kvu::Exception::codeSuffix(kTokenErrorBase + code, subCode),
                     kTokenErrorBase + code, subCode),
      line(tokenLine),
      column(offset - lineStart),
      lineText(sourceLine(source, lineStart, offset)) {}

TokenException::TokenException(int code, int subCode)
    : kvu::Exception(messageText(kTokenErrorBase + code), kvu::Exception::codeSuffix(kTokenErrorBase + code, subCode),
                     kTokenErrorBase + code, subCode),
      line(-1),
      column(-1) {}

void TokenException::buildMessage() const {
  message = text;
  message += details;
  if (line < 0) return;
  // Collected in a separate string because message is itself a part of the result.
  kvuStdString result = "Token error - ";
  result += message;
  appendEchoedLine(result, line, column, lineText);
  message = std::move(result);
}

ParserException::ParserException(const kvuStdString& source, const kvuStdString& name, int32_t tokenLine,
                                 int32_t lineStart, int32_t offset, int code, int subCode)
    : ParserException(source, name, tokenLine, lineStart, offset, MessageNumber{kParserErrorBase + code}, subCode) {}

ParserException::ParserException(const kvuStdString& source, const kvuStdString& name, int32_t tokenLine,
                                 int32_t lineStart, int32_t offset, MessageNumber message, int subCode,
                                 const char* argument)
    : kvu::Exception(messageText(message.number, argument), kvu::Exception::codeSuffix(message.number, subCode),
                     message.number, subCode),
      line(tokenLine != 0 ? tokenLine : 1),
      column(tokenLine != 0 ? offset - lineStart : 0),
      sourceName(name) {
  if (tokenLine == 0) lineStart = 0;
  lineText = sourceLine(source, lineStart, static_cast<int64_t>(lineStart) + column);
  // One blank per tab keeps the length of the line, so the marker, which counts bytes, still fits.
  std::replace(lineText.str().begin(), lineText.str().end(), '\t', ' ');
}

void ParserException::buildMessage() const {
  message = text;
  message += details;
  if (line < -1) return;
  kvuStdString result = "Parser error";
  if (!sourceName.empty()) {
    result += " [";
    result += sourceName;
    result += "]";
  }
  result += "\n    ";
  result += message;
  appendEchoedLine(result, line, column, lineText);
  message = std::move(result);
}

NameException::NameException(int code, int subCode)
    : kvu::Exception(messageText(kNameErrorBase + code), kvu::Exception::codeSuffix(kNameErrorBase + code, subCode),
                     kNameErrorBase + code, subCode) {}

NameException::NameException(int code, int subCode, const kvuStdString& argument)
    : kvu::Exception(messageText(kNameErrorBase + code, argument.c_str()),
                     kvu::Exception::codeSuffix(kNameErrorBase + code, subCode), kNameErrorBase + code, subCode) {}

namespace {

// The result is relative to kNameErrorBase, which the NameException constructor adds: kind "Lib"
// gives 4 and so message 1504.
int bindErrorCode(const BindingProblem& problem) {
  if (problem.kind == "Fn") return 5;
  if (problem.kind == "Lib") return 4;
  return 1;
}

}  // namespace

BindException::BindException(const BindingProblem& problem)
    : NameException(bindErrorCode(problem), 1001, problem.name), line(problem.line), column(problem.column) {}

void BindException::buildMessage() const {
  message = text;
  message += " [Line ";
  message += kvu::intToString(line);
  message += ":";
  message += kvu::intToString(column);
  message += "]";
  message += details;
}

}  // namespace FENU_Parser
