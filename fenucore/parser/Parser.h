#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fenucore/memory/StackSpace.h"
#include "fenucore/parser/ExpressionNodes.h"
#include "fenucore/parser/Lexer.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/parser/ParserEngineInterface.h"
#include "fenucore/parser/TreeDeletion.h"
#include "fenucore/util/MessageReporter.h"

namespace FENU_Parser {

// How deeply brackets, parentheses, braces, argument lists, blocks, and
// if / switch / lambda / where forms may nest in one source (error 58).
// Operator chains, prefix chains and selector chains are read without
// recursion and do not count.
inline constexpr int kMaxParserNesting = 1000;

// Function cells take at most this many arguments: calls (38),
// partial applications (45) and parameter lists with captures (18) are
// refused beyond it.
inline constexpr std::size_t kMaxFunctionArity = 16;

// The parser of one source: a program (imports and a body) or a library
// file. It reads the whole text into tokens first, then builds the
// definition tree by recursive descent; operators are combined by explicit
// stacks. A parser is used once and by one thread at a time.
class Parser {
 public:
  struct NodeDeleter {
    void operator()(ExpressionImp* node) const noexcept { deleteExpression(node); }
  };
  struct DefinitionDeleter {
    void operator()(NameDefinition* definition) const noexcept { deleteTreeObject(definition); }
  };
  using NodePtr = std::unique_ptr<ExpressionImp, NodeDeleter>;
  template <class T>
  using DefinitionPtr = std::unique_ptr<T, DefinitionDeleter>;

  // Owned nodes in order (operand stacks, argument and element lists); what
  // is left when parsing fails is deleted with the list.
  class NodeList {
   public:
    NodeList() = default;
    NodeList(const NodeList&) = delete;
    NodeList& operator=(const NodeList&) = delete;
    ~NodeList();
    void push(NodePtr node);
    NodePtr pop();
    std::size_t size() const { return nodes_.size(); }
    bool empty() const { return nodes_.empty(); }
    // Gives the nodes up to the caller.
    std::vector<ExpressionImp*> release() { return std::exchange(nodes_, {}); }

   private:
    std::vector<ExpressionImp*> nodes_;
  };

  // The engine is not owned and must outlive the parser; the options say
  // whether queries are typed unless marked and whether documentation
  // comments are kept.
  Parser(FenuParserEngineInterface& engine, const FenuParserEngineInterface::Options& options);
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  ~Parser();

  // Reads the file at path as the source; a file that cannot be opened
  // gives an empty source (and the parse then fails with "Empty file!").
  void readFile(const std::string& path);
  // Tokenizes the text and reports every lexical error through the
  // "Parser" reporter.
  void setSource(const kvuStdString& text);
  // Deletes the generated definitions no enclosing definition has claimed.
  void clearGeneratedDefinitions();

  // Parse, then bind the names and run the recursive-name and tail-call
  // detectors; every error passes to the caller.
  DefinitionPtr<ProgramDefinition> parseProgramAndBind();
  DefinitionPtr<LibraryDefinition> parseLibraryAndBind();
  // Raise the lexer's first error instead of parsing a cut-off text.
  DefinitionPtr<ProgramDefinition> parseProgram();
  DefinitionPtr<LibraryDefinition> parseLibrary();

  const kvuStdString& sourceName() const { return sourceName_; }
  const Lexer& lexer() const { return lexer_; }
  kvu::MessageReporter& reporter() { return reporter_; }

 private:
  // What a library name refers to.
  enum class LibraryKind { Plain, Extern, Db, Param };

  // ---- tokens (Parser.cpp) ----
  bool atEnd() const { return cursor_ >= end_; }
  const Token& current() const { return atEnd() ? invalidToken() : *tokens()[cursor_]; }
  // The token right after the current one, newlines not skipped.
  const Token& following() const { return cursor_ + 1 < end_ ? *tokens()[cursor_ + 1] : invalidToken(); }
  const std::vector<Token*>& tokens() const { return lexer_.tokens(); }
  void advance();
  const Token& take();
  void skipNewLines();
  bool isKeyword(const char* keyword) const { return current().equals(keyword); }
  bool isSymbol(char c) const { return current().isSymbol(c); }
  bool isName() const { return current().kind == kTokenName; }
  // The token errors are raised at: the current one, the last one at the end.
  const Token& errorToken() const;
  SourcePosition positionOf(const Token& token) const { return SourcePosition{token.line, token.offset - token.lineStart}; }
  static const Token& invalidToken();
  // The documentation comment written before the token at index, also when
  // line breaks stand between them.
  const kvuStdString* docCommentBefore(std::size_t index) const;

  [[noreturn]] void fail(int code, int subCode) const { failAt(errorToken(), code, subCode); }
  [[noreturn]] void failAt(const Token& token, int code, int subCode) const;
  // "Function not supported, yet: expression embedded in SQL text!" at the
  // token.
  [[noreturn]] void failEmbeddedSql(const Token& token, int subCode) const;

  // Runs one nested construct: counts it against the nesting limit and
  // gives it a new stack block when the native stack runs low.
  template <class F>
  auto nested(F&& f) -> decltype(f()) {
    if (depth_ >= kMaxParserNesting) fail(58, -1);
    ++depth_;
    struct Leave {
      int& depth;
      ~Leave() { --depth; }
    } leave{depth_};
    return ogm::withStackSpace(f);
  }

