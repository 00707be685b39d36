/*
 * Describes a syntax tree as indented lines. A visit method writes the line for its node at the
 * current level, then passes the children to describe, which raises the level and sends each child
 * back to the visit method of its own kind. A definition writes its body and then, nested inside
 * it, its private and public local definitions. A name or call does not enter the definition it is
 * bound to but notes its identifier, the same one that ends the definition's own line, so
 * recursion in the program does not make the description endless. The lines gather in lines_ until
 * text joins them.
 */
#include "fenucore/parser/AstDescriptor.h"

#include "fenucore/memory/StackSpace.h"
#include "fenucore/parser/Lexer.h"
#include "fenucore/parser/NameContexts.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/parser/PrinterTexts.h"
#include "fenucore/util/StringOperations.h"

namespace FENU_Parser {

namespace {

// qualifier + "::" + name, or the name alone.
kvuStdString qualifiedName(const kvuStdString& qualifier, const kvuStdString& name) {
  kvuStdString text;
  if (!qualifier.empty()) {
    text += qualifier;
    text += "::";
  }
  text += name;
  return text;
}

// The identifier is the object's address. It links a binding note to the line of its definition
// within one description, and differs from run to run.
kvuStdString identifierText(const NameDefinition& d) { return kvu::toHexString(static_cast<const void*>(&d)); }

}  // namespace

kvuStdString AstDescriptorExpressionVisitor::text() const {
  kvuStdString joined;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    // The break goes between lines and not after the last one, unlike in the evaluation graph
    // printers; with no lines the text is empty.
    if (i > 0) joined += "\n";
    joined += lines_[i];
  }
  return joined;
}

kvuStdString AstDescriptorExpressionVisitor::indentation(int32_t level) {
  if (level <= 0) return kvuStdString();
  // Each level takes four characters, the length of the unit appended below, so level 2 needs 8
  // and gets ":   :   ". The member string only grows, and shallower levels take a prefix of it.
  const auto size = static_cast<std::size_t>(level) * 4;
  while (indentation_.size() < size) indentation_ += ":   ";
  return kvuStdString(std::string_view(indentation_).substr(0, size));
}

void AstDescriptorExpressionVisitor::nodeLine(const char* label, const kvuStdString& text) {
  kvuStdString line = indentation(level_);
  line += "[";
  line += label;
  // The blank after the bracket stays even when the text is empty, as for a list or a tuple.
  line += "] ";
  line += text;
  lines_.push_back(std::move(line));
}

void AstDescriptorExpressionVisitor::markedLine(const char* label, const kvuStdString& text, const NameDefinition& d) {
  nodeLine(label, text);
  // The identifier is added to the line nodeLine has just pushed, so nothing may push a line in
  // between.
  lines_.back() += " : #";
  lines_.back() += identifierText(d);
}

void AstDescriptorExpressionVisitor::noteLine(const kvuStdString& text) {
  // A note stands one level below its node, in line with the node's children.
  kvuStdString line = indentation(level_ + 1);
  line += "--- ";
  line += text;
  line += " ---";
  lines_.push_back(std::move(line));
}

void AstDescriptorExpressionVisitor::childLine(const kvuStdString& text) {
  kvuStdString line = indentation(level_ + 1);
  line += "[";
  line += text;
  line += "] ";
  lines_.push_back(std::move(line));
}

void AstDescriptorExpressionVisitor::bindingNote(const NameDefinition* definition) {
  kvuStdString note("Bound to: ");
  // The null test must come first, since the later branches use the definition. A parameter is
  // shown by index and name instead of an identifier, because no line of its own is written for it
  // to match.
  if (definition == nullptr) {
    note += "UNBOUND!";
  } else if (const auto* parameter = dynamic_cast<const ParameterDefinition*>(definition)) {
    note += "ParameterDefinition :: ";
    note += kvu::shortToString(parameter->index());
    note += " :: ";
    note += parameter->name();
  } else if (definition->isSystemFunction()) {
    note += "SystemFunctionNameDefinition ::  [#";
    note += identifierText(*definition);
    note += "]";
  } else {
    note += "NameDefinition [#";
    note += identifierText(*definition);
    note += "]";
  }
  noteLine(note);
}

void AstDescriptorExpressionVisitor::describe(ExpressionImp* child, int32_t levels) {
  // A null child leaves no line, so callers can pass children without testing them.
  if (child == nullptr) return;
  level_ += levels;
  // The nesting of the source sets the depth of this recursion, so every step down, here and in
  // the overload below, goes through withStackSpace.
  ogm::withStackSpace([&] { child->accept(*this); });
  level_ -= levels;
}

