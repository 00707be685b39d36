/*
 * Collects the output of the evaluation graph printers line by line and works through the
 * definitions they still have to write. A derived visitor visits the root, which adds lines and
 * queues definitions, then calls writePending to drain the queue, and last text to join the lines.
 * The free functions below read single cells for both printers and mostly answer with null, zero
 * or a placeholder where a cell lacks what is asked for.
 */
#include "fenucore/parser/AegTextVisitor.h"

#include <cstring>
#include <stdexcept>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/ServiceLibraries.h"
#include "fenucore/evaluator/TupleCells.h"
#include "fenucore/memory/StackSpace.h"
#include "fenucore/parser/NameContexts.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/parser/PrinterTexts.h"
#include "fenucore/util/StringOperations.h"

namespace FENU_Evaluator {

kvu::kvuStdString AegTextVisitor::text(std::string_view heading) const {
  // The size counts one newline for each line, so the reserve covers the whole text and the string
  // does not grow while it is filled.
  std::size_t size = heading.size();
  for (const std::string& line : lines) size += line.size() + 1;
  std::string out;
  out.reserve(size);
  out += heading;
  for (const std::string& line : lines) {
    out += line;
    out += '\n';
  }
  return kvu::kvuStdString(out);
}

void AegTextVisitor::pushAt(int32_t at, std::string_view text) {
  std::string& line = lines.emplace_back();
  // A negative level counts as zero; cast straight to size_t it would become a huge number of
  // steps.
  const std::size_t steps = at > 0 ? static_cast<std::size_t>(at) : 0;
  line.reserve(steps * indentUnit_.size() + text.size());
  for (std::size_t i = 0; i < steps; ++i) line += indentUnit_;
  line += text;
}

void AegTextVisitor::append(std::string_view text) {
  // With no line yet, one is started first, because back() on an empty vector is undefined.
  if (lines.empty()) lines.emplace_back();
  lines.back() += text;
}

void AegTextVisitor::visit(EvCell& cell) {
  ogm::withStackSpace([&] { cell.accept(*this); });
}

void AegTextVisitor::visitAt(int32_t steps, EvCell& cell) {
  // The level comes back also when a visit throws (a pool that fails).
  struct Raise {
    int32_t& level;
    int32_t steps;
    ~Raise() { level -= steps; }
  } raise{level, steps};
  level += steps;
  visit(cell);
}

void AegTextVisitor::writePending() {
  while (!pending.empty()) {
    EvCell* cell = pending.front();
    pending.pop_front();
    // The cell is marked as printed before its definition is written. A function that calls itself
    // queues its own cell again while being written; insert then returns false for that entry and
    // the loop ends.
    if (printed.insert(cellIdentity(*cell)).second) writeDefinition(*cell);
  }
}

EvCell* targetOf(EvCell& cell) noexcept {
  try {
    EvCell* target = cell.target();
    return target != nullptr ? target : &cell;
  } catch (const std::exception&) {
    return &cell;  // a definition whose cell was never built
  }
}

EvCell* subCellOf(EvCell& cell, int32_t i) noexcept {
  EvCell* block = cell.payloadPointer<EvCell>();
  // Only a missing block and a negative index are caught here. The caller keeps i within the
  // block, usually by way of argumentCountOf or elementCountOf.
  return block != nullptr && i >= 0 ? block + i : nullptr;
}

int32_t argumentCountOf(EvCell& cell) {
  // A zero payload means there is no block, so the cell is not asked for its count.
  if (cell.payload() == 0) return 0;
  const int32_t n = cell.argumentCount();
  return n > 0 ? n : 0;
}

int32_t elementCountOf(EvCell& cell) {
  auto* closure = dynamic_cast<EvUniversalClosureCell*>(&cell);
  return closure != nullptr && cell.payload() != 0 ? closure->count() : 0;
}

const LibraryFunctionEntry* catalogEntryOf(const EvCell& cell) noexcept {
  const UnifiedLibrary* catalog = currentFunctionCatalog();
  if (catalog == nullptr) return nullptr;
  const auto& entries = catalog->entriesByClass();
  auto it = entries.find(cell.classIdentity());
  return it != entries.end() ? &it->second : nullptr;
}

std::string_view shownText(const kvu::kvuStdString& text) noexcept {
  return text.isNull() ? std::string_view("Null") : text.view();
}

std::string cellTypeText(EvCell& cell) {
  FENU_DataTypes::DataType type = FENU_DataTypes::UndefinedDataType;
  cell.getDataType(type);
  return type->GetText().str();
}

std::string addressText(const EvCell& cell) { return kvu::toHexString(&cell).str(); }

std::string payloadText(const EvCell& cell) { return kvu::toHexString(cell.payload()).str(); }

std::string_view extendedArgumentName(const std::vector<kvu::kvuStdString>& names, uint64_t index) noexcept {
  // With the names a and b, index 1 gives a, index 2 gives b, and 0 or 3 gives the placeholder.
  // Zero has to be refused before the subtraction below, which would wrap.
  if (index < 1 || index > names.size()) return "???";
  return shownText(names[index - 1]);
}

std::string floatCellText(EvCell& cell) {
  // The cast is unchecked, here and in the two functions below, so each may be called only with a
  // cell of its own kind.
  return kvu::floatToString(static_cast<EvFloatCell&>(cell).value(), '.', true).str();
}

std::string dateTimeCellText(EvCell& cell) { return static_cast<EvDateTimeCell&>(cell).value().toString(); }

std::string stringCellText(EvCell& cell) {
  const kvu::kvuStdString value{std::string_view(static_cast<EvStringCell&>(cell).text())};
  // NULL is written without quotes, which keeps it apart from a string whose text is Null.
  if (value.isNull()) return "Null";
  std::string text("\"");
  text += value.encodeLiteral().str();
  text += '"';
  return text;
}

bool parameterNames(const FENU_Parser::NameDefinition& definition, std::string& out) {
  const FENU_Parser::NameContext* context = definition.localContext();
  // On this path out keeps its old content, so the caller must test the result before using it.
  if (context == nullptr || context->parameters() == nullptr) return false;
  out = FENU_Parser::parameterListText(definition, FENU_Parser::ParameterOrder::byPosition).str();
  return true;
}

}  // namespace FENU_Evaluator
