/*
 * Turns a graph of cells into program text by visiting it recursively, with push starting a line
 * and append continuing the last one. Calls and references write only a name and queue the cell
 * they lead to; programSource then writes the queued definitions after the main expression.
 * Visiting a definition can queue further ones, so the walk spreads from the root to all it uses.
 * The nesting level, the queue and the list of context names are shared state inherited from the
 * base class, so the methods depend on the order in which they are called.
 */
#include "fenucore/parser/FenuSourceAegVisitor.h"

#include <set>
#include <string>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/EvCell.h"
#include "fenucore/evaluator/ListCells.h"
#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/TupleCells.h"
#include "fenucore/parser/NameDefinitions.h"

namespace FENU_Evaluator {

namespace {

std::string definitionName(const CellOrigin* origin) {
  return origin != nullptr ? std::string(shownText(origin->definition->name())) : std::string("???");
}

}  // namespace

kvu::kvuStdString FenuSource_AegVisitor::programSource(EvCell& root) {
  // The root has to be visited first, because that visit fills the queue tested next. A graph that
  // queues nothing gets no "where" block.
  visit(root);
  if (!pending.empty()) {
    push("where {");
    ++level;
    writePending();
    --level;
    push("};");
  }
  return text("// Program\n");
}

void FenuSource_AegVisitor::writeDefinition(EvCell& cell) {
  const CellOrigin* origin = findCellOrigin(cell);
  if (origin == nullptr) {
    pushPlain("--- Error: " + getCellClassName(cell).str() + " ---");
    return;
  }
  const FENU_Parser::NameDefinition& definition = *origin->definition;
  // A system function leaves before anything is written, so its name can appear in the text with
  // no definition in the block.
  if (definition.isSystemFunction()) return;
  const std::string name(shownText(definition.name()));
  push("// " + name + " : " + origin->type->GetText().str());
  std::string parameters;
  // Three headers are possible: "x =" for a named expression or when no parameter list can be had,
  // "f() =" for an empty list, and "f (a) =" for a parameter a.
  if (definition.isNamedExpression() || !parameterNames(definition, parameters))
    push(name + " =");
  else if (parameters.empty())
    push(name + "() =");
  else
    push(name + " (" + parameters + ") =");
  visitAt(1, cell);
  append(";");
}

void FenuSource_AegVisitor::visitList(EvCell* cells, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    // The comma is appended before the next cell is visited, so it lands at the end of the
    // previous cell's last line.
    if (i > 0) append(",");
    visitAt(1, cells[i]);
  }
}

// Fallback for cells the other methods cannot take apart. It prints the cell's raw data and does
// not descend, so nothing below the cell is queued.
void FenuSource_AegVisitor::VisitCell(EvCell& cell) {
  pushPlain("[ " + getCellClassName(cell).str() + " #" + addressText(cell) + "] : " + cellTypeText(cell) +
            " : Value #" + payloadText(cell));
}

void FenuSource_AegVisitor::VisitArgumentCell(EvCell& cell) {
  // Without an origin the name is built from the low 16 bits of the payload, read as signed:
  // 0x10002 gives "arg_2".
  if (const CellOrigin* origin = findCellOrigin(cell))
    push(shownText(origin->definition->name()));
  else
    push("arg_" + std::to_string(static_cast<int16_t>(cell.payload() & 0xFFFF)));
}

void FenuSource_AegVisitor::VisitCurriedArgumentCell(EvCell&) { push("_"); }

void FenuSource_AegVisitor::VisitMissingArgumentCell(EvCell&) { push("_"); }

void FenuSource_AegVisitor::VisitExtendedArgumentCell(EvCell& cell) {
  push(extendedArgumentName(names, cell.payload()));
}

void FenuSource_AegVisitor::VisitClosureCell(EvCell& cell) {
  const int32_t n = argumentCountOf(cell);
  const LibraryFunctionEntry* entry = catalogEntryOf(cell);
  // Field access is stored as a library call with the record in sub-cell 0 and the field name in
  // sub-cell 1. It is written as "(", the record, then ")$" and the name. With fewer than two
  // arguments it is written like any other call.
  if (entry != nullptr && entry->name == "__get_record_element__" && n >= 2) {
    push("(");
    visitAt(1, *subCellOf(cell, 0));
    auto* field = dynamic_cast<EvStringCell*>(subCellOf(cell, 1));
    push(")$" + (field != nullptr ? field->text() : std::string("???")));
    return;
  }
  if (n == 0) {
    if (entry != nullptr)
      push(std::string(entry->name) + "()");
    else
      pushPlain("? ()");
    return;
  }
  if (entry != nullptr)
    push(std::string(entry->name) + "(");
  else
    pushPlain("? (");
  visitList(subCellOf(cell, 0), n);
  push(")");
}

