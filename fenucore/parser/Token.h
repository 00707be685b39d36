#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "fenucore/util/kvuStdString.h"

namespace FENU_Parser {

class ExpressionImp;

// What a token is. The operator kinds group the codes the parser's tables
// are indexed by; kind 14 is never produced.
enum TokenKind : uint8_t {
  kTokenOtherSymbol = 0,  // '#', '?', '\', "--" (code 'Q'), template parentheses
  kTokenNewLine = 1,
  kTokenBool = 2,
  kTokenInt = 3,
  kTokenFloat = 4,
  kTokenString = 5,
  kTokenNil = 6,
  kTokenName = 7,      // identifiers and the template end mark "#>"
  kTokenTypeName = 8,  // "int", "bool", "float", "string"
  kTokenArithmetic = 9,
  kTokenLogical = 10,
  kTokenComparison = 11,
  kTokenAccess = 12,
  kTokenBracket = 13,
  kTokenSemicolon = 15,
  kTokenComma = 16,
  kTokenInvalid = 129,  // the parser's stand-in for a missing token
};

// One token of a source text. The lexer makes every token in its arena and
// owns it; the position fields stay 0 for the tokens a template literal
// inserts itself. Column = offset - lineStart.
class Token {
 public:
  explicit Token(uint8_t tokenKind) : kind(tokenKind) {}
  Token(const Token&) = delete;
  Token& operator=(const Token&) = delete;
  virtual ~Token() = default;

  // A new constant node for Bool, Int, Float, String and nil tokens, owned
  // by the caller; any other token throws TokenException 1 (no position).
  [[nodiscard]] virtual ExpressionImp* makeConstantExp() const;
  // Names only: the name compared exactly, or ignoring ASCII case.
  virtual bool equalsIgnoreCase(std::string_view) const { return false; }
  virtual bool equals(std::string_view) const { return false; }
  // Symbols and operators: the code character compared.
  virtual bool isSymbol() const { return false; }
  virtual bool isSymbol(char) const { return false; }
  virtual bool isOperator(char) const { return false; }
  virtual bool isSymbolOrOperator() const { return false; }
  virtual bool isString() const { return false; }
  // Operators only: "$@" / "$*" and "$#".
  virtual bool isArgumentsOperator() const { return false; }
  // Operators only: '-', '!', '$', '%', '*', '~'.
  virtual bool isPrefixOperator() const { return false; }
  virtual bool isDollar() const { return false; }
  // Operators only: every code but '!' and '~'.
  virtual bool isBinaryOperator() const { return false; }
  // The token as text: a name, a code character, a constant's literal.
  virtual kvu::kvuStdString text() const = 0;
  // The token as SQL text; differs from text for Bool and String.
  virtual kvu::kvuStdString sqlText() const { return text(); }

  uint8_t kind;
  int32_t line = 0;       // 1-based
  int32_t lineStart = 0;  // offset of the first byte of the line
  int32_t offset = 0;     // offset of the token's first byte
};

// A name (kind 7) or a basic type name (kind 8). The bytes are not copied:
// they are the source text's, which the lexer keeps as long as its tokens,
// or a literal's.
class TokenName : public Token {
 public:
  TokenName(uint8_t tokenKind, std::string_view nameText) : Token(tokenKind), name(nameText) {}

  bool equalsIgnoreCase(std::string_view other) const override;
  bool equals(std::string_view other) const override { return name == other; }
  kvu::kvuStdString text() const override { return kvu::kvuStdString(name); }

  std::string_view name;
};

class TokenNewLine : public Token {
 public:
  TokenNewLine() : Token(kTokenNewLine) {}
  kvu::kvuStdString text() const override { return kvu::kvuStdString(); }
};

class TokenInvalid : public Token {
 public:
  TokenInvalid() : Token(kTokenInvalid) {}
  kvu::kvuStdString text() const override { return kvu::kvuStdString("!?!?"); }
};

// Brackets, ',', ';' and the symbols of kind 0, by their code character.
class TokenSymbol : public Token {
 public:
  TokenSymbol(uint8_t tokenKind, char symbolCode) : Token(tokenKind), code(symbolCode) {}

  bool isSymbol() const override { return true; }
  bool isSymbol(char c) const override { return code == c; }
  bool isOperator(char c) const override { return code == c; }
  bool isSymbolOrOperator() const override { return true; }
  // The code as it is: a "<=" token is "L" (Lexer::operatorText gives "<=").
  kvu::kvuStdString text() const override { return kvu::kvuStdString::fromChar(code); }

  char code;
};

// Operators of kinds 9 to 12: one character, or the code of a two-character
// or word operator.
class TokenOperator : public TokenSymbol {
 public:
  TokenOperator(uint8_t tokenKind, char operatorCode) : TokenSymbol(tokenKind, operatorCode) {}

  bool isArgumentsOperator() const override { return code == 'c' || code == 'd'; }
  bool isPrefixOperator() const override;
  bool isDollar() const override { return code == '$'; }
  bool isBinaryOperator() const override { return code != '!' && code != '~'; }
};

class TokenConstant : public Token {
 public:
  using Token::Token;
};

class TokenBool : public TokenConstant {
 public:
  explicit TokenBool(bool boolValue) : TokenConstant(kTokenBool), value(boolValue) {}

  [[nodiscard]] ExpressionImp* makeConstantExp() const override;
  kvu::kvuStdString text() const override { return kvu::kvuStdString(value ? "true" : "false"); }
  kvu::kvuStdString sqlText() const override { return kvu::kvuStdString(value ? "(1=1)" : "(0=1)"); }

  bool value;
};

class TokenInteger : public TokenConstant {
 public:
  explicit TokenInteger(int64_t intValue) : TokenConstant(kTokenInt), value(intValue) {}

  [[nodiscard]] ExpressionImp* makeConstantExp() const override;
  kvu::kvuStdString text() const override;

  int64_t value;
};

class TokenFloat : public TokenConstant {
 public:
  explicit TokenFloat(double floatValue) : TokenConstant(kTokenFloat), value(floatValue) {}

  [[nodiscard]] ExpressionImp* makeConstantExp() const override;
  // The shortest text that reads back as the value, with '.'.
  kvu::kvuStdString text() const override;

  double value;
};

class TokenString : public TokenConstant {
 public:
  TokenString(kvu::kvuStdString stringText, char quoteChar)
      : TokenConstant(kTokenString), value(std::move(stringText)), quote(quoteChar) {}

  [[nodiscard]] ExpressionImp* makeConstantExp() const override;
  bool isString() const override { return true; }
  // The text between the token's own quotes, as it is (text) or SQL-encoded
  // (sqlText).
  kvu::kvuStdString text() const override;
  kvu::kvuStdString sqlText() const override;

  kvu::kvuStdString value;
  char quote;  // '"' or '\''
};

class TokenNil : public TokenConstant {
 public:
  TokenNil() : TokenConstant(kTokenNil) {}

  [[nodiscard]] ExpressionImp* makeConstantExp() const override;
  kvu::kvuStdString text() const override { return kvu::kvuStdString("nil"); }
};

}  // namespace FENU_Parser
