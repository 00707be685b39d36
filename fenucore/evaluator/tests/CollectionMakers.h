#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/ListCells.h"
#include "fenucore/evaluator/PrimitiveCells.h"

namespace fenu_test {

// A pool cell owned by a test: released and given back when it ends.
struct ReleaseCell {
  void operator()(FENU_Evaluator::EvCell* cell) const { FENU_Evaluator::EvCell::releaseAndFree(cell); }
};
using OwnedCell = std::unique_ptr<FENU_Evaluator::EvCell, ReleaseCell>;

template <class Cell, class... Args>
OwnedCell makeCell(Args&&... args) {
  return OwnedCell(new (FENU_Evaluator::allocateThreadCell()) Cell(std::forward<Args>(args)...));
}

inline OwnedCell intCell(int64_t v) { return makeCell<FENU_Evaluator::EvIntegerCell>(v); }
inline OwnedCell stringCell(std::string_view text) { return makeCell<FENU_Evaluator::EvStringCell>(text); }

// New pool cells for a callee that takes them over.
inline FENU_Evaluator::EvCell* newIntCell(int64_t v) { return intCell(v).release(); }
inline FENU_Evaluator::EvCell* newStringCell(std::string_view text) { return stringCell(text).release(); }
inline FENU_Evaluator::EvCell* newBoolCell(bool v) { return makeCell<FENU_Evaluator::EvBoolCell>(v).release(); }

inline std::vector<OwnedCell> intCells(std::initializer_list<int64_t> values) {
  std::vector<OwnedCell> cells;
  for (int64_t v : values) cells.push_back(intCell(v));
  return cells;
}

inline std::vector<OwnedCell> stringCells(std::initializer_list<const char*> texts) {
  std::vector<OwnedCell> cells;
  for (const char* t : texts) cells.push_back(stringCell(t));
  return cells;
}

inline std::vector<OwnedCell> intRange(int64_t first, int64_t count) {
  std::vector<OwnedCell> cells;
  for (int64_t i = 0; i < count; ++i) cells.push_back(intCell(first + i));
  return cells;
}

// The two shapes of a list literal, from its element cells (moved in, each
// pool cell going back unreleased): a chain of simple elements made from
// the last to the first (literals up to 49 elements), and one array
// segment over an array of the cells (literals from 50 on).
inline OwnedCell chainList(std::vector<OwnedCell> cells, bool holdsValues = true) {
  using namespace FENU_Evaluator;
  EvListElement* next = nullptr;
  for (auto it = cells.rbegin(); it != cells.rend(); ++it) {
    EvListElement* element = new EvSimpleListElement(holdsValues, **it, next);
    freeThreadCell(it->release());
    if (next != nullptr) next->releaseReference();  // the new element holds it now
    next = element;
    next->addReference();
  }
  OwnedCell list = makeCell<EvListCell>(next);
  if (next != nullptr) next->releaseReference();
  return list;
}

inline FENU_Evaluator::EvArrayCellData_Cell* arrayOf(std::vector<OwnedCell> cells, bool holdsValues = true) {
  using namespace FENU_Evaluator;
  EvArrayCellData_Cell* data = EvArrayCellData_Cell::create(static_cast<int64_t>(cells.size()));
  for (std::size_t i = 0; i < cells.size(); ++i) {
    EvCell::rawCopy(&data->element(i), *cells[i]);
    freeThreadCell(cells[i].release());
  }
  data->setHoldsValues(holdsValues);
  return data;
}

inline OwnedCell segmentList(std::vector<OwnedCell> cells, bool holdsValues = true) {
  using namespace FENU_Evaluator;
  return makeCell<EvListCell>(EvArrayListElement::create(arrayOf(std::move(cells), holdsValues), 0, holdsValues));
}

inline OwnedCell arrayCell(std::vector<OwnedCell> cells, bool holdsValues = true) {
  return makeCell<FENU_Evaluator::EvArrayCell_Cell>(arrayOf(std::move(cells), holdsValues));
}

inline OwnedCell intArray(std::initializer_list<long long> values) {
  using namespace FENU_Evaluator;
  auto* data = EvArrayCellData_Optimized<long long>::create(static_cast<int64_t>(values.size()));
  long long* out = data->elements();
  for (long long v : values) *out++ = v;
  return makeCell<EvArrayCell_Optimized<long long>>(data);
}

inline kvu::kvuStdString textOf(FENU_Evaluator::EvCell& cell, bool quoted = false) {
  kvu::kvuStdString text;
  cell.toText(text, quoted);
  return text;
}

inline std::string shortTextOf(FENU_Evaluator::EvCell& cell) {
  kvu::kvuStdString text;
  cell.toShortText(text, false);
  return text.str();
}

inline std::string sourceTextOf(FENU_Evaluator::EvCell& cell, uint16_t indent) {
  kvu::kvuStdString text;
  cell.toSourceText(text, indent);
  return text.str();
}

// The code of the EvException f throws (0 if none), with its sub-code and
// text when asked.
inline int codeOf(const std::function<void()>& f, int* subCode = nullptr, std::string* message = nullptr) {
  try {
    f();
  } catch (const FENU_Evaluator::EvException& e) {
    if (subCode != nullptr) *subCode = e.subCode;
    if (message != nullptr) *message = e.text.str();
    return e.code;
  }
  return 0;
}

}  // namespace fenu_test