void FenuSource_AegVisitor::VisitFunctionCell(EvCell& cell) {
  const int32_t n = argumentCountOf(cell);
  // The body sits right behind the arguments: with n = 2 these are sub-cells 0 and 1, and the body
  // is sub-cell 2.
  EvCell* body = subCellOf(cell, n);
  if (body == nullptr) return VisitCell(cell);
  EvCell& definition = *targetOf(*body);
  // Only the name is written here. Queueing the target instead of visiting it also keeps a
  // recursive function from being expanded without end.
  queue(definition);
  const std::string name = definitionName(findCellOrigin(definition));
  if (n < 1) {
    push(name + "()");
    return;
  }
  push(name + "(");
  visitList(subCellOf(cell, 0), n);
  push(")");
}

void FenuSource_AegVisitor::VisitDynamicFunctionCell(EvCell& cell) {
  const int32_t n = argumentCountOf(cell);
  EvCell* body = subCellOf(cell, n);
  if (body == nullptr) return VisitCell(cell);
  push("(");
  // The called function is itself an expression, so it is written in place, in parentheses, and
  // has no name to look up.
  visitAt(1, *body);
  push(")(");
  visitList(subCellOf(cell, 0), n);
  push(")");
}

void FenuSource_AegVisitor::VisitNamedExpContextWrapper(EvCell&) { pushPlain("??? VisitNamedExpContextWrapper"); }

void FenuSource_AegVisitor::VisitNamedExpFunctionContextWrapper(EvCell& cell) {
  // The last of the k sub-cells is the result and those before it are the named expressions: k = 3
  // means two names and the result in sub-cell 2.
  const int32_t k = elementCountOf(cell);
  if (k < 1) return VisitCell(cell);
  // Extended arguments name the expressions of the innermost context: the
  // list of the enclosing one comes back when this context ends.
  ScopedNames scope(names);
  for (int32_t i = 0; i < k - 1; ++i) {
    const CellOrigin* origin = findCellOrigin(*subCellOf(cell, i));
    names.emplace_back(origin != nullptr ? origin->definition->name() : kvu::kvuStdString("???"));
  }
  // The names must be complete before this visit, because extended arguments inside the result are
  // looked up in them.
  visit(*subCellOf(cell, k - 1));
  push("where {");
  ++level;
  // A name defined twice in one block is written once, the first time; a
  // gap ("???") is written once too.
  std::set<std::string> written;
  for (int32_t i = 0; i < k - 1 && static_cast<std::size_t>(i) < names.size(); ++i) {
    if (written.insert(std::string(shownText(names[static_cast<std::size_t>(i)]))).second)
      writeDefinition(*subCellOf(cell, i));
  }
  --level;
  push("}");
}

void FenuSource_AegVisitor::VisitStaticTupleCell(EvCell& cell) {
  const int32_t n = argumentCountOf(cell);
  push("{#");
  visitList(subCellOf(cell, 0), n);
  push("#}");
}

void FenuSource_AegVisitor::VisitDynamicTupleCell(EvCell& cell) { VisitStaticTupleCell(cell); }

void FenuSource_AegVisitor::visitRecord(EvCell& cell, int32_t nameLevel) {
  const int32_t n = argumentCountOf(cell);
  // The level is saved here so that all field names are indented from the record's own line. At
  // level 2 a static record puts them at level 3 and a dynamic one at level 5.
  const int32_t at = level;
  push("{");
  // Hides the inherited list of context names within this method. It stays null for a cell of
  // neither record class, and then only the braces are written.
  const RecordNames* names = nullptr;
  if (auto* record = dynamic_cast<EvStaticRecordCell_v2*>(&cell))
    names = &record->recordNames();
  else if (auto* value = dynamic_cast<EvDynamicRecordCell_v2*>(&cell))
    names = &value->recordNames();
  if (n > 0 && names != nullptr && *names != nullptr) {
    for (const auto& [name, index] : **names) {
      // Skips a name whose index has no sub-cell; with n = 2 only 0 and 1 pass.
      if (index < 0 || index >= n) continue;
      pushAt(at + nameLevel, std::string(shownText(name)) + ":");
      visitAt(2, *subCellOf(cell, index));
      append(";");
    }
  }
  push("}");
}

