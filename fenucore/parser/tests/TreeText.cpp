/*
 * Turns a syntax tree into compact text by walking it recursively and appending to a single
 * string. The class of a node is found by a chain of dynamic_casts, after which its entries are
 * written in the order the notation wants, which is not always the order they are stored in. The
 * recursion uses stack in proportion to the depth of the tree, so this suits trees of modest
 * depth.
 */
#include "fenucore/parser/tests/TreeText.h"

#include "fenucore/parser/Lexer.h"
#include "fenucore/parser/NameContexts.h"

namespace FENU_Parser::testing {

namespace {

// The word operators have the codes 'a' and 'o' and are spelled out here; other codes get their
// text from the lexer.
std::string operatorName(char code) {
  if (code == 'a') return "and";
  if (code == 'o') return "or";
  return Lexer::operatorText(code).str();
}

// Declared ahead because writeEntries and write call each other.
void write(const ExpressionImp* e, std::string& out);

// Writes the entries from from up to but not including to, each with a space before it. An empty
// range adds nothing, so a call without arguments becomes "(f)".
void writeEntries(std::span<ExpressionImp* const> entries, std::size_t from, std::size_t to, std::string& out) {
  for (std::size_t i = from; i < to; ++i) {
    out += ' ';
    write(entries[i], out);
  }
}

// The order of the tests matters: a class that derives from another tested class must come before
// it, or its nodes would be written in the form of the base.
void write(const ExpressionImp* e, std::string& out) {
  if (e == nullptr) {
    out += '_';
  } else if (auto* v = dynamic_cast<const IntConstExp*>(e)) {
    out += std::to_string(v->value());
  } else if (auto* f = dynamic_cast<const FloatConstExp*>(e)) {
    char text[32];
    // %g keeps six significant digits, so 2.0 is written as "2", just like an integer, and values
    // that differ further down look equal. The longest results fit easily into 32 characters.
    std::snprintf(text, sizeof text, "%g", f->value());
    out += text;
  } else if (auto* s = dynamic_cast<const StringConstExp*>(e)) {
    out += '"' + s->value().str() + '"';
  } else if (auto* b = dynamic_cast<const BoolConstExp*>(e)) {
    out += b->value() ? "true" : "false";
  } else if (dynamic_cast<const NilConstExp*>(e) != nullptr) {
    out += "nil";
  } else if (auto* r = dynamic_cast<const NameRefExp*>(e)) {
    if (!r->qualifier().empty()) out += r->qualifier().str() + "::";
    out += r->name().str();
  } else if (auto* c = dynamic_cast<const FunctionExp*>(e)) {
    out += '(';
    if (!c->qualifier().empty()) out += c->qualifier().str() + "::";
    out += c->name().str();
    writeEntries(c->entries(), 0, c->entries().size(), out);
    out += ')';
  } else if (auto* p = dynamic_cast<const PartialApplicationExp*>(e)) {
    out += "(partial ";
    // The function is the last entry, after the supplied arguments. With entries x, g and places
    // false, true this gives "(partial g _ x)".
    write(p->entries().back(), out);
    std::size_t supplied = 0;
    // There is one flag for each place but an entry just for the filled ones, so supplied advances
    // separately from the places.
    for (const bool filled : p->suppliedPlaces()) {
      out += ' ';
      if (filled)
        write(p->entries()[supplied++], out);
      else
        out += '_';
    }
    out += ')';
  } else if (auto* a = dynamic_cast<const ApplicationExp*>(e)) {
    out += "(apply ";
    write(a->entries().back(), out);
    // The function stands last here too and is left out of the arguments. The subtraction relies
    // on there being at least one entry.
    writeEntries(a->entries(), 0, a->entries().size() - 1, out);
    out += ')';
  } else if (auto* sel = dynamic_cast<const RecordSelectorExp*>(e)) {
    out += "(. ";
    write(sel->entries()[0], out);
    out += ' ' + sel->fieldName().str() + ')';
  } else if (auto* ru = dynamic_cast<const RecordUpdateSelectorExp*>(e)) {
    out += "(^ ";
    write(ru->entries()[0], out);
    out += ' ';
    for (std::size_t i = 0; i < ru->path().size(); ++i) out += (i > 0 ? "." : "") + ru->path()[i].str();
    // Entry 0 is the value being updated, written before the path; the entries after it follow the
    // path, as in "(^ x a.b v)".
    writeEntries(ru->entries(), 1, ru->entries().size(), out);
    out += ')';
  } else if (auto* tu = dynamic_cast<const TupleUpdateSelectorExp*>(e)) {
    out += "(^ ";
    write(tu->entries()[0], out);
    out += ' ';
    // The numbers of the path are written as stored, so 1 and 2 give "1.2".
    for (std::size_t i = 0; i < tu->path().size(); ++i) out += (i > 0 ? "." : "") + std::to_string(tu->path()[i]);
    writeEntries(tu->entries(), 1, tu->entries().size(), out);
    out += ')';
  } else if (auto* sw = dynamic_cast<const SwitchExp*>(e)) {
    out += "(switch";
    // The three entries are the selector, the list of labels and the list of results, as in
    // "(switch s [1 2] [a b])".
    writeEntries(sw->entries(), 0, 3, out);
    out += ')';
  } else if (auto* t = dynamic_cast<const TernaryOpExp*>(e)) {
    out += "(if";
    writeEntries(t->entries(), 0, 3, out);
    out += ')';
  } else if (auto* post = dynamic_cast<const PostfixUnaryOpExp*>(e)) {
    out += "(post" + operatorName(post->op()) + ' ';
    write(post->entries()[0], out);
    out += ')';
  } else if (auto* pre = dynamic_cast<const UnaryOpExp*>(e)) {
    out += "(pre" + operatorName(pre->op()) + ' ';
    write(pre->entries()[0], out);
    out += ')';
  } else if (auto* bin = dynamic_cast<const BinaryOpExp*>(e)) {
    out += '(' + operatorName(bin->op());
    writeEntries(bin->entries(), 0, 2, out);
    out += ')';
  } else if (auto* tuple = dynamic_cast<const TupleExp*>(e)) {
    out += "{#";
    writeEntries(tuple->elements(), 0, tuple->elements().size(), out);
    out += " #}";
  } else if (auto* array = dynamic_cast<const ArrayExp*>(e)) {
    out += "[#";
    writeEntries(array->elements(), 0, array->elements().size(), out);
    out += " #]";
  } else if (auto* list = dynamic_cast<const ListExp*>(e)) {
    out += '[';
    // Written without writeEntries, which would put a space after the opening bracket.
    for (std::size_t i = 0; i < list->elements().size(); ++i) {
      if (i > 0) out += ' ';
      write(list->elements()[i], out);
    }
    out += ']';
  } else if (auto* record = dynamic_cast<const RecordExp*>(e)) {
    out += '{';
    bool first = true;
    for (const auto& [name, value] : record->fields()) {
      out += (first ? "" : " ") + name.str() + ": ";
      write(value, out);
      first = false;
    }
    out += '}';
  } else if (auto* query = dynamic_cast<const SqlQueryDBExp*>(e)) {
    out += "(query \"" + query->sqlText().str() + "\")";
  } else if (auto* command = dynamic_cast<const SqlCommandDBExp*>(e)) {
    out += "(sql \"" + command->commandText().str() + "\")";
  } else {
    // Marks a node of a class not tested above, as distinct from "_" for a null entry.
    out += "?";
  }
}

}  // namespace

std::string treeText(const ExpressionImp* expression) {
  std::string out;
  write(expression, out);
  return out;
}

}  // namespace FENU_Parser::testing
