// Operands and the special forms: literals, parentheses, collections,
// names, calls and partial applications, if, switch, lambdas, element
// access, tuple and record selection and update, command-line arguments.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fenucore/parser/NameContexts.h"
#include "fenucore/parser/Parser.h"
#include "fenucore/parser/SyntaxTreeTexts.h"
#include "fenucore/types/TypeTextParser.h"
#include "fenucore/util/StringOperations.h"

namespace FENU_Parser {

namespace {

using NodePtr = Parser::NodePtr;

using NodeList = Parser::NodeList;

// Ownership of the argument nodes passes from the list to the new FunctionExp. The raw pointer
// array itself is a local that dies on return, and its size gives the call its arity, so a call
// without arguments comes from an empty list.
NodePtr newCall(std::string_view name, NodeList& arguments, const SourcePosition& position) {
  std::vector<ExpressionImp*> raw = arguments.release();
  return NodePtr(new FunctionExp(static_cast<int>(raw.size()), name, raw.data(), position));
}

NodePtr newCall(std::string_view name, std::vector<NodePtr> arguments, const SourcePosition& position) {
  NodeList list;
  for (NodePtr& argument : arguments) list.push(std::move(argument));
  return newCall(name, list, position);
}

// The cast is unchecked: the caller must already know that the token is an integer (kind
// kTokenInt).
int64_t integerOf(const Token& token) { return static_cast<const TokenInteger&>(token).value; }

// A name token's bytes (kind kTokenName), a view of the source.
std::string_view nameOf(const Token& token) { return static_cast<const TokenName&>(token).name; }

// 24 bytes are enough for any value: the longest, -9223372036854775808, takes 20 characters and
// the terminating zero.
kvuStdString decimal(int64_t value) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
  return kvuStdString(digits);
}

}  // namespace

// Chooses the form from the current token alone. The openers "[" and "{" are consumed here, so the
// four collection parsers start behind them; the parsers of the other forms consume their own
// first token. A token that starts no operand raises 34, and fail does not return.
NodePtr Parser::parseOperand() {
  const Token& token = current();
  if (token.equals("if")) return nested([&] { return parseIf(); });
  if (token.equals("switch")) return nested([&] { return parseSwitch(); });
  // The test relies on the literal kinds standing together in the enumeration, from kTokenBool to
  // kTokenNil; a kind inserted between them would be taken for a literal.
  if (token.kind >= kTokenBool && token.kind <= kTokenNil) {
    advance();
    return NodePtr(token.makeConstantExp());
  }
  if (isSymbol('(')) return parseParenthesized();
  if (isSymbol('[')) {
    // The "#" behind the bracket decides: "[# 1, 2 #]" is an array, "[1, 2]" a list. It is not
    // consumed yet; parseArray skips it itself, and parseTuple does the same for "{#".
    return nested([&] {
      advance();
      return isSymbol('#') ? parseArray() : parseList();
    });
  }
  if (isSymbol('{')) {
    return nested([&] {
      advance();
      return isSymbol('#') ? parseTuple() : parseRecord();
    });
  }
  if (token.equals("lambda") || isSymbol('\\')) return nested([&] { return parseLambda(); });
  if (isName()) return parseApplication(nullptr, nullptr);
  if (token.isArgumentsOperator()) return parseCommandLineArgument();
  fail(34, 2);
}

// Parentheses leave no node of their own: the inner expression is returned as it is. The current
// token must be "(", because it is skipped without a test.
NodePtr Parser::parseParenthesized() {
  return nested([&] {
    advance();
    if (atEnd()) fail(36, -1);
    NodePtr expression = parseExpressionWithWhere();
    if (!isSymbol(')')) fail(21, 2);
    advance();
    return expression;
  });
}

// An expression followed by "where" is turned into a generated function without parameters: the
// expression becomes its body, the where block its local definitions, and the result is a call of
// that function. Without "where" the expression is returned unchanged.
NodePtr Parser::parseExpressionWithWhere() {
  const Token& first = current();
  const SourcePosition position = positionOf(first);
  NodePtr expression = parseExpression(0);
  if (!isKeyword("where")) return expression;

  // The cursor stands on the "where" token here, so the name is distinct for each "where" of one
  // token sequence: at token 17 it is "subdef_17".
  kvuStdString name = "subdef_";
  name += decimal(static_cast<int64_t>(cursor_));
  DefinitionPtr<FunctionDefinition> definition(new FunctionDefinition(name, {}, position));
  definition->setBody(expression.release());
  parseWhereBlock(*definition, false);
  addGeneratedDefinition(std::move(definition));
  NodeList noArguments;
  return newCall(name.view(), noArguments, position);
}

