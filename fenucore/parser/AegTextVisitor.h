#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fenucore/evaluator/AegVisitor.h"
#include "fenucore/parser/CellOrigins.h"
#include "fenucore/util/kvuStdString.h"

namespace FENU_Evaluator {

struct LibraryFunctionEntry;

// What the two printers of an evaluation graph share: the lines written so
// far, the nesting level, and the work list of definitions. Calls and
// references do not descend into the definitions they reach: they queue
// them, and the work loop writes each definition once, so that recursion
// follows only the nesting of expressions (and enters every level through
// ogm::withStackSpace, so any depth prints).
class AegTextVisitor : public DefaultAegVisitor_Full {
 public:
  // The lines, each followed by "\n", after the heading.
  kvu::kvuStdString text(std::string_view heading) const;

 protected:
  // The indentation of one level (three blanks, or ":  ").
  explicit AegTextVisitor(std::string_view indentUnit) : indentUnit_(indentUnit) {}

  // Writes one queued definition.
  virtual void writeDefinition(EvCell& cell) = 0;

  // A new last line indented to the level (or not indented).
  void push(std::string_view text) { pushAt(level, text); }
  void pushAt(int32_t at, std::string_view text);
  void pushPlain(std::string_view text) { lines.emplace_back(text); }
  // Added to the end of the last line.
  void append(std::string_view text);

  // accept on the cell at the current level, or with the level raised by
  // the given steps for the visit.
  void visit(EvCell& cell);
  void visitAt(int32_t steps, EvCell& cell);

  // Queues the definition a call or reference reaches.
  void queue(EvCell& definition) { pending.push_back(&definition); }
  // Writes every queued definition not written yet, in queue order; the
  // definitions written may queue more.
  void writePending();

  // Empties the names for a named-expression context and gives back the
  // enclosing context's names when it ends.
  class ScopedNames {
   public:
    explicit ScopedNames(std::vector<kvu::kvuStdString>& names) : names_(names), enclosing_(std::move(names)) {
      names_.clear();
    }
    ~ScopedNames() { names_ = std::move(enclosing_); }
    ScopedNames(const ScopedNames&) = delete;
    ScopedNames& operator=(const ScopedNames&) = delete;

   private:
    std::vector<kvu::kvuStdString>& names_;
    std::vector<kvu::kvuStdString> enclosing_;
  };

  int32_t level = 0;
  std::vector<std::string> lines;
  std::set<CellIdentity> printed;
  std::deque<EvCell*> pending;
  std::vector<kvu::kvuStdString> names;

 private:
  std::string indentUnit_;
};

// The texts both printers write.

// The cell a reference or proxy stands for; the cell itself when it stands
// for nothing else (also a definition whose cell was never built).
EvCell* targetOf(EvCell& cell) noexcept;
// Sub-cell i of a cell that owns a block of sub-cells; null when it has
// none.
EvCell* subCellOf(EvCell& cell, int32_t i) noexcept;
// The number of argument sub-cells: 0 for a cell without a block.
int32_t argumentCountOf(EvCell& cell);
// The number of elements of a cell with an element array (a universal
// closure, such as a named-expression context: its expressions, then the
// body); 0 for any other cell.
int32_t elementCountOf(EvCell& cell);
// The catalog entry of a built-in cell's class in the current thread's
// function catalog; null without one.
const LibraryFunctionEntry* catalogEntryOf(const EvCell& cell) noexcept;
// "Null" for the NULL marker, the text otherwise.
std::string_view shownText(const kvu::kvuStdString& text) noexcept;
// The text of the type the cell gives when asked from Undefined.
std::string cellTypeText(EvCell& cell);
// Lower-case hexadecimal of the cell's address and of its payload.
std::string addressText(const EvCell& cell);
std::string payloadText(const EvCell& cell);
// The name of the extended argument's named expression (a 1-based index
// into names); "???" outside the list.
std::string_view extendedArgumentName(const std::vector<kvu::kvuStdString>& names, uint64_t index) noexcept;
// The element text of the value cells (the float text always has a ".").
std::string floatCellText(EvCell& cell);
std::string dateTimeCellText(EvCell& cell);
std::string stringCellText(EvCell& cell);
// The parameter names of a definition's parameter table in position order
// as " a, b " (empty for an empty table); false when the definition has no
// local context or no parameter table.
bool parameterNames(const FENU_Parser::NameDefinition& definition, std::string& out);

}  // namespace FENU_Evaluator
