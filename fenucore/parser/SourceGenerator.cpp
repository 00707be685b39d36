/*
 * Renders expressions and definitions as program text by walking the tree and appending to one
 * buffer, output_. Each visit method opens a Visit, writes its own symbols and passes its children
 * to write, which dispatches back into the visit methods. depth_ is the remaining nesting budget:
 * a level is taken before children are written and given back afterwards. Definitions go through
 * writeBody, which adds the local definitions as a where block.
 */
#include "fenucore/parser/SourceGenerator.h"

#include "fenucore/memory/StackSpace.h"
#include "fenucore/parser/Lexer.h"
#include "fenucore/parser/NameContexts.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/parser/PrinterTexts.h"
#include "fenucore/util/StringOperations.h"

namespace FENU_Parser {

// Marks one visit; the outermost one starts a new text.
class SourceGeneratorExpressionVisitor::Visit {
 public:
  // Nested visits find a count above 0 and append, so a child does not erase what its parent has
  // already written.
  explicit Visit(SourceGeneratorExpressionVisitor& generator) : generator_(generator) {
    if (generator_.nesting_++ == 0) generator_.output_ = kvuStdString();
  }
  // Runs on every way out, including the early returns after enterGuard. A count left too high
  // would make the next outermost visit append to the old text.
  ~Visit() { --generator_.nesting_; }
  // A copy would lower the count twice for one visit.
  Visit(const Visit&) = delete;
  Visit& operator=(const Visit&) = delete;