// Parses a name or a function expression with its optional argument list. With function given,
// that is what gets applied; with first given, as in x.f(1), first becomes the leading argument,
// giving f(x, 1). The outcome is a name reference, call, application, partial application or
// record selector, depending on what was written.
NodePtr Parser::parseApplication(NodePtr function, NodePtr first) {
  const Token& start = current();
  const SourcePosition position = positionOf(start);
  // Views of the source's names; a name made of an operator is built in
  // madeName. Only the node made at the end copies them.
  std::string_view name;
  std::string_view qualifier;
  std::string madeName;
  bool asWritten = true;  // no "::" and no operator name made of it
  if (function == nullptr) {
    if (isName()) {
      name = nameOf(take());
      // In "m::f" the name read first turns out to be the qualifier, and the name behind the
      // operator is the one referred to.
      if (current().isOperator('@')) {
        advance();
        if (!isName()) fail(37, 2);
        qualifier = name;
        name = nameOf(take());
        asWritten = false;
      }
      const Token& next = current();
      const bool operatorToken = next.kind >= kTokenArithmetic && next.kind <= kTokenAccess;
      // "operator" followed by an operator token names the function behind that operator. A token
      // that can be both binary and prefix is taken as binary, since that is tested first.
      if (name == "operator" && operatorToken) {
        const char code = static_cast<const TokenSymbol&>(take()).code;
        madeName = next.isBinaryOperator() ? "__operator_bin_" : "__operator_un_pre_";
        madeName += Lexer::operatorText(code).view();
        name = madeName;
        asWritten = false;
      } else if ((name == "__operator_bin_" && next.isBinaryOperator()) ||
                 (name == "__operator_un_pre_" && next.isPrefixOperator()) ||
                 (name == "__operator_un_post_" && next.isDollar())) {
        madeName = name;
        madeName += Lexer::operatorText(static_cast<const TokenSymbol&>(take()).code).view();
        // name is now a view of madeName, so madeName must stay unchanged until the node has been
        // made.
        name = madeName;
        asWritten = false;
      }
    } else if (isSymbol('(') && first != nullptr) {
      // A parenthesized function is accepted here just when first is given, as in x.(g)(1).
      // Setting function leads to the ApplicationExp below, which insists on an argument list.
      function = parseParenthesized();
    } else {
      fail(37, 1);
    }
  }

  bool hasArguments = false;
  NodeList places;
  std::size_t holes = 0;
  if (isSymbol('(')) {
    hasArguments = true;
    nested([&] {
      advance();
      // first takes place 0 but is not counted in written. So in x.f(1) no comma is expected
      // before the 1, although places already holds one entry.
      if (first != nullptr) places.push(std::move(first));
      const Token* beyondArity = nullptr;
      for (int written = 0; !atEnd() && !isSymbol(')'); ++written) {
        if (written > 0) {
          if (!isSymbol(',')) break;
          advance();
        }
        // Remembers where the first argument beyond the limit starts, but does not fail yet:
        // whether it is an error, and which one, depends on the number of holes in the whole list.
        if (places.size() == kMaxFunctionArity && beyondArity == nullptr) beyondArity = &current();
        if (current().equals("_")) {
          advance();
          // A hole must stand alone between separators; "_" followed by anything but "," or ")" is
          // refused.
          if (!isSymbol(')') && !isSymbol(',')) fail(21, 2);
          // A null entry marks the open place. It counts in places.size(), which the comparisons
          // with holes below depend on.
          places.push(nullptr);
          ++holes;
        } else {
          places.push(parseExpressionWithWhere());
        }
      }
      if (!isSymbol(')')) fail(21, 3);
      advance();
      // A list made of holes alone is let through whatever its length, since it stands for the
      // function itself. Otherwise the error is 38 for a plain call and 45 for a partial
      // application, reported at the first argument too many.
      if (beyondArity != nullptr && holes < places.size()) failAt(*beyondArity, holes == 0 ? 38 : 45, -1);
    });
    // f(_, _) is the same as f, so parsing goes on as if no list had been written. The test for
    // holes > 0 keeps f() out of this branch: it has no places either, but stays a call without
    // arguments. When first was given it fills a place, so this branch is not reached.
    if (holes > 0 && holes == places.size()) {
      // Only holes: the function itself.
      hasArguments = false;
      places.release();
    } else if (holes > 0) {
      // makePartialApplication works on a function expression, so a plain name is wrapped in a
      // reference first. For f(_, 2) the places handed over are null and 2.
      if (function == nullptr) function.reset(new NameRefExp(name, qualifier, position));
      std::vector<ExpressionImp*> raw = places.release();
      return NodePtr(makePartialApplication(function.release(), raw, position));
    }
  }

  // x.name without a list selects a field, while x.name(...) has passed this point with x as its
  // first argument. A qualified name or one made from an operator cannot be a field and goes on to
  // the dotted case below.
  if (!hasArguments && first != nullptr && !name.empty() && asWritten)
    return NodePtr(new RecordSelectorExp(first.release(), kvuStdString(name), position));

  if (function != nullptr) {
    if (!hasArguments) fail(53, 1);
    std::vector<ExpressionImp*> raw = places.release();
    return NodePtr(new ApplicationExp(static_cast<int>(raw.size()), function.release(), raw.data(), position));
  }
  if (!hasArguments) {
    if (first != nullptr) {
      // x.name without arguments where name is no field name: only a plain
      // reference may stand before it, which joins the name.
      auto* reference = dynamic_cast<NameRefExp*>(first.get());
      // first still holds its node here: it is moved away only when an argument list is read, and
      // a list that contains first never ends with hasArguments false.
      if (!qualifier.empty() || reference == nullptr) fail(51, 2);
      kvuStdString dotted = expressionSourceText(*reference);
      dotted += ".";
      dotted.append(name.data(), name.size());
      return NodePtr(new NameRefExp(dotted.view(), position));
    }
    return NodePtr(new NameRefExp(name, qualifier, position));
  }
  // newCall takes no qualifier, so it is added to the finished node; the cast holds because
  // newCall always makes a FunctionExp.
  NodePtr call = newCall(name, places, position);
  if (!qualifier.empty()) static_cast<FunctionExp&>(*call).setQualifier(qualifier);
  return call;
}