  // ---- programs, libraries, imports (Parser.cpp) ----
  DefinitionPtr<ExtLibraryDef> parseImport();
  std::shared_ptr<LocalNameDefinition> loadLibraryByName(kvuStdString file, LibraryKind kind);
  void claimGeneratedDefinitions(std::size_t from, NameContext& context);
  // Takes a lambda's or a "where" expression's definition until its
  // enclosing definition claims it.
  void addGeneratedDefinition(DefinitionPtr<NameDefinition> definition);

  // ---- definitions and where blocks (ParserDefinitions.cpp) ----
  DefinitionPtr<NameDefinition> parseDefinition();
  DefinitionPtr<NameDefinition> parseDefinitionBody(const kvuStdString& name, bool function,
                                                    const std::vector<kvuStdString>& parameters,
                                                    const SourcePosition& position, bool lambda);
  // Starts on the opening token; returns the closing character.
  char parseParameterNames(std::vector<kvuStdString>& names, char closing, char alternative1, char alternative2);
  // The same, starting on the first name.
  char readParameterNames(std::vector<kvuStdString>& names, char closing, char alternative1, char alternative2);
  void parseFunctionBody(LocalNameDefinition& definition);
  void parseWhereBlock(LocalNameDefinition& definition, bool privateBlock);
  std::shared_ptr<LocalNameDefinition> parseLibraryReference(const kvuStdString& name);

  // ---- operator expressions (ParserExpressions.cpp) ----
  NodePtr parseExpression(int flags);
  const DataType* binaryOperatorType(char op) const;
  const DataType* prefixOperatorType(char op) const;
  const DataType* postfixOperatorType(char op) const;
  struct OperatorTypes {
    std::array<const DataType*, 128> found{};
  };
  const DataType* operatorType(OperatorTypes& known, const char* prefix, char op, int16_t arity) const;
  NodePtr makeBinaryOp(char op, NodePtr left, NodePtr right, const SourcePosition& position) const;
  NodePtr makePrefixOp(char op, NodePtr operand, const SourcePosition& position) const;
  NodePtr makePostfixOp(char op, NodePtr operand, const SourcePosition& position) const;

  // ---- operands and special forms (ParserOperands.cpp) ----
  NodePtr parseOperand();
  NodePtr parseParenthesized();
  NodePtr parseExpressionWithWhere();
  NodePtr parseApplication(NodePtr function, NodePtr first);
  NodePtr parseList();
  NodePtr parseArray();
  NodePtr parseTuple();
  NodePtr parseRecord();
  NodePtr parseIf();
  NodePtr parseSwitch();
  NodePtr parseLambda();
  NodePtr parseCommandLineArgument();
  NodePtr parseElementAccess(NodePtr operand);
  NodePtr parseTupleElement(NodePtr operand);
  NodePtr parseRecordSelector(NodePtr operand);
  NodePtr parseRecordUpdate(NodePtr operand);
  NodePtr parseTupleUpdate(NodePtr operand);
  // The type of if ('?') and switch ('@'); null for other characters or
  // when the catalogue has no if.
  const DataType* systemOperatorType(char op) const;

  // ---- SQL queries and transactions (ParserSql.cpp) ----
  void parseQueryBody(QueryDefinition& definition, bool typed);
  void captureQueryText(QueryDefinition& definition, bool typed);
  kvuStdString captureCommandText();
  void parseTransactionBody(TransactionDefinition& definition);
  NodePtr parseTransactionCommand();
  // Passes a "--" comment: the rest of its line.
  void skipSqlComment();

  FenuParserEngineInterface* engine_;
  kvuStdString sourceName_;
  kvu::MessageReporter reporter_;
  FenuParserEngineInterface::Options options_;
  Lexer lexer_;
  std::size_t cursor_ = 0;
  std::size_t end_ = 0;
  int depth_ = 0;
  // Made by lambdas and "where" expressions, owned until a definition
  // claims them.
  std::vector<NameDefinition*> generated_;
  // The catalogue's operator types by operator code, each looked up once
  // per source: there is an operator every few tokens. Only types found are
  // kept, so a missing operator is looked up again (and fails) where used.
  mutable OperatorTypes binaryTypes_;
  mutable OperatorTypes prefixTypes_;
  mutable OperatorTypes postfixTypes_;
  // The operand and operator stacks of parseExpression, shared by its nested
  // calls, each working above what its callers left: an expression then
  // costs no allocation of its own. What a failed parse leaves on them is
  // deleted with the parser.
  NodeList operandStack_;
  std::vector<const Token*> binaryStack_;
  std::vector<const Token*> prefixStack_;
};

// Appends an owned pointer, growing the vector first, so that a failed
// allocation leaves the pointer with its owner.
template <class T, class Owner>
void appendOwned(std::vector<T*>& to, Owner&& owner) {
  if (to.size() == to.capacity()) to.reserve(to.size() * 2 + 8);
  to.push_back(owner.release());
}

// A parser of the file at path (read at once when the path is not empty).
std::unique_ptr<Parser> newParserForFile(FenuParserEngineInterface& engine, const std::string& path,
                                         const FenuParserEngineInterface::Options& options);
// A parser of a program or library given as text.
std::unique_ptr<Parser> newParserForText(FenuParserEngineInterface& engine, const kvuStdString& text,
                                         const FenuParserEngineInterface::Options& options);

}  // namespace FENU_Parser