void FenuSource_AegVisitor::VisitStaticRecordCell(EvCell& cell) { visitRecord(cell, 1); }

void FenuSource_AegVisitor::VisitDynamicRecordCell(EvCell& cell) { visitRecord(cell, 3); }

void FenuSource_AegVisitor::VisitRecordAttributeUpdater(EvCell& cell) {
  auto* updater = dynamic_cast<EvRecordAttributeUpdater_v2*>(&cell);
  // The payload is tested before the sub-cells are used; a zero one gets the raw form.
  if (updater == nullptr || cell.payload() == 0) return VisitCell(cell);
  visit(updater->subCell(0));
  if (updater->path().empty()) {
    append("^?( ??? )");
    return;
  }
  // A path of a and b gives "^a^b(", followed by the new value and the closing parenthesis.
  for (const kvu::kvuStdString& name : updater->path()) {
    append("^");
    append(shownText(name));
  }
  append("(");
  visitAt(1, updater->subCell(1));
  pushAt(level + 1, ")");
}

void FenuSource_AegVisitor::VisitTupleAttributeUpdater(EvCell& cell) {
  auto* updater = dynamic_cast<EvTupleAttributeUpdater*>(&cell);
  if (updater == nullptr || cell.payload() == 0) return VisitCell(cell);
  visit(updater->subCell(0));
  if (updater->path().empty()) {
    append("^?( ??? )");
    return;
  }
  // Same form as for records, with positions in place of names: a path of 0 and 2 gives "^0^2(".
  for (const int32_t index : updater->path()) append("^" + std::to_string(index));
  append("(");
  visitAt(1, updater->subCell(1));
  pushAt(level + 1, ")");
}

void FenuSource_AegVisitor::visitReference(EvCell& cell) {
  EvCell* referenced = cell.payloadPointer<EvCell>();
  if (referenced == nullptr) {
    pushPlain("???");
    return;
  }
  EvCell& definition = *targetOf(*referenced);
  // Queued even if the cell turns out to have no origin; writeDefinition then reports it with an
  // error line.
  queue(definition);
  if (const CellOrigin* origin = findCellOrigin(definition))
    push(shownText(origin->definition->name()));
  else
    pushPlain("???");
}

void FenuSource_AegVisitor::VisitFunctionReferenceCell(EvCell& cell) { visitReference(cell); }

void FenuSource_AegVisitor::VisitNamedExpReferenceCell(EvCell& cell) { visitReference(cell); }

void FenuSource_AegVisitor::VisitArrayCell(EvCell& cell) {
  auto* array = dynamic_cast<EvArrayCell_Cell*>(&cell);
  if (array == nullptr) return VisitCell(cell);
  push("[#");
  // An array without data still gets both brackets.
  if (EvArrayCellData_Cell* data = array->arrayData())
    visitList(data->elements(), static_cast<int32_t>(data->count()));
  push("#]");
}

void FenuSource_AegVisitor::VisitListCell(EvCell& cell) {
  auto* list = dynamic_cast<EvListCell*>(&cell);
  if (list == nullptr) return VisitCell(cell);
  if (list->first() == nullptr) {
    push("[]");
    return;
  }
  push("[");
  bool first = true;
  // List values are reached through a cursor and not as a row of cells, so visitList cannot be
  // used and the comma logic is repeated here.
  for (EvListCursor at = EvListCursor::begin(list->first()); !at.atEnd(); at.next()) {
    if (!first) append(",");
    first = false;
    visitAt(1, *at.value());
  }
  push("]");
}

void FenuSource_AegVisitor::VisitIntegerCell(EvCell& cell) { push(std::to_string(cell.payloadInt())); }

void FenuSource_AegVisitor::VisitFloatCell(EvCell& cell) { push(floatCellText(cell)); }

// Any payload other than zero counts as true.
void FenuSource_AegVisitor::VisitBoolCell(EvCell& cell) { push(cell.payload() != 0 ? "true" : "false"); }

void FenuSource_AegVisitor::VisitDateTimeCell(EvCell& cell) { push(dateTimeCellText(cell)); }

void FenuSource_AegVisitor::VisitStringCell(EvCell& cell) { push(stringCellText(cell)); }

}  // namespace FENU_Evaluator
