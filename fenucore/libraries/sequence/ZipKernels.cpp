// zip, cross and groupBy over ranges of either form: one template per
// kernel covers the four pairs of a run of cells and a list range.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <new>
#include <vector>

#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/FilledValues.h"
#include "fenucore/evaluator/MapCells.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/TupleCells.h"
#include "fenucore/libraries/sequence/SequenceAlgorithms.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvArrayCellData_Cell;
using FENU_Evaluator::EvArrayFilling;
using FENU_Evaluator::EvaluationState;
using FENU_Evaluator::EvCell;
using FENU_Evaluator::EvIntegerCell;

namespace {

// A copy of value in slot, which holds nothing; when the copy cannot own
// its share, the slot is left empty.
void copyIntoSlot(EvCell& slot, EvCell& value) {
  try {
    EvCell::rawCopy(&slot, value)->afterCopy();
  } catch (...) {
    new (&slot) EvCell();
    throw;
  }
}

// The pair (a, b) of copies, made in out (which holds nothing).
void makePair(EvCell& out, EvCell& a, EvCell& b) {
  auto* pair = new (&out) FENU_Evaluator::EvDynamicTupleCell(2);
  try {
    copyIntoSlot(pair->element(0), a);
    copyIntoSlot(pair->element(1), b);
  } catch (...) {
    pair->release();
    throw;
  }
}

// len(a) x len(b), refused from 2^32. With both factors below 2^32 the
// product of 64 bits is exact; a larger factor alone is too many.
uint64_t crossCount(uint64_t lenA, uint64_t lenB) {
  constexpr auto kLimit = static_cast<uint64_t>(FENU_Evaluator::IEvArrayCellData::kCountLimit);
  if (lenA == 0 || lenB == 0) return 0;
  if (lenA >= kLimit || lenB >= kLimit || lenA * lenB >= kLimit) throw FENU_Evaluator::EvException(2, 1);
  return lenA * lenB;
}

EvArrayCellData_Cell* newData(uint64_t count) { return EvArrayCellData_Cell::create(static_cast<int64_t>(count)); }

// fn applied into out to the pushed arguments: the index i when given
// (withIndex), then a copy of the value, for each (index, value) of items.
struct Argument {
  bool withIndex;
  int64_t index;
  EvCell& value;
};

void applyInto(EvaluationState& state, EvCell& fn, EvCell& out, std::initializer_list<Argument> arguments) {
  uint32_t count = 0;
  for (const Argument& argument : arguments) {
    if (argument.withIndex) {
      state.pushMoved(EvIntegerCell(argument.index));
      ++count;
    }
    state.pushCopy(argument.value);
    ++count;
  }
  state.pushFrame(count);
  fn.applyTo(out);
  state.popFrame();
}

// Pool cells of keys found so far, released when the scope ends unless
// moved into data.
class GroupKeys {
 public:
  GroupKeys() = default;
  ~GroupKeys() {
    for (EvCell* key : keys_)
      if (key != nullptr) EvCell::releaseAndFree(key);
  }
  GroupKeys(const GroupKeys&) = delete;
  GroupKeys& operator=(const GroupKeys&) = delete;

  // The index of the first key whose compare with key is 0, or size().
  std::size_t find(EvCell& key) const {
    std::size_t i = 0;
    while (i < keys_.size() && keys_[i]->compare(key) != 0) ++i;
    return i;
  }
  std::size_t size() const noexcept { return keys_.size(); }
  // The scope owns the key from now on.
  void add(TakenCell& key) {
    keys_.push_back(nullptr);
    keys_.back() = key.take();
  }
  // Every key moved into data (its cells go back to the pool unreleased).
  void moveInto(EvArrayCellData_Cell& data) {
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      EvCell::moveTo(keys_[i], data.element(i));
      keys_[i] = nullptr;
    }
  }

 private:
  std::vector<EvCell*> keys_;
};

}  // namespace

template <SequenceRange A, SequenceRange B>
EvArrayCellData_Cell* SequenceAlgorithms::zipRanges(const A& a, const B& b) {
  const uint64_t n = std::min(a.size(), b.size());
  if (n == 0) return nullptr;
  EvArrayFilling filling(newData(n));
  typename A::Position p = a.begin();
  typename B::Position q = b.begin();
  for (uint64_t i = 0; i < n; ++i, A::next(p), B::next(q)) {
    makePair(filling.nextCell(), A::valueAt(p), B::valueAt(q));
    filling.filledOne();
  }
  return filling.done();
}