// Starts behind the "[". "[]" gives an empty list and a comma before the closing bracket is
// allowed, as in "[1, 2,]". A missing comma ends the loop, and the test for "]" then raises 35.
NodePtr Parser::parseList() {
  const SourcePosition position = positionOf(current());
  NodeList elements;
  while (!isSymbol(']')) {
    if (!elements.empty()) {
      if (!isSymbol(',')) break;
      advance();
      if (isSymbol(']')) break;
    }
    elements.push(parseExpression(0));
  }
  if (!isSymbol(']')) fail(35, 2);
  advance();
  auto* list = new ListExp(position);
  for (ExpressionImp* element : elements.release()) list->push(element);
  return NodePtr(list);
}

// Starts on the "#" of "[#". As in a list, no elements and a trailing comma are both accepted.
NodePtr Parser::parseArray() {
  const SourcePosition position = positionOf(current());
  advance();
  NodeList elements;
  while (!isSymbol('#')) {
    if (!elements.empty()) {
      if (!isSymbol(',')) break;
      advance();
      if (isSymbol('#')) break;
    }
    elements.push(parseExpression(0));
  }
  // The end mark is two tokens, "#" and "]". Both are checked before either is skipped, so the two
  // advances below need no test.
  if (!isSymbol('#') || !following().isSymbol(']')) fail(12, 4);
  advance();
  advance();
  auto* array = new ArrayExp(position);
  for (ExpressionImp* element : elements.release()) array->push(element);
  return NodePtr(array);
}

// Starts on the "#" of "{#". Unlike a list or an array, a tuple needs at least one element.
NodePtr Parser::parseTuple() {
  const SourcePosition position = positionOf(current());
  advance();
  NodeList elements;
  for (;;) {
    // "#" closes the tuple only after an element has been read. This test also allows a trailing
    // comma, as in "{#1, 2,#}", because it runs again after each comma.
    if (isSymbol('#') && !elements.empty()) break;
    elements.push(parseExpression(0));
    if (atEnd()) fail(12, 5);
    if (!isSymbol(',')) break;
    advance();
  }
  if (!isSymbol('#') || !following().isSymbol('}')) fail(12, 5);
  advance();
  advance();
  auto* tuple = new TupleExp(position);
  for (ExpressionImp* element : elements.release()) tuple->push(element);
  return NodePtr(tuple);
}