 private:
  SourceGeneratorExpressionVisitor& generator_;
};

void SourceGeneratorExpressionVisitor::write(ExpressionImp* child) {
  if (child != nullptr) ogm::withStackSpace([&] { child->accept(*this); });
}

void SourceGeneratorExpressionVisitor::write(NameDefinition& child) {
  ogm::withStackSpace([&] { child.accept(*this); });
}

void SourceGeneratorExpressionVisitor::writeJoined(ExpressionImp* const* elements, int count) {
  // The budget is tested before the count, so even an empty argument list reads f(...) at budget
  // 0. An unlimited budget starts at -1 and only moves further down and back, so it does not meet
  // 0.
  if (depth_ == 0) {
    output_ += "...";
    return;
  }
  --depth_;
  for (int i = 0; i < count; ++i) {
    if (i > 0) output_ += ",";
    write(elements[i]);
  }
  ++depth_;
}

void SourceGeneratorExpressionVisitor::writeJoined(std::span<ExpressionImp* const> elements) {
  writeJoined(elements.data(), static_cast<int>(elements.size()));
}

// A true result must be paired with leaveGuard; after false no level was taken, so the caller
// returns without it. With budget 2, ((a + b) + c) + d spends its levels on the two outer
// operators, and the innermost one meets 0: "... + c + d".
bool SourceGeneratorExpressionVisitor::enterGuard() {
  if (depth_ == 0) {
    output_ += "...";
    return false;
  }
  --depth_;
  return true;
}

// ---- expressions ----

void SourceGeneratorExpressionVisitor::visitExpressionImp(ExpressionImp&) {
  Visit visit(*this);
  output_ += "[ERROR! No visitor defined!]";
}

void SourceGeneratorExpressionVisitor::visitBoolConstExp(BoolConstExp& e) {
  Visit visit(*this);
  output_ += e.value() ? "true" : "false";
}

void SourceGeneratorExpressionVisitor::visitIntConstExp(IntConstExp& e) {
  Visit visit(*this);
  output_ += kvu::int64ToString(e.value());
}

void SourceGeneratorExpressionVisitor::visitFloatConstExp(FloatConstExp& e) {
  Visit visit(*this);
  output_ += floatText(e.value());
}

void SourceGeneratorExpressionVisitor::visitStringConstExp(StringConstExp& e) {
  Visit visit(*this);
  output_ += stringLiteralText(e.value());
}

void SourceGeneratorExpressionVisitor::visitNilConstExp(NilConstExp&) {
  Visit visit(*this);
  output_ += "nil";
}

void SourceGeneratorExpressionVisitor::visitArgumentExp(ArgumentExp& e) {
  Visit visit(*this);
  output_ += "_a";
  output_ += kvu::shortToString(e.index());
}

void SourceGeneratorExpressionVisitor::visitNameRefExp(NameRefExp& e) {
  Visit visit(*this);
  if (!e.qualifier().empty()) {
    output_ += e.qualifier();
    output_ += "::";
  }
  output_ += e.name();
}

void SourceGeneratorExpressionVisitor::visitSqlCommandDBExp(SqlCommandDBExp& e) {
  Visit visit(*this);
  if (!enterGuard()) return;
  output_ += "sql_command {";
  output_ += e.commandText();
  output_ += "}";
  leaveGuard();
}

void SourceGeneratorExpressionVisitor::visitRecordExp(RecordExp& e) {
  Visit visit(*this);
  output_ += "{";
  // Records handle the budget themselves because writeJoined cannot write field names. The braces
  // stay outside the test, so a cut record reads {...}.
  if (depth_ == 0) {
    output_ += "...";
  } else {
    --depth_;
    bool first = true;
    for (const auto& [name, value] : e.fields()) {
      if (!first) output_ += ",";
      first = false;
      output_ += name;
      output_ += ":";
      write(value);
    }
    ++depth_;
  }
  output_ += "}";
}

void SourceGeneratorExpressionVisitor::visitListExp(ListExp& e) {
  Visit visit(*this);
  output_ += "[";
  writeJoined(e.elements());
  output_ += "]";
}

void SourceGeneratorExpressionVisitor::visitArrayExp(ArrayExp& e) {
  Visit visit(*this);
  output_ += "[#";
  writeJoined(e.elements());
  output_ += "#]";
}

void SourceGeneratorExpressionVisitor::visitTupleExp(TupleExp& e) {
  Visit visit(*this);
  output_ += "{#";
  writeJoined(e.elements());
  output_ += "#}";
}

void SourceGeneratorExpressionVisitor::visitFunctionExp(FunctionExp& e) {
  Visit visit(*this);
  const std::span<ExpressionImp* const> arguments = e.entries();
  // Element access is written as (a)[i], without a qualifier; with any other number of arguments
  // the name is written as an ordinary call. At budget 0 the whole access becomes "...", whereas a
  // call keeps its name, as in f(...).
  if (e.name() == "__get_element__" && arguments.size() == 2) {
    if (!enterGuard()) return;
    output_ += "(";
    write(arguments[0]);
    output_ += ")[";
    write(arguments[1]);
    output_ += "]";
    leaveGuard();
    return;
  }
  if (!e.qualifier().empty()) {
    output_ += e.qualifier();
    output_ += "::";
  }
  output_ += e.name();
  output_ += "(";
  writeJoined(arguments);
  output_ += ")";
}

void SourceGeneratorExpressionVisitor::visitApplicationExp(ApplicationExp& e) {
  Visit visit(*this);
  const std::span<ExpressionImp* const> entries = e.entries();
  // The applied function is the last entry, behind its arguments: entries x, y, f give f(x,y). The
  // test for empty keeps the count from becoming -1.
  const int arguments = entries.empty() ? 0 : static_cast<int>(entries.size()) - 1;
  if (!entries.empty()) write(entries.back());
  output_ += "(";
  writeJoined(entries.data(), arguments);
  output_ += ")";
}

void SourceGeneratorExpressionVisitor::visitPartialApplicationExp(PartialApplicationExp& e) {
  Visit visit(*this);
  if (!enterGuard()) return;
  const std::span<ExpressionImp* const> entries = e.entries();
  const std::size_t supplied = entries.empty() ? 0 : entries.size() - 1;
  if (!entries.empty()) write(entries.back());
  output_ += "(";
  const std::vector<bool>& places = e.suppliedPlaces();
  // Supplied arguments are stored without gaps, so next runs separately from place. Three places
  // with the first and third supplied, and entries x, y, f, give f(x,_,y).
  std::size_t next = 0;
  for (int32_t place = 0; place < e.placeCount(); ++place) {
    if (place > 0) output_ += ",";
    // A place beyond the end of places counts as open. The check on next below keeps the function,
    // the last entry, from being written as an argument.
    const bool isSupplied = static_cast<std::size_t>(place) < places.size() && places[place];
    if (isSupplied && next < supplied)
      write(entries[next++]);
    else
      output_ += "_";
  }
  output_ += ")";
  leaveGuard();
}

void SourceGeneratorExpressionVisitor::visitOperatorExp(OperatorExp& e) {
  Visit visit(*this);
  output_ += Lexer::operatorText(e.op());
  output_ += "(";
  writeJoined(e.entries());
  output_ += ")";
}

void SourceGeneratorExpressionVisitor::visitUnaryOpExp(UnaryOpExp& e) {
  Visit visit(*this);
  if (!enterGuard()) return;
  output_ += Lexer::operatorText(e.op());
  // The space keeps nested operators apart: two minus signs read "- - x", not "--x", which would
  // contain a different operator.
  output_ += " ";
  if (!e.entries().empty()) write(e.entries()[0]);
  leaveGuard();
}

void SourceGeneratorExpressionVisitor::visitPostfixUnaryOpExp(PostfixUnaryOpExp& e) {
  Visit visit(*this);
  if (!enterGuard()) return;
  if (!e.entries().empty()) write(e.entries()[0]);
  output_ += Lexer::operatorText(e.op());
  leaveGuard();
}

void SourceGeneratorExpressionVisitor::visitBinaryOpExp(BinaryOpExp& e) {
  Visit visit(*this);
  if (!enterGuard()) return;
  const std::span<ExpressionImp* const> operands = e.entries();
  if (operands.size() > 0) write(operands[0]);
  output_ += " ";
  output_ += Lexer::operatorText(e.op());
  output_ += " ";
  if (operands.size() > 1) write(operands[1]);
  leaveGuard();
}

void SourceGeneratorExpressionVisitor::visitRecordSelectorExp(RecordSelectorExp& e) {
  Visit visit(*this);
  if (!enterGuard()) return;
  if (!e.entries().empty()) write(e.entries()[0]);
  output_ += "$";
  output_ += e.fieldName();
  leaveGuard();
}

void SourceGeneratorExpressionVisitor::visitRecordUpdateSelectorExp(RecordUpdateSelectorExp& e) {
  Visit visit(*this);
  if (!enterGuard()) return;
  const std::span<ExpressionImp* const> operands = e.entries();
  if (operands.size() > 0) write(operands[0]);
  // Each step of the path gets its own mark: record r, path a, b and new value v give r^a^b(v).
  for (const kvuStdString& name : e.path()) {
    output_ += "^";
    output_ += name;
  }
  output_ += "(";
  if (operands.size() > 1) write(operands[1]);
  output_ += ")";
  leaveGuard();
}

void SourceGeneratorExpressionVisitor::visitTupleUpdateSelectorExp(TupleUpdateSelectorExp& e) {
  Visit visit(*this);
  if (!enterGuard()) return;
  const std::span<ExpressionImp* const> operands = e.entries();
  if (operands.size() > 0) write(operands[0]);
  for (int32_t number : e.path()) {
    output_ += "^";
    output_ += kvu::intToString(number);
  }
  output_ += "(";
  if (operands.size() > 1) write(operands[1]);
  output_ += ")";
  leaveGuard();
}

void SourceGeneratorExpressionVisitor::visitSqlQueryDBExp(SqlQueryDBExp& e) {
  Visit visit(*this);
  // The query has no child to write here, but it is still guarded, so at budget 0 its text is
  // replaced by "...".
  if (!enterGuard()) return;
  output_ += e.isTyped() ? "typed sql query {" : "sql query {";
  output_ += e.sqlText();
  output_ += "}";
  leaveGuard();
}

// ---- definitions ----

void SourceGeneratorExpressionVisitor::writeTypeLine(const NameDefinition& d) {
  output_ += "// Type: ";
  output_ += typeText(d);
  output_ += "\n";
}

void SourceGeneratorExpressionVisitor::writeNameDefinition(NameDefinition& d) {
  output_ += d.name();
  output_ += " = ";
  writeBody(d);
  output_ += ";";
}

void SourceGeneratorExpressionVisitor::writeBody(NameDefinition& d) {
  ExpressionImp* body = d.body();
  // Without a body the local definitions are left out too, since the where block is written only
  // after a body.
  if (body == nullptr) {
    output_ += "*** UNDEFINED ***";
    return;
  }
  write(body);
  writeWhereBlock(d);
}

void SourceGeneratorExpressionVisitor::writeWhereBlock(NameDefinition& d) {
  const NameContext* context = d.localContext();
  if (context == nullptr) return;
  // The block's definitions are written apart: their lines are indented
  // with a tab once they are complete.
  kvuStdString outer = std::move(output_);  // leaves output_ empty
  auto writeMap = [&](const char* heading, const DefinitionMap& map) {
    // No heading for an empty map, so a context without definitions leaves the block empty and no
    // "where" is written.
    if (map.empty()) return;
    output_ += heading;
    for (const auto& entry : map) {
      if (entry.second == nullptr) continue;
      write(*entry.second);
      output_ += "\n";
    }
  };
  writeMap("// Private\n", context->privateDefinitions());
  writeMap("// Public\n", context->definitions());
  kvuStdString block = std::move(output_);
  output_ = std::move(outer);
  if (block.empty()) return;
  output_ += "\nwhere {\n\t";
  // The block "// Public\nx = 1;\n" becomes "// Public\n\tx = 1;\n\t", which puts the closing
  // brace on a tabbed line of its own. Inner where blocks are already part of the text, so they
  // gain one more tab per level.
  output_ += block.replaceAll("\n", "\n\t");
  output_ += "}";
}

void SourceGeneratorExpressionVisitor::visitNameDefinition(NameDefinition& d) {
  Visit visit(*this);
  writeNameDefinition(d);
}

void SourceGeneratorExpressionVisitor::visitTypedNameDefinition(TypedNameDefinition& d) {
  Visit visit(*this);
  writeTypeLine(d);
  writeNameDefinition(d);
}

void SourceGeneratorExpressionVisitor::visitProgramDefinition(ProgramDefinition& d) {
  Visit visit(*this);
  // A program is written as its bare body, with neither a name nor a closing semicolon.
  writeTypeLine(d);
  writeBody(d);
}

void SourceGeneratorExpressionVisitor::visitFunctionDefinition(FunctionDefinition& d) {
  Visit visit(*this);
  writeTypeLine(d);
  output_ += d.name();
  output_ += "(";
  // The list brings its own inner spaces: "f( a, b ) = " with parameters, "f() = " without.
  output_ += parameterListText(d, ParameterOrder::byPosition);
  output_ += ") = ";
  // The where block belongs to the body text, so the semicolon follows its closing brace.
  writeBody(d);
  output_ += ";";
}

}  // namespace FENU_Parser
