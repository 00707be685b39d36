/*
 * Dumps an evaluation graph by visiting it cell by cell: a Visit method pushes the line for its
 * cell, then visits the sub-cells one level deeper. Calls and references name the definition they
 * reach and queue it instead of entering it, and treeText writes the queued ones as sections after
 * the program. The inherited names list ties sections to extended arguments: writeDefinition adds
 * a name for each section it writes, and VisitExtendedArgumentCell looks names up by index. A
 * named-expression context therefore writes its sections before its body, under a names list of
 * its own.
 */
#include "fenucore/parser/AegTreeAegVisitor.h"

#include <string_view>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/EvCell.h"
#include "fenucore/evaluator/ListCells.h"
#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/evaluator/TupleCells.h"
#include "fenucore/parser/NameDefinitions.h"

namespace FENU_Evaluator {

namespace {

const std::string kRule(70, '-');

void removeAll(std::string& text, std::string_view fragment) {
  // The search goes on from the place of the cut, so adjacent copies are all removed, but a copy
  // formed across the cut with earlier text stays: removing "ab" from "aabb" leaves "ab".
  for (std::size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at))
    text.erase(at, fragment.size());
}

// The name, the parameters of a function (" ( x, y )", " ( )" for none),
// " : " and the type the definition was built for.
std::string header(const CellOrigin& origin) {
  // The definition and the type are used without a test, so callers pass only an entry that
  // findCellOrigin has returned as non-null.
  const FENU_Parser::NameDefinition& definition = *origin.definition;
  std::string text(shownText(definition.name()));
  std::string parameters;
  // A named expression gets no parentheses even if it has a parameter table, and neither does a
  // function for which parameterNames returns false.
  if (!definition.isNamedExpression() && parameterNames(definition, parameters))
    text += " (" + (parameters.empty() ? std::string(" ") : parameters) + ")";
  text += " : ";
  text += origin.type->GetText().str();
  return text;
}

}  // namespace

// S: " : [ " + short class name + " #" + address + " ]".
std::string AegTree_AegVisitor::tag(const EvCell& cell) {
  return " : [ " + className(cell) + " #" + addressText(cell) + " ]";
}

// D: "[ " + short class name + " #" + address + " ] : " + type + " : Value #" + payload.
std::string AegTree_AegVisitor::description(EvCell& cell) {
  return "[ " + className(cell) + " #" + addressText(cell) + " ] : " + cellTypeText(cell) + " : Value #" +
         payloadText(cell);
}

const std::string& AegTree_AegVisitor::className(const EvCell& cell) {
  // The name is built once for each class and then reused. The returned reference stays valid
  // while more classes are added, since an unordered_map does not move its elements when it grows.
  auto it = classNames_.find(cell.classIdentity());
  if (it == classNames_.end()) it = classNames_.emplace(cell.classIdentity(), shortCellClassName(cell)).first;
  return it->second;
}

std::string shortCellClassName(const EvCell& cell) {
  std::string name = getCellClassName(cell).str();
  // The namespaces must go first, because the policy fragments match only a bare policy name.
  // "class FENU_Evaluator::EvFunctionCell<2,class FENU_Evaluator::StackPolicy_StackSaverOn>" first
  // becomes "EvFunctionCell<2,StackPolicy_StackSaverOn>" and then "EvFunctionCell<2>".
  removeAll(name, "class FENU_Evaluator::");
  removeAll(name, "class FENU_Libraries::");
  removeAll(name, ",StackPolicy_StackSaverOn");
  removeAll(name, ",StackPolicy_StackSaverOff");
  return name;
}

kvu::kvuStdString AegTree_AegVisitor::treeText(EvCell& root) {
  // The root is visited directly and has no section header of its own; its lines follow the
  // heading that text puts in front. This visit also fills the queue, so it has to come before
  // writePending.
  visit(root);
  writePending();
  return text(kRule + "\n--- Program ---\n");
}