void AstDescriptorExpressionVisitor::describe(NameDefinition& child) {
  ++level_;
  ogm::withStackSpace([&] { child.accept(*this); });
  --level_;
}

void AstDescriptorExpressionVisitor::describeAll(std::span<ExpressionImp* const> children) {
  for (ExpressionImp* child : children) describe(child);
}

// ---- expressions ----

void AstDescriptorExpressionVisitor::visitExpressionImp(ExpressionImp&) { nodeLine("UNKNOWN!", kvuStdString()); }

void AstDescriptorExpressionVisitor::visitBoolConstExp(BoolConstExp& e) {
  nodeLine("BoolConstExp", e.value() ? "true" : "false");
}

void AstDescriptorExpressionVisitor::visitIntConstExp(IntConstExp& e) {
  nodeLine("IntConstExp", kvu::int64ToString(e.value()));
}

void AstDescriptorExpressionVisitor::visitFloatConstExp(FloatConstExp& e) {
  nodeLine("FloatConstExp", floatText(e.value()));
}

void AstDescriptorExpressionVisitor::visitStringConstExp(StringConstExp& e) {
  nodeLine("StringConstExp", stringLiteralText(e.value()));
}

void AstDescriptorExpressionVisitor::visitNilConstExp(NilConstExp&) { nodeLine("NilConstExp", "nil"); }

void AstDescriptorExpressionVisitor::visitArgumentExp(ArgumentExp& e) {
  nodeLine("ArgumentExp", kvu::shortToString(e.index()));
}

void AstDescriptorExpressionVisitor::visitNameRefExp(NameRefExp& e) {
  nodeLine("NameRefExp", qualifiedName(e.qualifier(), e.name()));
  bindingNote(e.definition());
}

void AstDescriptorExpressionVisitor::visitSqlCommandDBExp(SqlCommandDBExp& e) {
  nodeLine("SqlCommandDBExp", e.commandText());
}

void AstDescriptorExpressionVisitor::visitRecordExp(RecordExp& e) {
  nodeLine("RecordExp", kvuStdString());
  for (const auto& [name, value] : e.fields()) {
    childLine(name);
    // The field name takes the level below the record, so its value goes down two.
    describe(value, 2);
  }
}

void AstDescriptorExpressionVisitor::visitListExp(ListExp& e) {
  nodeLine("ListExp", kvuStdString());
  describeAll(e.elements());
}

void AstDescriptorExpressionVisitor::visitArrayExp(ArrayExp& e) {
  nodeLine("ArrayExp", kvuStdString());
  describeAll(e.elements());
}

void AstDescriptorExpressionVisitor::visitTupleExp(TupleExp& e) {
  nodeLine("TupleExp", kvuStdString());
  describeAll(e.elements());
}

void AstDescriptorExpressionVisitor::visitFunctionExp(FunctionExp& e) {
  nodeLine("FunctionExp", qualifiedName(e.qualifier(), e.name()));
  // The notes come before the arguments, so they stand directly under the call they belong to.
  if (e.isTailCall()) noteLine("Tail call");
  bindingNote(e.definition());
  describeAll(e.entries());
}

void AstDescriptorExpressionVisitor::visitApplicationExp(ApplicationExp& e) {
  nodeLine("ApplicationExp", kvuStdString());
  const std::span<ExpressionImp* const> entries = e.entries();
  if (entries.empty()) return;
  // The last entry is written first and the rest follow in order: entries x, y, f are described as
  // f, x, y.
  describe(entries.back());
  for (std::size_t i = 0; i + 1 < entries.size(); ++i) describe(entries[i]);
}

void AstDescriptorExpressionVisitor::visitPartialApplicationExp(PartialApplicationExp& e) {
  nodeLine("PartialApplicationExp", kvuStdString());
  const std::span<ExpressionImp* const> entries = e.entries();
  // All entries but the last are supplied arguments. The empty case is kept apart because size() -
  // 1 would wrap to a huge number.
  const std::size_t supplied = entries.empty() ? 0 : entries.size() - 1;
  if (!entries.empty()) describe(entries.back());
  const std::vector<bool>& places = e.suppliedPlaces();
  std::size_t next = 0;
  for (int32_t place = 0; place < e.placeCount(); ++place) {
    // A place beyond the end of the vector counts as not supplied. With entries a, b, f and places
    // true, false, true, the lines after the node are f, a, "[_] " and b.
    const bool isSupplied = static_cast<std::size_t>(place) < places.size() && places[place];
    // The second test keeps next off the last entry, which is already written, should more places
    // be marked than there are arguments; such places show as "_".
    if (isSupplied && next < supplied)
      describe(entries[next++]);
    else
      childLine("_");
  }
}

