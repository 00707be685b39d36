// SQL queries and transactions. The statement text is not parsed: it is
// spelled again from the program's tokens. Values reach SQL only as
// ":name" parameters; program text is never copied into it.

#include <vector>

#include "fenucore/parser/Parser.h"

namespace FENU_Parser {

namespace {

// How a token is written in SQL: codes of two-character and word operators
// are spelled back, "!=" and "<>" both as "<>", "!" and "not" as "not".
kvuStdString sqlSpelling(const Token& token) {
  // Must come before the cast below, which is valid for symbol tokens alone. Names and literals
  // give their own SQL text.
  if (!token.isSymbol()) return token.sqlText();
  switch (static_cast<const TokenSymbol&>(token).code) {
    case '!': return "not";
    case '@': return "::";
    case 'A': return "&&";
    case 'a': return "and";
    case 'O': return "||";
    case 'o': return "or";
    case 'C': return "->";
    case 'D': return "=>";
    case 'G': return ">=";
    case 'L': return "<=";
    case 'N': return "<>";
    case 'M': return "%%";
    case 'P': return "++";
    case 'R': return "..";
    case 'w': return "**";
    case 'l': return "<<";
    case 'r': return ">>";
    case 'c': return "$@";
    case 'd': return "$#";
    default: return token.sqlText();
  }
}

bool startsQuery(const Token& token) {
  return token.equalsIgnoreCase("select") || token.equalsIgnoreCase("values") || token.equalsIgnoreCase("with");
}

}  // namespace

// Steps over single tokens and looks at the one just passed, so the newline that ends the comment
// is consumed as well. The end of the tokens also ends the comment.
void Parser::skipSqlComment() {
  do {
    ++cursor_;
  } while (cursor_ < end_ && tokens()[cursor_ - 1]->kind != kTokenNewLine);
  skipNewLines();
}

// The body is a single statement without a ";": the capture stops at one, and the test for "}"
// then raises 12.
void Parser::parseQueryBody(QueryDefinition& definition, bool typed) {
  advance();
  if (!isSymbol('{')) fail(26, -1);
  advance();
  if (!startsQuery(current())) fail(27, -1);
  captureQueryText(definition, typed);
  if (!isSymbol('}')) fail(12, 3);
  advance();
  if (isKeyword("where")) parseWhereBlock(definition, false);
}

void Parser::captureQueryText(QueryDefinition& definition, bool typed) {
  const SourcePosition position = positionOf(current());
  kvuStdString text;
  while (!atEnd() && !isSymbol(';') && !isSymbol('}')) {
    const Token& token = current();
    if (token.isOperator(':')) {
      if (following().isSymbol('(')) failEmbeddedSql(token, 1);
      // No space is added, so the colon joins the name that follows: ":" and "id " give ":id ".
      text += ":";
      ++cursor_;
    } else if (token.isSymbol('Q')) {
      skipSqlComment();
    } else {
      text += sqlSpelling(token);
      text += " ";
      advance();
    }
  }
  std::vector<kvuStdString> parts;
  if (!text.empty()) parts.push_back(text);
  definition.buildQueryBody(parts, {}, typed, position);
  // Must follow buildQueryBody, which makes the body that is cast and resolved here.
  static_cast<SqlQueryDBExp&>(*definition.body()).resolveResultType(*engine_);
}

// Spells the statement up to the ";" or "}", which is left as the current token for the caller to
// check.
kvuStdString Parser::captureCommandText() {
  kvuStdString text;
  while (!atEnd() && !isSymbol(';') && !isSymbol('}')) {
    const Token& token = current();
    if (token.isSymbol('Q')) {
      skipSqlComment();
      continue;
    }
    if (token.isOperator(':') && following().isSymbol('(')) failEmbeddedSql(token, 2);
    text += sqlSpelling(token);
    if (!token.isOperator(':')) text += " ";
    advance();
  }
  return text;
}

// Joins the commands into one expression with the 'a' (and) operator, nested to the right: c1; c2;
// c3; becomes c1 and (c2 and c3). The loop builds it from the back, starting with c3. The joining
// nodes all carry the position of the last command.
void Parser::parseTransactionBody(TransactionDefinition& definition) {
  advance();
  if (!isSymbol('{')) fail(22, -1);
  advance();
  std::vector<NodePtr> commands;
  const Token* lastStart = nullptr;
  while (!isSymbol('}')) {
    lastStart = &current();
    commands.push_back(parseTransactionCommand());
    if (atEnd()) fail(23, -1);
  }
  advance();
  // Also guards lastStart below, which is still null when no command was read.
  if (commands.empty()) fail(44, -1);
  NodePtr body = std::move(commands.back());
  commands.pop_back();
  const SourcePosition position = positionOf(*lastStart);
  while (!commands.empty()) {
    NodePtr command = std::move(commands.back());
    commands.pop_back();
    body = makeBinaryOp('a', std::move(command), std::move(body), position);
  }
  definition.setBody(body.release());
  if (isKeyword("where")) parseWhereBlock(definition, false);
}

// Reads one command with its closing ";", which the last command needs too. The SQL verbs match in
// any case, "set" and "reset" only in lower case; whatever else comes is parsed as an ordinary
// expression.
Parser::NodePtr Parser::parseTransactionCommand() {
  if (atEnd()) fail(24, -1);
  const Token& start = current();
  const SourcePosition position = positionOf(start);
  NodePtr command;
  if (start.equalsIgnoreCase("insert") || start.equalsIgnoreCase("delete") || start.equalsIgnoreCase("update")) {
    command.reset(new SqlCommandDBExp(captureCommandText()));
  } else if (start.equals("set") || start.equals("reset")) {
    const bool set = start.equals("set");
    advance();
    if (!isName()) fail(25, set ? 1 : 2);
    std::vector<ExpressionImp*> arguments{new StringConstExp(take().text())};
    // arguments holds bare pointers, so variable and value own the nodes until the call has been
    // made; a syntax error in between frees them. "set x = 5" becomes __set_session_var__("x", 5),
    // and "reset x" passes just the name.
    NodePtr variable(arguments.front());
    NodePtr value;
    if (set) {
      if (!isSymbol('=')) fail(5, 3);
      advance();
      if (atEnd()) fail(6, 6);
      value = parseExpression(0);
      arguments.push_back(value.get());
    }
    command.reset(new FunctionExp(static_cast<int>(arguments.size()),
                                  set ? "__set_session_var__" : "__reset_session_var__", arguments.data(), position));
    // Given up only now that the FunctionExp owns both nodes; after a reset, value is empty and
    // its release does nothing.
    variable.release();
    value.release();
  } else {
    command = parseExpression(0);
  }
  if (!isSymbol(';')) fail(7, 3);
  advance();
  return command;
}

}  // namespace FENU_Parser