// The first field fixes the style for the whole record: ":" or "=" or nothing between name and
// value, and the first separator fixes "," or ";". Later fields must follow suit. A record without
// fields is refused with 14, because "}" is accepted only once a field exists.
NodePtr Parser::parseRecord() {
  const SourcePosition position = positionOf(current());
  NodePtr record(new RecordExp(position));
  auto& fields = static_cast<RecordExp&>(*record);
  char assignment = 0;  // ':' or '=' once the first field has fixed it
  char separator = 0;   // ',' or ';' once the first separator has fixed it
  for (bool firstField = true;; firstField = false) {
    if (atEnd()) fail(14, 2);
    if (isSymbol('}') && !fields.fields().empty()) break;
    if (!isName()) fail(14, 2);
    const kvuStdString fieldName = take().text();
    if (firstField) {
      if (isSymbol(':') || isSymbol('=')) {
        assignment = static_cast<const TokenSymbol&>(take()).code;
      }
    } else if (assignment != 0) {
      if (!isSymbol(assignment)) fail(55, 1);
      advance();
    }
    NodePtr value = parseExpression(0);
    // value keeps ownership until the record has accepted the field; releasing it earlier would
    // leak the node when addField refuses and fail leaves the method.
    if (!fields.addField(fieldName, value.get())) fail(50, 1);
    value.release();
    if (atEnd()) break;
    if (!isSymbol(',') && !isSymbol(';')) break;
    const char used = static_cast<const TokenSymbol&>(current()).code;
    if (separator == 0) separator = used;
    // A change of separator just ends the loop. In "{a=1, b=2; c=3}" parsing stops at the ";", and
    // the test for "}" below raises 12.
    if (used != separator) break;
    advance();
  }
  if (!isSymbol('}')) fail(12, 5);
  advance();
  return record;
}

// Both "then" and "else" are required. Condition, then and else parts become sub-expressions 0, 1
// and 2 of the '?' node, whose type comes from the library function behind the operator.
NodePtr Parser::parseIf() {
  const SourcePosition position = positionOf(current());
  advance();
  if (atEnd()) fail(39, -1);
  NodePtr condition = parseExpression(0);
  if (!isKeyword("then")) fail(40, -1);
  advance();
  if (atEnd()) fail(6, 7);
  NodePtr then = parseExpression(0);
  if (!isKeyword("else")) fail(41, -1);
  advance();
  if (atEnd()) fail(6, 8);
  NodePtr otherwise = parseExpression(2);
  const DataType* found = systemOperatorType('?');
  if (found == nullptr) fail(43, 2);
  DataType type(*found);
  // The three parts stay in their owning pointers until the node exists, so a missing operator
  // type above frees them.
  NodePtr node(new TernaryOpExp(3, '?', type, position));
  auto& ternary = static_cast<TernaryOpExp&>(*node);
  ternary.setSubExpression(0, condition.release());
  ternary.setSubExpression(1, then.release());
  ternary.setSubExpression(2, otherwise.release());
  return node;
}

