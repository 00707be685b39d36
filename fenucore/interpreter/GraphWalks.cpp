#include "fenucore/interpreter/GraphWalks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <typeinfo>
#include <vector>

#include "fenucore/evaluator/AegVisitor.h"
#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/ListCells.h"
#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/evaluator/QueryCells.h"
#include "fenucore/evaluator/ReferenceCells.h"
#include "fenucore/evaluator/TransactionCells.h"
#include "fenucore/evaluator/TupleCells.h"
#include "fenucore/libraries/core/Conditionals.h"
#include "fenucore/parser/AegTextVisitor.h"
#include "fenucore/parser/CellOrigins.h"

namespace FENU_Interpreter {

using FENU_Evaluator::EvCell;

namespace {

// Puts the cells a cell leads to on the walk's stack.
class ChildCollector final : public FENU_Evaluator::DefaultAegVisitor_Full {
 public:
  explicit ChildCollector(std::vector<EvCell*>& pending) : pending_(pending) {}

  void VisitCell(EvCell&) override {}
  void VisitIndirectionCell(EvCell& cell) override { target(cell, cell.payloadPointer<EvCell>()); }
  void VisitClosureCell(EvCell& cell) override {
    arguments(cell, FENU_Evaluator::argumentCountOf(cell));
    // A switch keeps its case values and results outside its block.
    if (typeid(cell) != typeid(FENU_Libraries::sopSystemSwitch)) return;
    const FENU_Libraries::EvSwitchData* data = static_cast<FENU_Libraries::sopSystemSwitch&>(cell).data();
    if (data == nullptr) return;
    for (EvCell* result : data->branches) pending_.push_back(result);
    for (EvCell* value : data->caseValues) pending_.push_back(value);
  }
  void VisitFunctionCell(EvCell& cell) override { withBody(cell); }
  void VisitDynamicFunctionCell(EvCell& cell) override { withBody(cell); }
  void VisitUniversalClosureCell(EvCell& cell) override { arguments(cell, FENU_Evaluator::elementCountOf(cell)); }
  void VisitNamedExpFunctionContextWrapper(EvCell& cell) override {
    arguments(cell, FENU_Evaluator::elementCountOf(cell));
  }
  void VisitStaticTupleCell(EvCell& cell) override { VisitClosureCell(cell); }
  void VisitStaticRecordCell(EvCell& cell) override { VisitClosureCell(cell); }
  void VisitDynamicTupleCell(EvCell& cell) override { VisitClosureCell(cell); }
  void VisitDynamicRecordCell(EvCell& cell) override { VisitClosureCell(cell); }
  void VisitRecordAttributeUpdater(EvCell& cell) override { VisitClosureCell(cell); }
  void VisitTupleAttributeUpdater(EvCell& cell) override { VisitClosureCell(cell); }
  void VisitFunctionReferenceCell(EvCell& cell) override { target(cell, cell.payloadPointer<EvCell>()); }
  void VisitNamedExpReferenceCell(EvCell& cell) override { target(cell, cell.payloadPointer<EvCell>()); }
  void VisitCachedNamedExpressionCell(EvCell& cell) override {
    // The block begins with the cell that holds the expression: its
    // payload, the block's second word, points to it.
    if (cell.payload() == 0) return;
    uintptr_t expression;
    std::memcpy(&expression, cell.payloadPointer<const unsigned char>() + sizeof(uintptr_t), sizeof expression);
    target(cell, reinterpret_cast<EvCell*>(expression));
  }
  void VisitBinaryFunctionCell(EvCell& cell) override { VisitClosureCell(cell); }
  void VisitArrayCell(EvCell& cell) override {
    auto* array = dynamic_cast<FENU_Evaluator::EvArrayCell_Cell*>(&cell);
    FENU_Evaluator::EvArrayCellData_Cell* data = array != nullptr ? array->arrayData() : nullptr;
    if (data == nullptr) return;
    for (uint64_t i = data->count(); i > 0; --i) pending_.push_back(&data->element(i - 1));
  }
  void VisitListCell(EvCell& cell) override {
    auto* list = dynamic_cast<FENU_Evaluator::EvListCell*>(&cell);
    if (list == nullptr) return;
    std::vector<EvCell*> values;
    for (auto at = FENU_Evaluator::EvListCursor::begin(list->first()); !at.atEnd(); at.next())
      values.push_back(at.value());
    pending_.insert(pending_.end(), values.rbegin(), values.rend());
  }

 private:
  void target(EvCell& cell, EvCell* referenced) {
    if (referenced != nullptr && referenced != &cell) pending_.push_back(referenced);
  }
  void arguments(EvCell& cell, int32_t count) {
    for (int32_t i = count - 1; i >= 0; --i)
      if (EvCell* sub = FENU_Evaluator::subCellOf(cell, i)) pending_.push_back(sub);
  }
  // A call: its arguments and, behind them, the called body.
  void withBody(EvCell& cell) {
    const int32_t n = FENU_Evaluator::argumentCountOf(cell);
    if (EvCell* body = FENU_Evaluator::subCellOf(cell, n)) pending_.push_back(body);
    arguments(cell, n);
  }

