// The parser object: its source, token cursor and errors; program and
// library files; "import" and "using" and the loading of libraries.

#include "fenucore/parser/Parser.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include "fenucore/parser/FrontEndExceptions.h"
#include "fenucore/parser/NameContexts.h"

namespace FENU_Parser {

namespace {

// The file-name part of a path: after its last '/'.
std::string_view fileNamePart(std::string_view path) {
  // The returned view points into the argument, so the path's storage must outlive it. A path such
  // as "libs/math.flib" gives "math.flib", and one ending in '/' gives an empty view.
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

Parser::Parser(FenuParserEngineInterface& engine, const FenuParserEngineInterface::Options& options)
    : engine_(&engine),
      reporter_("Parser", 0, 0, 4, 0, engine.messageReporter(), 4),
      options_(options),
      lexer_(options.documentationComments) {
  Lexer::initOperatorTables();
}

// The generated definitions are held as raw pointers, so the vector alone would not free those
// left behind by a parse that threw before a definition claimed them.
Parser::~Parser() { clearGeneratedDefinitions(); }

// ---- source intake ----

void Parser::readFile(const std::string& path) {
  // Binary mode prevents any translation of line ends, so the lexer sees the file's bytes as they
  // are stored.
  std::ifstream file(path, std::ios::binary);
  clearGeneratedDefinitions();
  if (!file) {
    setSource(kvuStdString());
    return;
  }
  std::ostringstream text;
  text << file.rdbuf();
  sourceName_ = kvuStdString(path);
  setSource(kvuStdString(text.str()));
}

void Parser::setSource(const kvuStdString& text) {
  lexer_.setText(text);
  lexer_.tokenize();
  // Lexical errors are only reported here, not thrown. parseProgram and parseLibrary test for them
  // again and throw the first one before reading any token.
  for (const TokenException& error : lexer_.errors()) reporter_.reportError(error.getMessage());
  end_ = tokens().size();
  cursor_ = 0;
  // Sets up the rule that advance() keeps: between steps the cursor stands on a token that is not
  // a newline, or at end_. The parsing methods rely on it and do not test for newlines themselves.
  skipNewLines();
}

void Parser::clearGeneratedDefinitions() {
  for (NameDefinition* definition : generated_) deleteTreeObject(definition);
  // Emptying the list after the deletions lets this run again, as it does in the destructor,
  // without deleting anything twice.
  generated_.clear();
}

// ---- owned nodes ----

Parser::NodeList::~NodeList() {
  for (ExpressionImp* node : nodes_) deleteExpression(node);
}

void Parser::NodeList::push(NodePtr node) { appendOwned(nodes_, node); }

Parser::NodePtr Parser::NodeList::pop() {
  // The list must not be empty. The node gets its new owner before its slot is dropped.
  NodePtr node(nodes_.back());
  nodes_.pop_back();
  return node;
}

// ---- tokens and errors ----

const Token& Parser::invalidToken() {
  // Stands in for a token wherever current() or following() look past the end, so tests such as
  // isSymbol need no bounds check first.
  static const TokenInvalid* const missing = new TokenInvalid();
  return *missing;
}

void Parser::skipNewLines() {
  while (cursor_ < end_ && tokens()[cursor_]->kind == kTokenNewLine) ++cursor_;
}

void Parser::advance() {
  if (cursor_ < end_) ++cursor_;
  skipNewLines();
}

const Token& Parser::take() {
  // The reference is to the token itself, not to the cursor's place, so callers can keep it after
  // reading on and use it for positions and errors.
  const Token& token = current();
  advance();
  return token;
}

const Token& Parser::errorToken() const {
  if (!atEnd()) return *tokens()[cursor_];
  // An empty source has no last token, and end_ - 1 would wrap around to a huge index, hence the
  // separate case.
  return end_ == 0 ? invalidToken() : *tokens()[end_ - 1];
}

const kvuStdString* Parser::docCommentBefore(std::size_t index) const {
  while (index > 0 && tokens()[index - 1]->kind == kTokenNewLine) --index;
  // The look-up uses the index of the first newline in the run before the token. For a token at 7
  // with newlines at 5 and 6, the index asked for is 5.
  return lexer_.docCommentAt(index);
}

void Parser::failAt(const Token& token, int code, int subCode) const {
  throw ParserException(lexer_.text(), sourceName_, token.line, token.lineStart, token.offset, code, subCode);
}

void Parser::failEmbeddedSql(const Token& token, int subCode) const {
  throw ParserException(lexer_.text(), sourceName_, token.line, token.lineStart, token.offset,
                        ParserException::MessageNumber{kNameErrorBase + 13}, subCode,
                        "expression embedded in SQL text");
}

// ---- programs and libraries ----

Parser::DefinitionPtr<ProgramDefinition> Parser::parseProgramAndBind() {
  DefinitionPtr<ProgramDefinition> program = parseProgram();
  // The program is owned throughout, so an error thrown by any of these steps deletes the whole
  // tree on its way to the caller.
  program->bindNames();
  program->detectRecursiveNames();
  program->detectTailCalls();
  return program;
}

Parser::DefinitionPtr<LibraryDefinition> Parser::parseLibraryAndBind() {
  DefinitionPtr<LibraryDefinition> library = parseLibrary();
  library->bindNames();
  library->detectRecursiveNames();
  library->detectTailCalls();
  return library;
}

Parser::DefinitionPtr<ProgramDefinition> Parser::parseProgram() {
  if (lexer_.hasErrors()) throw lexer_.errors().front();
  if (atEnd()) fail(2, 2);
  if (isSymbol('#') && following().isSymbol('!')) {
    // Moves the cursor directly because the whole first line has to go, whatever tokens it holds.
    // The loop also passes the newlines after it, which restores the rule that the cursor never
    // rests on one.
    cursor_ += 2;
    while (cursor_ < end_ && (tokens()[cursor_]->line == 1 || tokens()[cursor_]->kind == kTokenNewLine)) ++cursor_;
    if (atEnd()) fail(2, 2);
  }

  DefinitionPtr<ProgramDefinition> program(new ProgramDefinition(sourceName_));
  NameContext& context = *program->localContext();
  program->setParentContext(&engine_->rootContext());
  // When the source begins with an import, parseImport finds this same comment through
  // docCommentBefore, so both the program and that import receive it.
  if (const kvuStdString* help = lexer_.docCommentAt(0)) program->setComment(*help);

  while (isKeyword("import") || isKeyword("using")) {
    const Token& keyword = current();
    const bool using_ = keyword.equals("using");
    DefinitionPtr<ExtLibraryDef> library = parseImport();
    auto known = context.definitions().find(library->name());
    // Tested while the unique_ptr still owns the library, so a duplicate is deleted when failAt
    // throws. A name entered with a null definition counts as free.
    if (known != context.definitions().end() && known->second != nullptr) failAt(keyword, 11, 3);
    ExtLibraryDef* entered = library.get();
    context.addDefinition(library.release());
    entered->setParentContext(&context);
    // Both keywords enter the library under its name; "using" also adds it to the context's
    // imports, and a refusal there is an error at the keyword.
    if (using_ && !context.addImport(entered)) failAt(keyword, 10, 1);
  }

  parseFunctionBody(*program);
  if (isSymbol(';')) advance();
  if (!atEnd()) fail(1, 6);
  return program;
}

Parser::DefinitionPtr<LibraryDefinition> Parser::parseLibrary() {
  if (lexer_.hasErrors()) throw lexer_.errors().front();
  kvuStdString name = "library";
  const std::size_t generatedBefore = generated_.size();
  if (!isKeyword("library")) fail(8, -1);
  const Token& keyword = take();
  if (atEnd()) fail(9, 1);
  // For "library { ... }" the name stays "library" and the position is that of the keyword.
  const Token* nameToken = &keyword;
  if (isName()) {
    nameToken = &take();
    name = nameToken->text();
    if (atEnd()) fail(9, 2);
  }
  if (!isSymbol('{')) fail(9, 3);
  advance();

  DefinitionPtr<LibraryDefinition> library(new LibraryDefinition(name, positionOf(*nameToken)));
  NameContext& context = *library->localContext();
  library->setParentContext(&engine_->rootContext());
  if (const kvuStdString* help = lexer_.docCommentAt(0)) library->setComment(*help);

  while (!isSymbol('}')) {
    if (atEnd()) fail(12, 1);
    const Token& start = current();
    DefinitionPtr<NameDefinition> definition = parseDefinition();
    // The context is given the bare pointer first and ownership is released only once it accepts,
    // so a refused definition is still deleted here.
    if (!context.addDefinition(definition.get())) failAt(start, 11, 1);
    definition.release()->setParentContext(&context);
  }
  advance();
  if (isKeyword("where")) parseWhereBlock(*library, true);
  if (!atEnd()) fail(1, 5);
  // Comes after the "where" block so that lambdas made by named expressions there, as well as in
  // the main block, end up in the library's private definitions.
  claimGeneratedDefinitions(generatedBefore, context);
  return library;
}

void Parser::claimGeneratedDefinitions(std::size_t from, NameContext& context) {
  // Only entries added since the caller noted the size are taken, which keeps nested bodies apart.
  // With 2 entries before a body and 5 after it, indices 2 to 4 are claimed or deleted and the
  // list shrinks back to 2.
  for (std::size_t i = from; i < generated_.size(); ++i) {
    NameDefinition* definition = generated_[i];
    if (context.addPrivateDefinition(definition))
      definition->setParentContext(&context);
    else
      deleteTreeObject(definition);
  }
  generated_.resize(from);
}

void Parser::addGeneratedDefinition(DefinitionPtr<NameDefinition> definition) {
  appendOwned(generated_, definition);
}

// ---- imports and library loading ----

Parser::DefinitionPtr<ExtLibraryDef> Parser::parseImport() {
  // Fetched before take(), since the look-up goes by the cursor's index.
  const kvuStdString* help = docCommentBefore(cursor_);
  const Token& keyword = take();

  kvuStdString alias;
  // A name is an alias only if '=' or ';' comes directly after it. In "import m =
  // "libs/math.flib";" the alias is m; in "import m;" m is the alias and, further down, the file
  // too.
  if (cursor_ + 1 < end_ && isName() && (following().isSymbol('=') || following().isSymbol(';'))) {
    alias = take().text();
    if (isSymbol('=')) advance();
  }

  LibraryKind kind = LibraryKind::Plain;
  if (isKeyword("extern")) {
    advance();
    if (isKeyword("cpp") || isKeyword("c")) advance();
    kind = LibraryKind::Extern;
  } else if (isKeyword("db")) {
    advance();
    kind = LibraryKind::Db;
  } else if (isKeyword("param")) {
    advance();
    kind = LibraryKind::Param;
  }

  kvuStdString file;
  if (current().isString()) {
    file = static_cast<const TokenString&>(take()).value;
  } else if (isName()) {
    file = take().text();
  } else if (!alias.empty()) {
    file = alias;
  } else {
    fail(28, -1);
  }
  // loadLibraryByName does this on its own copy; it is needed here as well because fileNamePart
  // below splits only at '/'.
  file = file.replaceAll("\\", "/");

  std::shared_ptr<LocalNameDefinition> library = loadLibraryByName(file, kind);
  if (!isSymbol(';')) fail(7, 5);
  advance();

  if (alias.empty()) {
    std::string_view part = fileNamePart(file.view());
    // Cuts at the first dot, blank or quote: "libs/math.v2.flib" gives "math". A file name that
    // starts with a dot leaves nothing to use as a name and is refused.
    part = part.substr(0, part.find_first_of(" .'\"\r\n\t\b"));
    if (part.empty()) fail(14, 6);
    alias = kvuStdString(part);
  }
  DefinitionPtr<ExtLibraryDef> definition(new ExtLibraryDef(alias, std::move(library), positionOf(keyword)));
  if (help != nullptr) definition->setComment(*help);
  return definition;
}

std::shared_ptr<LocalNameDefinition> Parser::loadLibraryByName(kvuStdString file, LibraryKind kind) {
  file = file.replaceAll("\\", "/");
  const std::string& path = file.str();
  std::shared_ptr<LocalNameDefinition> library;
  switch (kind) {
    case LibraryKind::Extern:
      library = engine_->loadBinaryLibrary(path);
      break;
    case LibraryKind::Db:
      library = engine_->loadDbLibrary(path);
      break;
    case LibraryKind::Param:
      library = engine_->loadParametrizedLibrary(path);
      break;
    case LibraryKind::Plain: {
      const std::string_view part = fileNamePart(path);
      const std::size_t dot = part.rfind('.');
      // Only the file-name part is searched, so a dot in a directory name does not count. "m.flib"
      // is tried as a library file only; "m.x" as binary, then as a file; "m" as binary, then as
      // the file "m", then as "m.flib".
      const bool hasExtension = dot != std::string_view::npos;
      if (!hasExtension || part.substr(dot + 1) != "flib") library = engine_->loadBinaryLibrary(path);
      if (library == nullptr) library = engine_->loadLibraryFile(path);
      if (library == nullptr && !hasExtension) library = engine_->loadLibraryFile(path + ".flib");
      break;
    }
  }
  if (library == nullptr) fail(29, -1);
  return library;
}

// ---- making parsers ----

std::unique_ptr<Parser> newParserForFile(FenuParserEngineInterface& engine, const std::string& path,
                                         const FenuParserEngineInterface::Options& options) {
  auto parser = std::make_unique<Parser>(engine, options);
  // With an empty path the parser has no tokens, and parseProgram fails as for an empty file
  // unless a source is set first.
  if (!path.empty()) parser->readFile(path);
  return parser;
}

std::unique_ptr<Parser> newParserForText(FenuParserEngineInterface& engine, const kvuStdString& text,
                                         const FenuParserEngineInterface::Options& options) {
  auto parser = std::make_unique<Parser>(engine, options);
  if (!text.empty()) parser->setSource(text);
  return parser;
}

}  // namespace FENU_Parser