// Builds two parallel lists: group i holds the case values that select result i, and the default's
// result comes last, so there is one more result than groups. "switch x { case 1: case 2: 10; case
// 3: 20; default: 30 }" gives the groups [[1, 2], [3]] and the results [10, 20, 30].
NodePtr Parser::parseSwitch() {
  const SourcePosition position = positionOf(current());
  advance();
  if (atEnd()) fail(39, 2);
  NodePtr selector = parseExpression(0);
  if (!isSymbol('{')) fail(26, 2);
  advance();

  NodePtr groups(new ListExp(position));
  NodePtr results(new ListExp(position));
  bool haveDefault = false;
  while (!atEnd()) {
    if (isKeyword("case")) {
      advance();
      NodePtr group(new ListExp(positionOf(current())));
      for (;;) {
        if (atEnd()) fail(6, 9);
        static_cast<ListExp&>(*group).push(parseExpression(1).release());
        if (atEnd()) fail(6, 10);
        if (isSymbol(':')) {
          advance();
          // Another "case" right behind the colon adds a value to the same group; anything else is
          // the start of the group's result.
          if (!isKeyword("case")) break;
          // Labels may also follow one another without a colon, as in "case 1, 2: 10", which makes
          // one group of two values.
          advance();
        } else if (isKeyword("case") || isSymbol(',')) {
          advance();
        } else {
          break;
        }
      }
      static_cast<ListExp&>(*groups).push(group.release());
      static_cast<ListExp&>(*results).push(parseExpression(0).release());
      // The ";" is required after each case result, but optional after the default.
      if (!isSymbol(';')) fail(7, 4);
      advance();
      if (atEnd() || isSymbol('}')) break;
    } else if (isKeyword("default")) {
      advance();
      if (isSymbol(':')) advance();
      if (atEnd()) fail(6, 11);
      static_cast<ListExp&>(*results).push(parseExpression(0).release());
      haveDefault = true;
      if (isSymbol(';')) advance();
      // The default ends the loop, so it must come last: a "case" behind it meets the test for "}"
      // below and raises 12.
      break;
    } else {
      fail(47, -1);
    }
  }
  // At least one case is required even when there is a default; a switch with a default alone
  // raises 46.
  if (static_cast<ListExp&>(*groups).elements().empty()) fail(46, -1);
  if (!haveDefault) fail(56, -1);
  if (!isSymbol('}')) fail(12, 5);
  advance();

  // Needs no null test, unlike the lookup in parseIf: for '@' the method returns the address of a
  // static object.
  DataType type(*systemOperatorType('@'));
  NodePtr node(new SwitchExp(3, '@', type, position));
  auto& switchNode = static_cast<SwitchExp&>(*node);
  switchNode.setSubExpression(0, selector.release());
  switchNode.setSubExpression(1, groups.release());
  switchNode.setSubExpression(2, results.release());
  return node;
}

// Gives the type of the function behind '?' or '@', or null for another code. The '?' type is
// looked up in the engine at each call and may be missing; the '@' type is shared by all parsers,
// so callers copy it rather than change it.
const DataType* Parser::systemOperatorType(char op) const {
  if (op == '?') return engine_->findLibraryFunction("__sopSystemIF", 3);
  if (op == '@') {
    // Built once per process; a text that cannot be read leaves Undefined.
    static const DataType* const switchType =
        new DataType(FENU_DataTypes::ParseDataType("( Value['1] * List[List[Value['1]]] * List['2] -> '2 )"));
    return switchType;
  }
  return nullptr;
}

// Lifts the lambda out into a generated named definition and returns a reference to it. Captured
// names become extra parameters behind the ordinary ones and are bound at once by a partial
// application.
NodePtr Parser::parseLambda() {
  const Token& start = current();
  const SourcePosition position = positionOf(start);
  kvuStdString name = "__lambda_";
  char hex[24];
  // The name comes from the index of the lambda's first token, in hexadecimal: at token 26 it is
  // "__lambda_1a".
  std::snprintf(hex, sizeof hex, "%zx", cursor_);
  name += hex;

  std::vector<kvuStdString> parameters;
  const char closing = parseParameterNames(parameters, ':', '#', '[');
  // Must be taken before the captured names are appended to the same vector: it marks where they
  // begin.
  const std::size_t ordinary = parameters.size();
  if (closing == '#') {
    readParameterNames(parameters, ':', 0, 0);
  } else if (closing == '[') {
    readParameterNames(parameters, ']', 0, 0);
    // In the bracket form the name list ends at "]", so the ":" before the body still has to be
    // checked and skipped here.
    if (!isSymbol(':')) fail(34, 1);
    advance();
    if (atEnd()) fail(34, 1);
  }

  DefinitionPtr<NameDefinition> definition = parseDefinitionBody(name, true, parameters, position, true);
  addGeneratedDefinition(std::move(definition));

  NodePtr reference(new NameRefExp(name.view(), position));
  if (parameters.size() == ordinary) return reference;
  // Ordinary parameters stay open as null places, and each captured name is passed as a reference
  // of the same name. For "\x # y: x + y" the parameters are x and y, ordinary is 1, and the
  // places are null and y.
  std::vector<ExpressionImp*> places(ordinary, nullptr);
  NodeList captured;
  for (std::size_t i = ordinary; i < parameters.size(); ++i)
    captured.push(NodePtr(new NameRefExp(parameters[i].view(), position)));
  for (ExpressionImp* place : captured.release()) places.push_back(place);
  return NodePtr(makePartialApplication(reference.release(), places, position));
}