void AstDescriptorExpressionVisitor::visitOperatorExp(OperatorExp& e) {
  nodeLine("OperatorExp", Lexer::operatorText(e.op()));
  describeAll(e.entries());
}

void AstDescriptorExpressionVisitor::visitUnaryOpExp(UnaryOpExp& e) {
  nodeLine("UnaryOpExp", Lexer::operatorText(e.op()));
  describeAll(e.entries());
}

void AstDescriptorExpressionVisitor::visitPostfixUnaryOpExp(PostfixUnaryOpExp& e) {
  nodeLine("PostfixUnaryOpExp", Lexer::operatorText(e.op()));
  describeAll(e.entries());
}

void AstDescriptorExpressionVisitor::visitBinaryOpExp(BinaryOpExp& e) {
  nodeLine("BinaryOpExp", Lexer::operatorText(e.op()));
  describeAll(e.entries());
}

void AstDescriptorExpressionVisitor::visitRecordSelectorExp(RecordSelectorExp& e) {
  nodeLine("RecordSelectorExp", e.fieldName());
  describeAll(e.entries());
}

void AstDescriptorExpressionVisitor::visitRecordUpdateSelectorExp(RecordUpdateSelectorExp& e) {
  kvuStdString path;
  for (const kvuStdString& name : e.path()) {
    // The whole path goes on the node's own line: the names a and b give "^a^b".
    path += "^";
    path += name;
  }
  nodeLine("RecordUpdateSelectorExp", path);
  describeAll(e.entries());
}

void AstDescriptorExpressionVisitor::visitTupleUpdateSelectorExp(TupleUpdateSelectorExp& e) {
  kvuStdString path;
  for (int32_t number : e.path()) {
    path += "^";
    path += kvu::intToString(number);
  }
  nodeLine("TupleUpdateSelectorExp", path);
  describeAll(e.entries());
}

void AstDescriptorExpressionVisitor::visitSqlQueryDBExp(SqlQueryDBExp& e) {
  kvuStdString text(e.isTyped() ? "typed sql query {" : "sql query {");
  // The query is inserted as it stands, so line breaks inside it stay in the output without
  // indentation.
  text += e.sqlText();
  text += "}";
  nodeLine("SqlQueryDBExp", text);
}

// ---- definitions ----

void AstDescriptorExpressionVisitor::bodySection(NameDefinition& d) {
  ExpressionImp* body = d.body();
  if (body == nullptr) {
    // Without a body the section ends here, and local definitions are not looked at.
    childLine("UNDEFINED!");
    return;
  }
  describe(body);
  const NameContext* context = d.localContext();
  if (context == nullptr) return;
  // Set once a heading has been written, so the closing note appears only when there is a group to
  // close. An empty map writes no heading.
  bool written = false;
  auto describeMap = [&](const char* heading, const DefinitionMap& map) {
    if (map.empty()) return;
    written = true;
    noteLine(heading);
    // Each definition goes through its own visit method, which comes back to bodySection, so local
    // definitions nest to any depth. Entries without a definition are passed over.
    for (const auto& entry : map)
      if (entry.second != nullptr) describe(*entry.second);
  };
  describeMap("private definitions", context->privateDefinitions());
  describeMap("public definitions", context->definitions());
  if (written) noteLine("end definitions");
}

void AstDescriptorExpressionVisitor::visitNameDefinition(NameDefinition& d) {
  markedLine("NameDefinition", d.name(), d);
  bodySection(d);
}

void AstDescriptorExpressionVisitor::visitTypedNameDefinition(TypedNameDefinition& d) {
  kvuStdString text;
  text += d.name();
  text += " : ";
  text += typeText(d);
  markedLine("TypedNameDefinition", text, d);
  bodySection(d);
}

void AstDescriptorExpressionVisitor::visitProgramDefinition(ProgramDefinition& d) {
  kvuStdString text;
  text += d.name();
  text += " : ";
  text += typeText(d);
  markedLine("ProgramDefinition", text, d);
  bodySection(d);
}

void AstDescriptorExpressionVisitor::visitFunctionDefinition(FunctionDefinition& d) {
  kvuStdString text;
  text += d.name();
  text += "(";
  // Parameters are listed by name here, not by position as in the tree dump; their index shows in
  // the binding notes of the names that refer to them.
  text += parameterListText(d, ParameterOrder::byName);
  text += ") : ";
  text += typeText(d);
  markedLine("FunctionDefinition", text, d);
  bodySection(d);
}

}  // namespace FENU_Parser
