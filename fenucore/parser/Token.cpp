/*
 * Implements what tokens do beyond holding their data: constants create their expression nodes and
 * write themselves as source or SQL text, names compare without case, and operators report whether
 * they can stand as a prefix. The base version of makeConstantExp throws, so only token classes
 * that override it yield a node.
 */
#include "fenucore/parser/Token.h"

#include "fenucore/parser/ExpressionNodes.h"
#include "fenucore/parser/FrontEndExceptions.h"
#include "fenucore/util/StringOperations.h"

namespace FENU_Parser {

namespace {
constexpr int kCanNotTranslateToken = 1;

// Independent of the locale: bytes outside 'A' to 'Z', including those of multi-byte characters,
// stay unchanged.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

ExpressionImp* Token::makeConstantExp() const { throw TokenException(kCanNotTranslateToken, -1); }

bool TokenName::equalsIgnoreCase(std::string_view other) const {
  const std::string_view own = name;
  if (own.size() != other.size()) return false;
  for (std::size_t i = 0; i < own.size(); ++i)
    if (asciiLower(own[i]) != asciiLower(other[i])) return false;
  return true;
}

// '-', '$', '%' and '*' also count as binary operators, so the caller must decide by context; only
// '!' and '~' are purely prefix.
bool TokenOperator::isPrefixOperator() const {
  switch (code) {
    case '-':
    case '!':
    case '$':
    case '%':
    case '*':
    case '~':
      return true;
    default:
      return false;
  }
}

ExpressionImp* TokenBool::makeConstantExp() const { return new BoolConstExp(value); }

ExpressionImp* TokenInteger::makeConstantExp() const { return new IntConstExp(value); }
kvu::kvuStdString TokenInteger::text() const { return kvu::int64ToString(value); }

ExpressionImp* TokenFloat::makeConstantExp() const { return new FloatConstExp(value); }
kvu::kvuStdString TokenFloat::text() const { return kvu::floatToString(value, '.', false); }

ExpressionImp* TokenString::makeConstantExp() const {
  // The node gets a copy, so the token keeps its value and can still be written or converted
  // again.
  kvu::kvuStdString copy(value);
  return new StringConstExp(std::move(copy));
}
kvu::kvuStdString TokenString::text() const {
  kvu::kvuStdString result = kvu::kvuStdString::fromChar(quote);
  result.append(value.data(), value.length());  // as written, even if it spells the NULL marker
  return result.appendChar(quote);
}
// The value it's in single quotes becomes 'it''s'; the value say "hi" in double quotes becomes
// "say ""hi""".
kvu::kvuStdString TokenString::sqlText() const {
  kvu::kvuStdString result = kvu::kvuStdString::fromChar(quote);
  // encodeSql doubles the single quotes; a double-quoted text needs its own
  // quote doubled as well, or the SQL text would end at the first one inside.
  result += quote == '"' ? value.encodeSql().replaceAll("\"", "\"\"") : value.encodeSql();
  return result.appendChar(quote);
}

ExpressionImp* TokenNil::makeConstantExp() const { return new NilConstExp(); }

}  // namespace FENU_Parser