// Code 'd' is "$#" and gives the number of arguments; the other operator gives the arguments
// themselves.
NodePtr Parser::parseCommandLineArgument() {
  const Token& token = take();
  const SourcePosition position = positionOf(token);
  NodeList noArguments;
  return newCall(static_cast<const TokenSymbol&>(token).code == 'd' ? "cmdLineArgsCount" : "cmdLineArgs",
                 noArguments, position);
}

// Turns the bracket forms into calls with the operand as first argument: a[:3] is
// __slice_prefix__(a, 3), a[2:] is __slice_suffix__(a, 2), a[2:3] is __slice_segment__(a, 2, 3)
// and a[2] is __get_element__(a, 2).
NodePtr Parser::parseElementAccess(NodePtr operand) {
  return nested([&] {
    const SourcePosition position = positionOf(current());
    advance();
    NodePtr result;
    if (isSymbol(':')) {
      advance();
      NodePtr last = parseExpression(0);
      std::vector<NodePtr> arguments;
      arguments.push_back(std::move(operand));
      arguments.push_back(std::move(last));
      result = newCall("__slice_prefix__", std::move(arguments), position);
    } else {
      NodePtr index = parseExpression(1);
      std::vector<NodePtr> arguments;
      arguments.push_back(std::move(operand));
      arguments.push_back(std::move(index));
      if (isSymbol(':')) {
        advance();
        if (isSymbol(']')) {
          result = newCall("__slice_suffix__", std::move(arguments), position);
        } else {
          arguments.push_back(parseExpression(0));
          result = newCall("__slice_segment__", std::move(arguments), position);
        }
      } else {
        result = newCall("__get_element__", std::move(arguments), position);
      }
    }
    if (!isSymbol(']')) fail(35, 1);
    advance();
    return result;
  });
}

// The element number becomes part of the function's name instead of an argument: element 2 of t is
// __get_tuple_element_2__(t). The current token must be the integer.
NodePtr Parser::parseTupleElement(NodePtr operand) {
  const Token& number = take();
  kvuStdString name = "__get_tuple_element_";
  name += decimal(integerOf(number));
  name += "__";
  std::vector<NodePtr> arguments;
  arguments.push_back(std::move(operand));
  return newCall(name.view(), std::move(arguments), positionOf(number));
}

NodePtr Parser::parseRecordSelector(NodePtr operand) {
  const Token& field = take();
  return NodePtr(new RecordSelectorExp(operand.release(), field.text(), positionOf(field)));
}

// Reads a path of field names joined by "^" and then the new value in parentheses: in r.a^b(5) the
// path is a, b and the value 5.
NodePtr Parser::parseRecordUpdate(NodePtr operand) {
  const SourcePosition position = positionOf(current());
  std::vector<kvuStdString> path;
  for (;;) {
    path.push_back(take().text());
    if (atEnd()) fail(51, 1);
    // The "(" is left in place, since parseParenthesized skips it itself.
    if (isSymbol('(')) break;
    if (!current().isOperator('^')) fail(52, 1);
    advance();
    if (!isName()) fail(14, 3);
  }
  NodePtr value = parseParenthesized();
  return NodePtr(new RecordUpdateSelectorExp(operand.release(), path, value.release(), position));
}

// The counterpart of parseRecordUpdate for tuples, with element numbers counted from 1 as the
// path, as in t.2^1(5).
NodePtr Parser::parseTupleUpdate(NodePtr operand) {
  const SourcePosition position = positionOf(current());
  std::vector<int32_t> path;
  for (;;) {
    const int64_t number = integerOf(current());
    // The upper limit keeps the cast to int32_t below from changing the number.
    if (number < 1 || number > INT32_MAX) fail(51, 1);
    advance();
    path.push_back(static_cast<int32_t>(number));
    if (atEnd()) fail(51, 1);
    if (isSymbol('(')) break;
    if (!current().isOperator('^')) fail(52, 1);
    advance();
    // The next round reads this token with integerOf, whose cast is valid for an integer alone;
    // the first number is the caller's to check.
    if (current().kind != kTokenInt) fail(14, 3);
  }
  NodePtr value = parseParenthesized();
  return NodePtr(new TupleUpdateSelectorExp(operand.release(), path, value.release(), position));
}

}  // namespace FENU_Parser
