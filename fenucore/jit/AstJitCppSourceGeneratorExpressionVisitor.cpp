/*
 * Translates a checked function definition into the text of one C++ function, walking its
 * expression tree. Each visit leaves its translation in text_, which the parent copies before
 * visiting the next child; a construct without a C++ form is recorded as a problem instead, and
 * the walk goes on. Functions that call one another must all be given a name through
 * chooseFunction before any body is translated, because a call to a function without one is
 * reported. The chosen names are shared with the helper visitors that translate call arguments.
 */
#include "fenucore/jit/AstJitCppSourceGeneratorExpressionVisitor.h"

#include <string_view>

#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/evaluator/ServiceLibraries.h"
#include "fenucore/jit/AegCppNames.h"
#include "fenucore/jit/CppConstants.h"
#include "fenucore/memory/StackSpace.h"
#include "fenucore/parser/ExpressionNodes.h"
#include "fenucore/parser/Lexer.h"
#include "fenucore/parser/NameContexts.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/types/DataType.h"
#include "fenucore/util/StringOperations.h"

namespace FENU_Parser {

using kvu::kvuStdString;

// Only the four value types; array types and built-in functions are in the separate table of
// aegCppNames().
const std::map<kvuStdString, kvuStdString>& astCppNames() {
  static const std::map<kvuStdString, kvuStdString> table = {
      {"Int", "fInteger"}, {"Bool", "fBool"}, {"Float", "fFloat"}, {"String", "fString"}};
  return table;
}

kvuStdString astCppName(const kvuStdString& name) {
  const auto row = astCppNames().find(name);
  return row != astCppNames().end() ? row->second : name;
}

namespace {

// A type text's C++ name: the value types, then the array types of the
// graph generator's table (so array parameters compile too).
kvuStdString cppTypeName(const kvuStdString& typeText) {
  // "Int" is found here, "Array[Int]" falls through to "const fArrayInt*", and a type text in
  // neither table is returned unchanged.
  const auto row = astCppNames().find(typeText);
  return row != astCppNames().end() ? row->second : FENU_Jit::aegCppName(typeText);
}

// The operator texts with the same meaning in C++ on the runtime's types.
bool isCppBinaryOperator(std::string_view op) {
  for (std::string_view known : {"%", "&", "*", "+", "-", "/", "<", ">", "|", "!=", "&&", "<<", "<=", "==", ">=",
                                 ">>", "||"})
    if (op == known) return true;
  // An operator outside the list, such as "**", makes visitBinaryOpExp report a problem instead of
  // emitting text that C++ would read differently.
  return false;
}
bool isCppPrefixOperator(std::string_view op) { return op == "!" || op == "-" || op == "~"; }

kvuStdString operatorTextOf(const OperatorExp& e) {
  // An operator without a text becomes "Null", which no operator test here accepts, so it ends as
  // an "Unknown operator Null" problem with a readable message.
  const kvuStdString& text = Lexer::operatorText(e.op());
  return text.empty() ? kvuStdString("Null") : text;
}

}  // namespace

// Starts with an empty set of chosen names; the other constructor joins an existing set, so that a
// helper visitor resolves calls in the same way.
AstJitCppSourceGeneratorExpressionVisitor::AstJitCppSourceGeneratorExpressionVisitor()
    : names_(std::make_shared<ChosenNames>()) {}

AstJitCppSourceGeneratorExpressionVisitor::AstJitCppSourceGeneratorExpressionVisitor(std::shared_ptr<ChosenNames> names)
    : names_(std::move(names)) {}

// Gives the definition a C++ name that is unique within the shared set, and the same one on every
// later call. The key is the definition's address, so definitions must stay alive while the names
// are in use.
const kvuStdString& AstJitCppSourceGeneratorExpressionVisitor::chooseFunction(const NameDefinition& definition) {
  const auto known = names_->byDefinition.find(&definition);
  if (known != names_->byDefinition.end()) return known->second;
  const kvuStdString base = kvuStdString("_fenufn_") + definition.name();
  kvuStdString name = base;
  // Two functions named f become "_fenufn_f" and "_fenufn_f_2". If a function really named f_2 was
  // chosen in between, that text is taken and the second f gets "_fenufn_f_3".
  for (int n = 2; names_->used.count(name) != 0; ++n) name = base + "_" + kvu::int64ToString(n);
  names_->used.insert(name);
  return names_->byDefinition.emplace(&definition, name).first->second;
}

const kvuStdString* AstJitCppSourceGeneratorExpressionVisitor::chosenName(const NameDefinition* definition) const {
  const auto found = names_->byDefinition.find(definition);
  return found != names_->byDefinition.end() ? &found->second : nullptr;
}

kvuStdString AstJitCppSourceGeneratorExpressionVisitor::functionName(const kvuStdString& name,
                                                                      const NameDefinition* definition) const {
  // A chosen name wins. Without one, the four-row table applies, which leaves any name that is not
  // a value type as it is.
  const kvuStdString* chosen = chosenName(definition);
  return chosen != nullptr ? *chosen : astCppName(name);
}

void AstJitCppSourceGeneratorExpressionVisitor::visit(ExpressionImp& e) {
  // Recursion into child expressions passes through here, so each level of a deeply nested
  // expression asks for stack space before it descends.
  ogm::withStackSpace([&] { e.accept(*this); });
}

kvuStdString AstJitCppSourceGeneratorExpressionVisitor::bodyText(const NameDefinition& definition) {
  ExpressionImp* body = definition.body();
  if (body == nullptr) return "*** UNDEFINED ***";
  visit(*body);
  return text_;
}

kvuStdString AstJitCppSourceGeneratorExpressionVisitor::argumentsText(const CompositeExp& call) {
  // A separate visitor collects the arguments' texts and problems without touching this one's
  // text_. For f(a, b + 1) with parameters a and b the result is "a,(b)+(fInteger(1))".
  AstJitCppSourceGeneratorExpressionVisitor arguments(names_);
  kvuStdString joined;
  bool first = true;
  for (ExpressionImp* argument : call.entries()) {
    if (!first) joined += ",";
    first = false;
    if (argument != nullptr) arguments.visit(*argument);
    joined += arguments.text_;
  }
  // An untranslated argument makes the call untranslated: its text would
  // be the argument's before it.
  for (const kvuStdString& problem : arguments.problems_) addProblem(problem);
  return joined;
}

kvuStdString AstJitCppSourceGeneratorExpressionVisitor::operandText(OperatorExp& e, int i) {
  ExpressionImp* operand = std::size_t(i) < e.entries().size() ? e.entries()[std::size_t(i)] : nullptr;
  if (operand != nullptr) visit(*operand);
  // Returned as a copy, because visiting the next operand overwrites text_.
  return text_;
}

void AstJitCppSourceGeneratorExpressionVisitor::visitExpressionImp(ExpressionImp&) {
  text_ = "[ERROR! No visitor defined!]";
}

void AstJitCppSourceGeneratorExpressionVisitor::visitBoolConstExp(BoolConstExp& e) {
  // Constants are wrapped in the runtime's types. Bare literals would let C++ combine two
  // constants by its own built-in rules rather than by the runtime's operators.
  text_ = e.value() ? "fBool(true)" : "fBool(false)";
}

void AstJitCppSourceGeneratorExpressionVisitor::visitIntConstExp(IntConstExp& e) {
  text_ = kvuStdString("fInteger(") + kvu::int64ToString(e.value()) + ")";
}

void AstJitCppSourceGeneratorExpressionVisitor::visitFloatConstExp(FloatConstExp& e) {
  text_ = kvuStdString("fFloat(") + FENU_Jit::cppFloatText(e.value()) + ")";
}

void AstJitCppSourceGeneratorExpressionVisitor::visitStringConstExp(StringConstExp& e) {
  text_ = kvuStdString("fString{\"") + e.value().encodeLiteral() + "\"}";
}

// Nodes like this one only record a problem; the walk continues, so one pass can gather several
// problems of a function.
void AstJitCppSourceGeneratorExpressionVisitor::visitNilConstExp(NilConstExp&) { addProblem("[]"); }
void AstJitCppSourceGeneratorExpressionVisitor::visitArgumentExp(ArgumentExp&) { addProblem("Argument"); }

void AstJitCppSourceGeneratorExpressionVisitor::visitNameRefExp(NameRefExp& e) {
  const NameDefinition* definition = e.definition();
  if (definition != nullptr && definition->isNamedExpression()) {
    // A named expression is expanded in place at each reference, since it has no C++ variable of
    // its own. With x = a + b, x * 2 becomes "(((a)+(b)))*(fInteger(2))". A problem inside its
    // body therefore counts against the function being translated.
    const kvuStdString body = bodyText(*definition);
    text_ = kvuStdString("(") + body + ")";
  } else if (definition != nullptr && definition->isParameter()) {
    // Must match the name that visitFunctionDefinition writes into the parameter list.
    text_ = e.name();
  } else if (!e.qualifier().empty()) {
    text_ = e.qualifier() + "::" + astCppName(e.name());
  } else {
    text_ = functionName(e.name(), definition);
  }
}

void AstJitCppSourceGeneratorExpressionVisitor::visitSqlCommandDBExp(SqlCommandDBExp&) { addProblem("SQL command"); }
void AstJitCppSourceGeneratorExpressionVisitor::visitRecordExp(RecordExp&) { addProblem("Record literal"); }
void AstJitCppSourceGeneratorExpressionVisitor::visitListExp(ListExp&) { addProblem("List literal"); }
void AstJitCppSourceGeneratorExpressionVisitor::visitArrayExp(ArrayExp&) { addProblem("Array literal"); }
void AstJitCppSourceGeneratorExpressionVisitor::visitTupleExp(TupleExp&) { addProblem("Tuple literal"); }

void AstJitCppSourceGeneratorExpressionVisitor::visitFunctionExp(FunctionExp& e) {
  const NameDefinition* definition = e.definition();
  // The module's own random source and clock are not the request's.
  if (definition != nullptr && definition->isSystemFunction()) {
    // Without a current catalog this test is skipped and the built-in is judged by its name alone
    // below.
    const FENU_Evaluator::UnifiedLibrary* catalog = FENU_Evaluator::currentFunctionCatalog();
    if (catalog != nullptr && catalog->isRequestDependent(e.name().view())) addProblem("Undeterministic built-in!");
  }
  // Only chosen functions and the built-ins of the runtime exist in the
  // module: any other call would fail its build or its link.
  bool known = chosenName(definition) != nullptr;
  // Only the flag is wanted here. The system function condition keeps a user function that shares
  // a built-in's name from passing as known.
  if (!known && definition != nullptr && definition->isSystemFunction()) FENU_Jit::aegCppName(e.name(), known);
  if (!known) addProblem(kvuStdString("No native function for ") + e.name() + "!");
  kvuStdString name = functionName(e.name(), definition);
  if (!e.qualifier().empty()) name = e.qualifier() + "::" + name;
  // The arguments are translated even after a problem with the call itself, so their problems are
  // reported too. A call f(1, x) of a chosen function gives "_fenufn_f(fInteger(1),x)".
  const kvuStdString arguments = argumentsText(e);
  text_ = name + "(" + arguments + ")";
}

void AstJitCppSourceGeneratorExpressionVisitor::visitApplicationExp(ApplicationExp&) {
  addProblem("Function application");
}
void AstJitCppSourceGeneratorExpressionVisitor::visitPartialApplicationExp(PartialApplicationExp&) {
  addProblem("Partial application");
}

// if-then-else; every other operator node (a switch among them) has no
// C++ form.
void AstJitCppSourceGeneratorExpressionVisitor::visitOperatorExp(OperatorExp& e) {
  const kvuStdString op = operatorTextOf(e);
  if (op != "?") {
    addProblem(kvuStdString("Unknown operator ") + op);
    return;
  }
  const kvuStdString condition = operandText(e, 0);
  const kvuStdString then = operandText(e, 1);
  const kvuStdString otherwise = operandText(e, 2);
  // For "if a > 0 then a else -a" this gives "((a)>(fInteger(0))) ? (a) : (-(a))". The whole needs
  // no outer parentheses: operators and named expressions add their own around it, and elsewhere
  // it stands between commas or after return.
  text_ = kvuStdString("(") + condition + ") ? (" + then + ") : (" + otherwise + ")";
}

void AstJitCppSourceGeneratorExpressionVisitor::visitUnaryOpExp(UnaryOpExp& e) {
  const kvuStdString op = operatorTextOf(e);
  if (!isCppPrefixOperator(op.view())) {
    addProblem(kvuStdString("Unknown operator ") + op);
    return;
  }
  const kvuStdString operand = operandText(e, 0);
  // The parentheses also keep nested operators apart: a double minus becomes "-(-(x))", not the
  // C++ decrement "--".
  text_ = op + "(" + operand + ")";
}

// No postfix operator of the language has a C++ meaning ((x)$ would be no
// C++ at all).
void AstJitCppSourceGeneratorExpressionVisitor::visitPostfixUnaryOpExp(PostfixUnaryOpExp& e) {
  addProblem(kvuStdString("Unknown operator ") + operatorTextOf(e));
}

void AstJitCppSourceGeneratorExpressionVisitor::visitBinaryOpExp(BinaryOpExp& e) {
  const kvuStdString op = operatorTextOf(e);
  if (!isCppBinaryOperator(op.view())) {
    addProblem(kvuStdString("Unknown operator ") + op);
    return;
  }
  const kvuStdString left = operandText(e, 0);
  const kvuStdString right = operandText(e, 1);
  // Both operands are parenthesized, so the tree's grouping holds whatever precedence C++ gives
  // the operators: (a + b) * c becomes "((a)+(b))*(c)".
  text_ = kvuStdString("(") + left + ")" + op + "(" + right + ")";
}

void AstJitCppSourceGeneratorExpressionVisitor::visitRecordSelectorExp(RecordSelectorExp&) {
  addProblem("Record selector");
}
// Updates and selections of records and tuples stay untranslated, like the literals that create
// them.
void AstJitCppSourceGeneratorExpressionVisitor::visitRecordUpdateSelectorExp(RecordUpdateSelectorExp&) {
  addProblem("Record update selector");
}
void AstJitCppSourceGeneratorExpressionVisitor::visitTupleUpdateSelectorExp(TupleUpdateSelectorExp&) {
  addProblem("Tuple update selector");
}
void AstJitCppSourceGeneratorExpressionVisitor::visitSqlQueryDBExp(SqlQueryDBExp&) { addProblem("DbExp"); }

void AstJitCppSourceGeneratorExpressionVisitor::visitNameDefinition(NameDefinition&) { addProblem("Definition"); }
void AstJitCppSourceGeneratorExpressionVisitor::visitTypedNameDefinition(TypedNameDefinition&) {
  addProblem("Typed definition");
}
void AstJitCppSourceGeneratorExpressionVisitor::visitProgramDefinition(ProgramDefinition&) {
  addProblem("Program definition");
}

// "// Type: " and the type, the header, and the body's one return.
void AstJitCppSourceGeneratorExpressionVisitor::visitFunctionDefinition(FunctionDefinition& d) {
  FENU_DataTypes::DataType& type = d.dataType();
  kvuStdString header = kvuStdString("// Type: ") + type->GetText() + "\n";
  // Argument type 0 is the result type; the parameters' types start at 1. The name comes from the
  // chosen set, so the header agrees with the calls other functions make to this one.
  header += cppTypeName(type->GetArgumentType(0)->GetText()) + " " + functionName(d.name(), &d) + "(";
  // The context's map is keyed by name, but the header needs the parameters by position, so they
  // are keyed again by their index, which counts from 1.
  std::map<int16_t, kvuStdString> parameterNames;
  if (const NameContext* context = d.localContext())
    if (const ParameterMap* parameters = context->parameters())
      for (const auto& [name, parameter] : *parameters) parameterNames[parameter->index()] = name;
  const int n = type->GetArgumentCount();
  for (int i = 1; i <= n; ++i) {
    header += i == 1 ? " " : ", ";
    // An index without an entry yields an empty text from operator[], which leaves that C++
    // parameter unnamed.
    header += cppTypeName(type->GetArgumentType(unsigned(i))->GetText()) + " " + parameterNames[int16_t(i)];
  }
  // With parameters Int a and Float b and result Int the header line is "fInteger _fenufn_f(
  // fInteger a, fFloat b )"; without parameters it is "fInteger _fenufn_f()".
  if (n > 0) header += " ";
  header += ")\n{ \n    return ";
  // A body is a single expression, so one return statement holds all of it. The header is kept in
  // a local, since this walk replaces text_.
  const kvuStdString body = bodyText(d);
  text_ = header + body + ";\n}";
}

}  // namespace FENU_Parser
