// Definitions, parameter lists, function bodies, "where" blocks and library
// definitions.

#include <algorithm>

#include "fenucore/parser/NameContexts.h"
#include "fenucore/parser/Parser.h"

namespace FENU_Parser {

Parser::DefinitionPtr<NameDefinition> Parser::parseDefinition() {
  if (!isName()) fail(14, -1);
  const kvuStdString* help = docCommentBefore(cursor_);
  const Token& nameToken = take();
  const kvuStdString name = nameToken.text();
  const SourcePosition position = positionOf(nameToken);
  if (atEnd()) fail(15, -1);

  std::vector<kvuStdString> parameters;
  bool function = false;
  if (isSymbol('(')) {
    parseParameterNames(parameters, ')', 0, 0);
    // Set by the parentheses, not by the number of names: "f() = 1;" is a function without
    // parameters, while "f = 1;" is a named expression.
    function = true;
  }
  if (!isSymbol('=')) fail(5, 2);
  advance();

  DefinitionPtr<NameDefinition> definition = parseDefinitionBody(name, function, parameters, position, false);
  // Asks what was actually built, so a query is recognised whichever of the optional words stood
  // before it. After a query or a definition with local definitions the ';' may be left out.
  const bool query = dynamic_cast<QueryDefinition*>(definition.get()) != nullptr;
  if (definition->hasLocalDefinitions() || query) {
    if (isSymbol(';')) advance();
  } else {
    if (!isSymbol(';')) fail(7, 2);
    advance();
  }
  if (help != nullptr) definition->setComment(*help);
  return definition;
}

Parser::DefinitionPtr<NameDefinition> Parser::parseDefinitionBody(const kvuStdString& name, bool function,
                                                                  const std::vector<kvuStdString>& parameters,
                                                                  const SourcePosition& position, bool lambda) {
  if (atEnd()) fail(6, 1);
  bool cached = false;
  if (isKeyword("cached")) {
    advance();
    cached = true;
    if (atEnd()) fail(6, 2);
  }
  // "typed", "untyped" and "sql" are keywords only before "query" or
  // "transaction"; otherwise the body starts with the first of them.
  const std::size_t bodyStart = cursor_;
  // The parser's option is the default; a "typed" or "untyped" before the query overrides it for
  // this one definition.
  bool typed = options_.typedQueries;
  if (isKeyword("typed")) {
    advance();
    typed = true;
    if (atEnd()) fail(6, 3);
  } else if (isKeyword("untyped")) {
    advance();
    typed = false;
    if (atEnd()) fail(6, 4);
  }
  if (isKeyword("sql")) {
    advance();
    if (atEnd()) fail(6, 5);
  }
  if (isKeyword("query")) {
    // Owned before its body is read, so a syntax error inside the query deletes the half-built
    // definition.
    DefinitionPtr<QueryDefinition> query(new QueryDefinition(name, parameters, position));
    parseQueryBody(*query, typed);
    return query;
  }
  if (isKeyword("transaction")) {
    DefinitionPtr<TransactionDefinition> transaction(new TransactionDefinition(name, parameters, position));
    parseTransactionBody(*transaction);
    return transaction;
  }
  // Goes back to just after "cached", which stays consumed: in "cached typed + 1" the body is read
  // again as "typed + 1".
  cursor_ = bodyStart;

  if (isKeyword("library")) {
    if (!parameters.empty()) fail(17, -1);
    std::shared_ptr<LocalNameDefinition> library = parseLibraryReference(name);
    return DefinitionPtr<NameDefinition>(new ExtLibraryDef(name, std::move(library), position));
  }
  if (function) {
    DefinitionPtr<FunctionDefinition> definition(lambda ? new LambdaFunctionDefinition(name, parameters, position)
                                                        : new FunctionDefinition(name, parameters, position));
    definition->setCached(cached);
    // Also reads a "where" block and moves the lambdas made in the body into this function's own
    // context.
    parseFunctionBody(*definition);
    return definition;
  }
  DefinitionPtr<NamedExpDefinition> definition(new NamedExpDefinition(name, position));
  // No claim is made here, so lambdas made in this expression wait in generated_ until an
  // enclosing parseFunctionBody or parseLibrary takes them.
  definition->setBody(parseExpression(0).release());
  return definition;
}

char Parser::parseParameterNames(std::vector<kvuStdString>& names, char closing, char alternative1,
                                 char alternative2) {
  advance();
  return readParameterNames(names, closing, alternative1, alternative2);
}

char Parser::readParameterNames(std::vector<kvuStdString>& names, char closing, char alternative1,
                                char alternative2) {
  // A zero means that the caller has no such alternative, and it must never match.
  const auto closes = [&](char c) { return c != 0 && isSymbol(c); };
  bool first = true;
  while (!atEnd() && !isSymbol(closing)) {
    if (closes(alternative1) || closes(alternative2)) break;
    if (!first) {
      // A missing comma only ends the loop: for "(a b)" the check after it finds no closing
      // character at b and raises 21. A trailing comma, as in "(a,)", fails with 19 because a name
      // must follow.
      if (!isSymbol(',')) break;
      advance();
    }
    first = false;
    if (!isName()) fail(19, -1);
    if (std::find(names.begin(), names.end(), current().text()) != names.end()) fail(20, -1);
    // Tested before the name is added, so 16 names pass and the 17th is refused. A 17th that
    // repeats an earlier name is reported as a duplicate instead.
    if (names.size() == kMaxFunctionArity) fail(18, -1);
    names.push_back(take().text());
  }
  // Passes whichever closing character ended the list and returns it, so the caller can tell which
  // form it is reading.
  for (const char c : {closing, alternative1, alternative2}) {
    if (closes(c)) {
      advance();
      return c;
    }
  }
  fail(21, 1);
}

void Parser::parseFunctionBody(LocalNameDefinition& definition) {
  const std::size_t generatedBefore = generated_.size();
  definition.setBody(parseExpression(0).release());
  if (isKeyword("where")) parseWhereBlock(definition, false);
  // Runs after the "where" block to catch lambdas from its named expressions too; functions nested
  // there have already claimed their own. If parsing throws earlier, the entries stay in
  // generated_ and are deleted with the parser.
  claimGeneratedDefinitions(generatedBefore, *definition.localContext());
}

void Parser::parseWhereBlock(LocalNameDefinition& definition, bool privateBlock) {
  // Definitions in the block can have "where" blocks of their own, so each level counts against
  // the nesting limit.
  nested([&] {
    advance();
    if (!isSymbol('{')) fail(32, -1);
    advance();
    NameContext& context = *definition.localContext();
    while (!isSymbol('}')) {
      if (atEnd()) fail(33, -1);
      const Token& start = current();
      DefinitionPtr<NameDefinition> entry = parseDefinition();
      // A library's block is wholly private. In a function's or program's block, named expressions
      // go to the private map and the other definitions to the ordinary one.
      const bool intoPrivate = privateBlock || entry->isNamedExpression();
      DefinitionMap& map = intoPrivate ? context.privateDefinitions() : context.definitions();
      // One look-up: a name entered with no definition counts as absent and
      // takes this one.
      auto [slot, added] = map.try_emplace(entry->name(), nullptr);
      // The entry is still owned here, so a duplicate is deleted when this throws; the error
      // points at the name of the second definition.
      if (!added && slot->second != nullptr) failAt(start, 11, 3);
      entry->setParentContext(&context);
      slot->second = entry.release();
    }
    advance();
  });
}

std::shared_ptr<LocalNameDefinition> Parser::parseLibraryReference(const kvuStdString& name) {
  advance();
  LibraryKind kind = LibraryKind::Plain;
  kvuStdString parameterLibrary;
  if (isKeyword("file")) {
    advance();
  } else if (isKeyword("extern")) {
    advance();
    if (isKeyword("cpp") || isKeyword("c")) advance();
    kind = LibraryKind::Extern;
  } else if (isKeyword("db")) {
    advance();
    kind = LibraryKind::Db;
  } else if (isKeyword("param")) {
    advance();
    kind = LibraryKind::Param;
    if (isName()) parameterLibrary = take().text();
  }

  kvuStdString file;
  if (current().isString()) {
    file = static_cast<const TokenString&>(take()).value;
  } else if (kind == LibraryKind::Param) {
    // A quoted string wins over both names. Without one, "m = library param base;" loads "base"
    // and "m = library param;" loads "m".
    file = parameterLibrary.empty() ? name : parameterLibrary;
  } else if (kind == LibraryKind::Db) {
    fail(28, -1);
  } else {
    // "m = library;" therefore loads the file called "m"; only "db" insists on a quoted string.
    file = name;
  }
  return loadLibraryByName(file, kind);
}

}  // namespace FENU_Parser