void AegTree_AegVisitor::writeDefinition(EvCell& cell) {
  const CellOrigin* origin = findCellOrigin(cell);
  if (origin == nullptr) {
    pushPlain("--- PROBLEM ---");
    return;
  }
  // A system function gets no section and its cell is not entered, though the calls and references
  // that reach it still show its header.
  if (origin->definition->isSystemFunction()) return;
  pushPlain(kRule);
  // The name is added before the cell is visited, so extended arguments inside this section can
  // already resolve to it.
  names.push_back(origin->definition->name());
  pushPlain("--- " + header(*origin) + " ---");
  visit(cell);
}

void AegTree_AegVisitor::visitChildren(EvCell* cells, int32_t count) {
  // A cell without a block arrives here as a null pointer with count 0, and the loop then never
  // touches the pointer.
  for (int32_t i = 0; i < count; ++i) visitAt(1, cells[i]);
}

void AegTree_AegVisitor::VisitCell(EvCell& cell) { push(description(cell)); }

void AegTree_AegVisitor::VisitIndirectionCell(EvCell& cell) {
  push(description(cell));
  EvCell* target = cell.payloadPointer<EvCell>();
  // A null target, or a cell that points to itself, ends the branch here; following the latter
  // would never finish.
  if (target != nullptr && target != &cell) visitAt(1, *target);
}

void AegTree_AegVisitor::VisitArgumentCell(EvCell& cell) {
  // The argument number is the low 16 bits of the payload read as a signed value: 0x10002 gives 2
  // and 0xFFFF gives -1. Higher bits do not show in the line.
  std::string line = "ARG #" + std::to_string(static_cast<int16_t>(cell.payload() & 0xFFFF));
  if (const CellOrigin* origin = findCellOrigin(cell)) {
    line += " { ";
    line += shownText(origin->definition->name());
    line += " } : " + origin->type->GetText().str();
  }
  push(line + tag(cell));
}

void AegTree_AegVisitor::VisitCurriedArgumentCell(EvCell& cell) { push("_" + tag(cell)); }

void AegTree_AegVisitor::VisitMissingArgumentCell(EvCell& cell) { push("_" + tag(cell)); }

void AegTree_AegVisitor::VisitExtendedArgumentCell(EvCell& cell) {
  push("EXT.ARG #" + std::to_string(cell.payload()) + " { " + std::string(extendedArgumentName(names, cell.payload())) +
       " }" + tag(cell));
}

void AegTree_AegVisitor::VisitClosureCell(EvCell& cell) {
  // A cell whose class is in the function catalog is shown by its operation name and type, any
  // other by its raw description. The arguments are visited in both cases.
  if (const LibraryFunctionEntry* entry = catalogEntryOf(cell))
    push("OP: " + std::string(entry->name) + " : " +
         (entry->type != nullptr ? (*entry->type)->GetText().str() : std::string("Undefined")) + tag(cell));
  else
    push(description(cell));
  visitChildren(subCellOf(cell, 0), argumentCountOf(cell));
}

void AegTree_AegVisitor::VisitFunctionCell(EvCell& cell) {
  const int32_t n = argumentCountOf(cell);
  // The body sits right after the arguments: with n = 2, sub-cells 0 and 1 are arguments and
  // sub-cell 2 is the body. A null result means the cell has no block.
  EvCell* body = subCellOf(cell, n);
  if (body == nullptr) return VisitCell(cell);
  // References are resolved first, so that the queue, the printed set and the origin lookup all
  // work with the definition's own cell. The body is only queued, never visited here, which is
  // what lets the dump of a recursive function end.
  EvCell& definition = *targetOf(*body);
  queue(definition);
  const CellOrigin* origin = findCellOrigin(definition);
  push("FN: " + (origin != nullptr ? header(*origin) : description(cell)) + tag(cell));
  visitChildren(subCellOf(cell, 0), n);
}

