// Operator expressions: operands with their postfix forms, prefix operators
// held back by class, binary operators combined by precedence on explicit
// stacks, so that operator chains of any length take no recursion.

#include <array>
#include <vector>

#include "fenucore/parser/Parser.h"

namespace FENU_Parser {

namespace {

// Binary precedence by operator code: smaller binds tighter, odd levels
// group to the left, even ones to the right; 0 for codes that are no
// binary operator. Of level 3 only "::" is ever stacked.
constexpr std::array<uint8_t, 128> makePrecedence() {
  std::array<uint8_t, 128> level{};
  const auto set = [&level](const char* codes, uint8_t value) {
    for (const char* c = codes; *c != 0; ++c) level[static_cast<unsigned char>(*c)] = value;
  };
  set(".C$^@[", 3);
  set("lrw", 5);
  set("*/%M&", 7);
  set("+-|", 9);
  set("R", 11);
  set(":", 12);
  set("P", 13);
  set("=N<L>G", 15);
  set("Aa", 17);
  set("Oo", 19);
  set("D", 20);
  return level;
}
constexpr std::array<uint8_t, 128> kPrecedence = makePrecedence();

// Prefix classes: 1 applies to the operand at once, 3 waits for the next
// binary operator or the end of the expression.
constexpr std::array<uint8_t, 128> makePrefixClasses() {
  std::array<uint8_t, 128> classes{};
  for (const char c : {'$', '%', '*'}) classes[static_cast<unsigned char>(c)] = 1;
  for (const char c : {'!', '-', '~'}) classes[static_cast<unsigned char>(c)] = 3;
  return classes;
}
constexpr std::array<uint8_t, 128> kPrefixClass = makePrefixClasses();

uint8_t precedence(char code) {
  const auto index = static_cast<unsigned char>(code);
  return index < 128 ? kPrecedence[index] : 0;
}
uint8_t prefixClass(char code) {
  const auto index = static_cast<unsigned char>(code);
  return index < 128 ? kPrefixClass[index] : 0;
}

// The operator's catalog type, shared by every node of that operator
// rather than cloned per node: a node's type is only ever read (the checker
// works on copies of its own), so one object serves a chain of any length.
DataType sharedOperatorType(const DataType& catalogType) { return DataType(catalogType->Share()); }

char codeOf(const Token& token) { return static_cast<const TokenSymbol&>(token).code; }

// The operator function of a code: its prefix and the written form, so
// "<=" is "__operator_bin_<=" and both "and" and "&&" are "__operator_bin_&&".
kvuStdString operatorFunctionName(const char* prefix, char code) {
  kvuStdString name = prefix;
  name += Lexer::operatorText(code);
  return name;
}

}  // namespace

const DataType* Parser::operatorType(OperatorTypes& known, const char* prefix, char op, int16_t arity) const {
  const auto index = static_cast<unsigned char>(op);
  if (index < 128 && known.found[index] != nullptr) return known.found[index];
  const DataType* type = engine_->findLibraryFunction(operatorFunctionName(prefix, op), arity);
  if (index < 128) known.found[index] = type;
  return type;
}

const DataType* Parser::binaryOperatorType(char op) const {
  return operatorType(binaryTypes_, "__operator_bin_", op, 2);
}

const DataType* Parser::prefixOperatorType(char op) const {
  return operatorType(prefixTypes_, "__operator_un_pre_", op, 1);
}

const DataType* Parser::postfixOperatorType(char op) const {
  return operatorType(postfixTypes_, "__operator_un_post_", op, 1);
}

Parser::NodePtr Parser::makeBinaryOp(char op, NodePtr left, NodePtr right, const SourcePosition& position) const {
  const DataType* found = binaryOperatorType(op);
  if (found == nullptr) fail(43, 1);
  DataType type(sharedOperatorType(*found));
  NodePtr node(new BinaryOpExp(2, op, type, position));
  auto& binary = static_cast<BinaryOpExp&>(*node);
  binary.setSubExpression(0, left.release());
  binary.setSubExpression(1, right.release());
  return node;
}

Parser::NodePtr Parser::makePrefixOp(char op, NodePtr operand, const SourcePosition& position) const {
  const DataType* found = prefixOperatorType(op);
  if (found == nullptr) fail(42, -1);
  DataType type(sharedOperatorType(*found));
  NodePtr node(new UnaryOpExp(1, op, type, position));
  static_cast<UnaryOpExp&>(*node).setSubExpression(0, operand.release());
  return node;
}

Parser::NodePtr Parser::makePostfixOp(char op, NodePtr operand, const SourcePosition& position) const {
  const DataType* found = postfixOperatorType(op);
  if (found == nullptr) fail(42, -1);
  DataType type(sharedOperatorType(*found));
  NodePtr node(new PostfixUnaryOpExp(1, op, type, position));
  static_cast<PostfixUnaryOpExp&>(*node).setSubExpression(0, operand.release());
  return node;
}

Parser::NodePtr Parser::parseExpression(int flags) {
  // This call's part of the stacks is what lies above the bases.
  NodeList& operands = operandStack_;
  std::vector<const Token*>& binaries = binaryStack_;
  std::vector<const Token*>& prefixes = prefixStack_;
  const std::size_t binaryBase = binaries.size();
  const std::size_t prefixBase = prefixes.size();

  const auto applyPrefixes = [&] {
    while (prefixes.size() > prefixBase) {
      const Token& op = *prefixes.back();
      prefixes.pop_back();
      operands.push(makePrefixOp(codeOf(op), operands.pop(), positionOf(op)));
    }
  };
  const auto reduceTop = [&] {
    const Token& op = *binaries.back();
    binaries.pop_back();
    NodePtr right = operands.pop();
    NodePtr left = operands.pop();
    operands.push(makeBinaryOp(codeOf(op), std::move(left), std::move(right), positionOf(op)));
  };

  // After a pipe the piped call stands where an operand would.
  bool needOperand = true;
  for (;;) {
    if (needOperand) {
      // An operand with its prefix operators.
      while (current().isPrefixOperator()) prefixes.push_back(&take());
      if (atEnd()) fail(34, 1);
      operands.push(parseOperand());
      while (prefixes.size() > prefixBase && prefixClass(codeOf(*prefixes.back())) == 1) {
        const Token& op = *prefixes.back();
        prefixes.pop_back();
        operands.push(makePrefixOp(codeOf(op), operands.pop(), positionOf(op)));
      }
    }
    needOperand = true;

    // Postfix forms, until a binary operator or the end of the expression.
    char op = 0;
    const Token* opToken = nullptr;
    while (op == 0) {
      if (atEnd()) break;
      const Token& token = current();
      if (token.isBinaryOperator()) {
        const char c = codeOf(token);
        if (((flags & 1) != 0 && c == ':') || ((flags & 2) != 0 && c == 'D')) break;
        advance();
        if (c == '.' || c == 'C') {
          if (atEnd()) fail(37, 3);
          NodePtr operand = operands.pop();
          operands.push(current().kind == kTokenInt ? parseTupleElement(std::move(operand))
                                                    : parseApplication(nullptr, std::move(operand)));
        } else if (c == '$') {
          const Token& next = current();
          const bool postfix = atEnd() || next.equals("else") || next.equals("then") || next.equals("case") ||
                               next.equals("where") || next.isSymbol();
          NodePtr operand = operands.pop();
          if (!postfix && next.kind == kTokenInt)
            operands.push(parseTupleElement(std::move(operand)));
          else if (!postfix && next.kind == kTokenName)
            operands.push(parseRecordSelector(std::move(operand)));
          else
            operands.push(makePostfixOp('$', std::move(operand), positionOf(token)));
        } else if (c == '^') {
          if (atEnd()) fail(37, 5);
          NodePtr operand = operands.pop();
          if (current().kind == kTokenInt)
            operands.push(parseTupleUpdate(std::move(operand)));
          else if (isName())
            operands.push(parseRecordUpdate(std::move(operand)));
          else
            operands.push(parseApplication(nullptr, std::move(operand)));
        } else {
          op = c;
          opToken = &token;
        }
      } else if (isSymbol('(')) {
        operands.push(parseApplication(operands.pop(), nullptr));
      } else if (isSymbol('[')) {
        operands.push(parseElementAccess(operands.pop()));
      } else {
        break;
      }
    }
    if (op == 0) break;

    // A binary operator: what binds tighter is combined first.
    applyPrefixes();
    const uint8_t level = precedence(op);
    while (binaries.size() > binaryBase) {
      const uint8_t top = precedence(codeOf(*binaries.back()));
      if (top < level || (top == level && (level & 1) != 0))
        reduceTop();
      else
        break;
    }
    if (op == 'D') {
      // The pipe: everything to its left becomes the first argument of the
      // call that follows.
      if (atEnd()) fail(37, 8);
      NodePtr operand = operands.pop();
      operands.push(current().kind == kTokenInt ? parseTupleElement(std::move(operand))
                                                : parseApplication(nullptr, std::move(operand)));
      needOperand = false;
      continue;
    }
    binaries.push_back(opToken);
  }

  applyPrefixes();
  while (binaries.size() > binaryBase) reduceTop();
  return operands.pop();
}

}  // namespace FENU_Parser
