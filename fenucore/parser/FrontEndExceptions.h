#pragma once

#include <cstdint>

#include "fenucore/util/Exception.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Parser {

using kvu::kvuStdString;

// Code bases of the front end's message tables.
inline constexpr int kTokenErrorBase = 1000;
inline constexpr int kParserErrorBase = 1200;
inline constexpr int kNameErrorBase = 1500;

// A lexer error (message 1000 + code). The lexer keeps it and the parser
// reports its message, which echoes the source line with a marker under
// the error column.
class FENU_VISIBLE TokenException : public kvu::Exception {
 public:
  // At the token that starts at offset, on the line (from 1) that starts
  // at lineStart, in the source text.
  TokenException(const kvuStdString& source, int32_t line, int32_t lineStart, int32_t offset, int code, int subCode);
  // Without a position: line and column -1.
  TokenException(int code, int subCode);

  const char* typeText() const override { return "TokenException"; }

  int32_t line;
  int32_t column;
  kvuStdString lineText;  // the source line up to its line feed

 protected:
  // "Token error - " text details, then the echoed line and the marker;
  // without a position text details.
  void buildMessage() const override;
};

// A syntax error (message 1200 + code) in a source named sourceName (the
// file path, empty for a text).
class FENU_VISIBLE ParserException : public kvu::Exception {
 public:
  // At the token position (line from 1, its line's start offset, its
  // offset); line 0 stands for the start of the text. Tabs of the echoed
  // line become blanks.
  ParserException(const kvuStdString& source, const kvuStdString& sourceName, int32_t line, int32_t lineStart,
                  int32_t offset, int code, int subCode);
  // A message of the front end's tables by its full number (a form the
  // parser refuses with a name error's text, 1513), %1 = argument.
  struct MessageNumber {
    int number;
  };
  ParserException(const kvuStdString& source, const kvuStdString& sourceName, int32_t line, int32_t lineStart,
                  int32_t offset, MessageNumber message, int subCode, const char* argument = nullptr);

  const char* typeText() const override { return "ParserException"; }

  int32_t line;
  int32_t column;
  kvuStdString lineText;
  kvuStdString sourceName;

 protected:
  // "Parser error" [" [" sourceName "]"], then four blanks, text and
  // details, the echoed line and the marker.
  void buildMessage() const override;
};

// A name or typing error of the later phases (message 1500 + code).
class FENU_VISIBLE NameException : public kvu::Exception {
 public:
  // The message's text as it stands (a "%1" stays).
  NameException(int code, int subCode);
  // The message's text with %1 = argument.
  NameException(int code, int subCode, const kvuStdString& argument);

  const char* typeText() const override { return "NameException"; }
};

// A name that binding could not resolve. Kinds: "Fn" an unknown function,
// "Lib" an unknown library, anything else a plain name.
struct BindingProblem {
  kvuStdString name;
  kvuStdString kind;
  int32_t line = 0;
  int32_t column = 0;
};

// One unresolved name: message 1505 for kind "Fn", 1504 for "Lib", 1501
// otherwise, sub-code 1001, %1 = the name.
class FENU_VISIBLE BindException : public NameException {
 public:
  explicit BindException(const BindingProblem& problem);

  const char* typeText() const override { return "BindException"; }

  int32_t line;
  int32_t column;

 protected:
  // text " [Line " line ":" column "]" details.
  void buildMessage() const override;
};

}  // namespace FENU_Parser