void AegTree_AegVisitor::VisitDynamicFunctionCell(EvCell& cell) {
  const int32_t n = argumentCountOf(cell);
  EvCell* body = subCellOf(cell, n);
  if (body == nullptr) return VisitCell(cell);
  push("DYN.FN." + tag(cell));
  // The function is visited in place, ahead of its arguments, and is not queued as a definition.
  visitAt(1, *body);
  visitChildren(subCellOf(cell, 0), n);
}

void AegTree_AegVisitor::VisitNamedExpFunctionContextWrapper(EvCell& cell) {
  // The last element is the body and those before it are the named expressions: k = 3 is shown as
  // N = 2, with elements 0 and 1 as sections and element 2 as the body.
  const int32_t k = elementCountOf(cell);
  if (k < 1) return VisitCell(cell);
  push("# EvNamedExpFunctionContextWrapper : N = " + std::to_string(k - 1) + tag(cell));
  // Each section adds its name; the enclosing context's names come back
  // when this context ends.
  ScopedNames scope(names);
  ++level;
  // The sections are written at once instead of being queued, because the body's extended
  // arguments need the names these calls add. The raised level indents only the cells; the header
  // lines ignore it.
  for (int32_t i = 0; i < k - 1; ++i) writeDefinition(*subCellOf(cell, i));
  --level;
  pushPlain("--- Body");
  visit(*subCellOf(cell, k - 1));
}

void AegTree_AegVisitor::visitTuple(EvCell& cell, const char* label) {
  const int32_t n = argumentCountOf(cell);
  push(label + std::to_string(n) + tag(cell));
  visitChildren(subCellOf(cell, 0), n);
}

void AegTree_AegVisitor::VisitStaticTupleCell(EvCell& cell) { visitTuple(cell, "STATIC TUPLE #"); }

void AegTree_AegVisitor::VisitDynamicTupleCell(EvCell& cell) { visitTuple(cell, "DYNAMIC TUPLE #"); }

void AegTree_AegVisitor::visitRecord(EvCell& cell) {
  const int32_t n = argumentCountOf(cell);
  push("STATIC RECORD" + tag(cell));
  // This local hides the inherited names list. It stays null when the cell is neither of the two
  // record classes, and the name table it points to may itself be null; in both cases only the
  // record line is written.
  const RecordNames* names = nullptr;
  if (auto* record = dynamic_cast<EvStaticRecordCell_v2*>(&cell))
    names = &record->recordNames();
  else if (auto* value = dynamic_cast<EvDynamicRecordCell_v2*>(&cell))
    names = &value->recordNames();
  if (n == 0 || names == nullptr || *names == nullptr) return;
  for (const auto& [name, index] : **names) {
    // An index outside 0 to n - 1 is skipped, since subCellOf checks no upper bound. Fields come
    // in the order of the name table, not by index.
    if (index < 0 || index >= n) continue;
    pushAt(level + 1, std::string(shownText(name)) + ":");
    // The value goes two levels down, one below the line with its field name.
    visitAt(2, *subCellOf(cell, index));
  }
}

void AegTree_AegVisitor::VisitStaticRecordCell(EvCell& cell) { visitRecord(cell); }

void AegTree_AegVisitor::VisitDynamicRecordCell(EvCell& cell) { visitRecord(cell); }

void AegTree_AegVisitor::VisitRecordAttributeUpdater(EvCell& cell) {
  auto* updater = dynamic_cast<EvRecordAttributeUpdater_v2*>(&cell);
  // A zero payload is turned away before any sub-cell is read.
  if (updater == nullptr || cell.payload() == 0) return VisitCell(cell);
  push("RECORD UPDATER" + tag(cell));
  visitAt(1, updater->subCell(0));
  if (updater->path().empty()) pushAt(level + 1, "^?( ??? )");
  // The path stands between the two sub-cells, one line a step: the names a and b give "^a" and
  // "^b" at the level of the sub-cells.
  for (const kvu::kvuStdString& name : updater->path()) pushAt(level + 1, "^" + std::string(shownText(name)));
  visitAt(1, updater->subCell(1));
}