template <SequenceRange A, SequenceRange B>
EvArrayCellData_Cell* SequenceAlgorithms::zipByRanges(const A& a, const B& b, EvCell& fn, bool withIndex) {
  const uint64_t n = std::min(a.size(), b.size());
  if (n == 0) return nullptr;
  EvaluationState& state = FENU_Evaluator::currentEvaluationState();
  EvArrayFilling filling(newData(n));
  typename A::Position p = a.begin();
  typename B::Position q = b.begin();
  for (uint64_t i = 0; i < n; ++i, A::next(p), B::next(q)) {
    applyInto(state, fn, filling.nextCell(),
              {{withIndex, static_cast<int64_t>(i), A::valueAt(p)}, {false, 0, B::valueAt(q)}});
    filling.filledOne();
  }
  return filling.done();
}

template <SequenceRange A, SequenceRange B>
EvArrayCellData_Cell* SequenceAlgorithms::crossRanges(const A& a, const B& b) {
  const uint64_t n = crossCount(a.size(), b.size());
  if (n == 0) return nullptr;
  EvArrayFilling filling(newData(n));
  for (typename A::Position p = a.begin(); p != a.end(); A::next(p))
    for (typename B::Position q = b.begin(); q != b.end(); B::next(q)) {
      makePair(filling.nextCell(), A::valueAt(p), B::valueAt(q));
      filling.filledOne();
    }
  return filling.done();
}

template <SequenceRange A, SequenceRange B>
EvArrayCellData_Cell* SequenceAlgorithms::crossByRanges(const A& a, const B& b, EvCell& fn, bool withIndex) {
  const uint64_t n = crossCount(a.size(), b.size());
  if (n == 0) return nullptr;
  EvaluationState& state = FENU_Evaluator::currentEvaluationState();
  EvArrayFilling filling(newData(n));
  int64_t i = 0;
  for (typename A::Position p = a.begin(); p != a.end(); A::next(p), ++i) {
    int64_t j = 0;
    for (typename B::Position q = b.begin(); q != b.end(); B::next(q), ++j) {
      applyInto(state, fn, filling.nextCell(), {{withIndex, i, A::valueAt(p)}, {withIndex, j, B::valueAt(q)}});
      filling.filledOne();
    }
  }
  return filling.done();
}

template <SequenceRange R>
EvCell* SequenceAlgorithms::groupByRange(const R& range, EvCell& fn) {
  EvaluationState& state = FENU_Evaluator::currentEvaluationState();
  GroupKeys keys;
  std::deque<ListChain> groups;
  for (typename R::Position p = range.begin(); p != range.end(); R::next(p)) {
    EvCell& x = R::valueAt(p);
    state.pushCopy(x);
    state.pushFrame(1);
    TakenCell key(fn.applyToNew());
    state.popFrame();
    const std::size_t g = keys.find(*key);
    if (g == keys.size()) {
      groups.emplace_back();
      keys.add(key);
    }
    groups[g].append(newCopyOf(x));
  }
  if (keys.size() == 0) return mapOverBodies(nullptr, nullptr);
  EvArrayFilling values(newData(keys.size()));
  for (ListChain& group : groups) {
    EvCell* list = group.takeList();
    EvCell::moveTo(list, values.nextCell());
    values.filledOne();
  }
  EvArrayCellData_Cell* keyData = newData(keys.size());
  keys.moveInto(*keyData);
  return mapOverBodies(keyData, values.done());
}

EvCell* SequenceAlgorithms::mapOverBodies(EvArrayCellData_Cell* keys, EvArrayCellData_Cell* values) {
  try {
    return FENU_Evaluator::newFilledValue([=](EvCell& out) { new (&out) FENU_Evaluator::EvMapCell(keys, values); });
  } catch (...) {
    if (keys != nullptr && keys->referenceCount() == 0) keys->releaseToPool();
    if (values != nullptr && values->referenceCount() == 0) values->releaseToPool();
    throw;
  }
}

#define FENU_ZIP_KERNELS(A, B)                                                                                  \
  template EvArrayCellData_Cell* SequenceAlgorithms::zipRanges<A, B>(const A&, const B&);                       \
  template EvArrayCellData_Cell* SequenceAlgorithms::zipByRanges<A, B>(const A&, const B&, EvCell&, bool);      \
  template EvArrayCellData_Cell* SequenceAlgorithms::crossRanges<A, B>(const A&, const B&);                     \
  template EvArrayCellData_Cell* SequenceAlgorithms::crossByRanges<A, B>(const A&, const B&, EvCell&, bool);
FENU_ZIP_KERNELS(CellRun, CellRun)
FENU_ZIP_KERNELS(CellRun, CursorRange)
FENU_ZIP_KERNELS(CursorRange, CellRun)
FENU_ZIP_KERNELS(CursorRange, CursorRange)
#undef FENU_ZIP_KERNELS

template EvCell* SequenceAlgorithms::groupByRange<CellRun>(const CellRun&, EvCell&);
template EvCell* SequenceAlgorithms::groupByRange<CursorRange>(const CursorRange&, EvCell&);

}  // namespace FENU_Libraries