  std::vector<EvCell*>& pending_;
};

// Answers whether a visited cell reads state of the request.
class RequestStateProbe final : public FENU_Evaluator::DefaultAegVisitor_Full {
 public:
  bool found = false;

  void VisitCell(EvCell&) override {}
  void VisitIndirectionCell(EvCell& cell) override { found = isUnsetPlaceholder(cell); }
  void VisitClosureCell(EvCell& cell) override {
    const FENU_Evaluator::LibraryFunctionEntry* entry = FENU_Evaluator::catalogEntryOf(cell);
    found = entry != nullptr && entry->isRequestDependent;
  }
  void VisitUndeterministic(EvCell&) override { found = true; }
  void VisitTransactionCommandCell(EvCell&) override { found = true; }
  void VisitQueryCell(EvCell&) override { found = true; }
  void VisitRefCountValueCell(EvCell& cell) override {
    // Query and transaction cells report themselves as counted values.
    found = dynamic_cast<FENU_Evaluator::EvTransactionCell*>(&cell) != nullptr ||
            dynamic_cast<FENU_Evaluator::EvQueryCell*>(&cell) != nullptr;
  }
};

// The distinct cells a walk has been through. Open addressing in one array
// sized from the expected number of cells: a walk of a big graph neither
// allocates a node per cell, nor chases those nodes (scattered over the
// heap) at each look-up, rehash and release, nor holds an old and a new
// table at once while it grows. It grows only when the expectation was
// short. A slot whose class word is 0 is free: every cell has a class.
class WalkedCells {
 public:
  explicit WalkedCells(std::size_t expected) : slots_(capacityFor(expected)) {}

  // False when the cell was there already.
  bool insert(const FENU_Evaluator::CellIdentity& identity) {
    if (used_ + 1 > slots_.size() / 4 * 3) grow();
    if (!place(slots_, identity)) return false;
    ++used_;
    return true;
  }

 private:
  // Half as many again as expected: the table stays under three quarters
  // full, where it would grow.
  static std::size_t capacityFor(std::size_t expected) { return std::max<std::size_t>(64, expected / 2 * 3 + 2); }

  static bool place(std::vector<FENU_Evaluator::CellIdentity>& slots, const FENU_Evaluator::CellIdentity& identity) {
    // The product's high word spreads every bit of the identity over the
    // whole table, whatever its size.
    const uint64_t hash = (identity.payload ^ (identity.classWord * 0xC2B2AE3D27D4EB4Fu)) * 0x9E3779B97F4A7C15u;
    const std::size_t n = slots.size();
    auto at = static_cast<std::size_t>((static_cast<unsigned __int128>(hash ^ (hash >> 29)) * n) >> 64);
    for (;;) {
      FENU_Evaluator::CellIdentity& slot = slots[at];
      if (slot.classWord == 0) {
        slot = identity;
        return true;
      }
      if (slot == identity) return false;
      if (++at == n) at = 0;
    }
  }

  void grow() {
    std::vector<FENU_Evaluator::CellIdentity> larger(slots_.size() * 2);
    for (const FENU_Evaluator::CellIdentity& identity : slots_)
      if (identity.classWord != 0) place(larger, identity);
    slots_.swap(larger);
  }

  std::vector<FENU_Evaluator::CellIdentity> slots_;
  std::size_t used_ = 0;
};

// Walks ask this of every cell; the class is final, and a failing
// dynamic_cast costs a comparison of class names.
bool isSelfProxy(EvCell& cell) { return typeid(cell) == typeid(FENU_Evaluator::EvUpdatableSelfProxyCell); }

}  // namespace

bool isUnsetPlaceholder(EvCell& cell) {
  if (!isSelfProxy(cell)) return false;
  EvCell* target = cell.payloadPointer<EvCell>();
  return target == nullptr || target == &cell || (isSelfProxy(*target) && target->payloadPointer<EvCell>() == target);
}

bool walkGraph(EvCell& root, const std::function<bool(EvCell&)>& visit, std::size_t expectedCells) {
  std::vector<EvCell*> pending{&root};
  WalkedCells walked(expectedCells);
  ChildCollector collector(pending);
  while (!pending.empty()) {
    EvCell* cell = pending.back();
    pending.pop_back();
    if (visit(*cell)) return true;
    if (!walked.insert(FENU_Evaluator::cellIdentity(*cell))) continue;
    cell->accept(collector);
  }
  return false;
}

void collapseSelfProxies(EvCell& root, std::size_t expectedCells) {
  // A copy collapses into its target's class and payload; the placeholder
  // itself (pointing at its own storage) is the definition's cell only once
  // it has been set, and then it is no proxy any more.
  const auto collapse = [](EvCell& cell) {
    if (isSelfProxy(cell)) FENU_Evaluator::EvUpdatableSelfProxyCell::collapse(cell);
    return false;
  };
  walkGraph(root, collapse, expectedCells);
}

bool reachesRequestState(EvCell& root) {
  return walkGraph(root, [](EvCell& cell) {
    RequestStateProbe probe;
    cell.accept(probe);
    return probe.found;
  });
}

}  // namespace FENU_Interpreter