void AegTree_AegVisitor::VisitTupleAttributeUpdater(EvCell& cell) {
  auto* updater = dynamic_cast<EvTupleAttributeUpdater*>(&cell);
  if (updater == nullptr || cell.payload() == 0) return VisitCell(cell);
  push("RECORD UPDATER" + tag(cell));
  visitAt(1, updater->subCell(0));
  if (updater->path().empty()) pushAt(level + 1, "^?( ??? )");
  // The steps are element numbers, written as stored: a path of 1 and 3 gives "^1" and "^3".
  for (const int32_t index : updater->path()) pushAt(level + 1, "^" + std::to_string(index));
  visitAt(1, updater->subCell(1));
}

void AegTree_AegVisitor::visitReference(EvCell& cell, const char* label) {
  EvCell* referenced = cell.payloadPointer<EvCell>();
  const CellOrigin* origin = nullptr;
  if (referenced != nullptr) {
    // The referenced cell is queued and looked up but not visited, so a reference inside its own
    // definition adds just this line.
    EvCell& definition = *targetOf(*referenced);
    queue(definition);
    origin = findCellOrigin(definition);
  }
  // The raw description already holds the class name and address, so the tag is added only after a
  // header.
  push(label + (origin != nullptr ? header(*origin) + tag(cell) : description(cell)));
}

void AegTree_AegVisitor::VisitFunctionReferenceCell(EvCell& cell) { visitReference(cell, "REF.FN. "); }

void AegTree_AegVisitor::VisitNamedExpReferenceCell(EvCell& cell) { visitReference(cell, "REF.NAME "); }

void AegTree_AegVisitor::VisitArrayCell(EvCell& cell) {
  auto* array = dynamic_cast<EvArrayCell_Cell*>(&cell);
  if (array == nullptr) return VisitCell(cell);
  EvArrayCellData_Cell* data = array->arrayData();
  // An array without data is shown as "ARRAY[ 0 ]", and the data pointer is not used again after
  // that.
  const auto n = static_cast<int32_t>(data != nullptr ? data->count() : 0);
  push("ARRAY[ " + std::to_string(n) + " ]" + tag(cell));
  if (n > 0) visitChildren(data->elements(), n);
}

void AegTree_AegVisitor::VisitListCell(EvCell& cell) {
  auto* list = dynamic_cast<EvListCell*>(&cell);
  if (list == nullptr) return VisitCell(cell);
  const uint64_t length = list->length();
  push("LIST[ " + std::to_string(length) + " ]" + tag(cell));
  EvListCursor at = EvListCursor::begin(list->first());
  // The loop ends at the stated length or at the end of the cells, whichever comes first, so the
  // cursor is never read past its end.
  for (uint64_t i = 0; i < length && !at.atEnd(); ++i, at.next()) visitAt(1, *at.value());
}

void AegTree_AegVisitor::VisitIntegerCell(EvCell& cell) { push(std::to_string(cell.payloadInt()) + tag(cell)); }

void AegTree_AegVisitor::VisitFloatCell(EvCell& cell) { push(floatCellText(cell) + tag(cell)); }

void AegTree_AegVisitor::VisitBoolCell(EvCell& cell) {
  // Any non-zero payload counts as true.
  push((cell.payload() != 0 ? "true" : "false") + tag(cell));
}

void AegTree_AegVisitor::VisitDateTimeCell(EvCell& cell) { push(dateTimeCellText(cell) + tag(cell)); }

void AegTree_AegVisitor::VisitStringCell(EvCell& cell) { push(stringCellText(cell) + tag(cell)); }

}  // namespace FENU_Evaluator
