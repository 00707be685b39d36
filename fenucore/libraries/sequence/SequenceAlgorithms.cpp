#include "fenucore/libraries/sequence/SequenceAlgorithms.h"

#include <algorithm>
#include <bit>
#include <new>
#include <type_traits>

#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/FilledValues.h"
#include "fenucore/evaluator/IntArgumentFrame.h"
#include "fenucore/evaluator/ListCells.h"
#include "fenucore/evaluator/PlainCells.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/libraries/core/Operators.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvArrayCellData_Cell;
using FENU_Evaluator::EvArrayFilling;
using FENU_Evaluator::EvaluationState;
using FENU_Evaluator::EvCell;
using FENU_Evaluator::EvIntegerCell;

namespace {

// The pool cell's value moves onto the stack; the emptied cell goes back
// to the pool unreleased. When the stack cannot grow, the cell stays with
// its owner.
void pushMovedCell(EvaluationState& state, TakenCell& cell) {
  state.pushMoved(*cell);
  FENU_Evaluator::freeCells<1>(cell.take());
}

using IntFrame1 = FENU_Evaluator::IntArgumentFrame<1>;
using IntFrame2 = FENU_Evaluator::IntArgumentFrame<2>;

bool isInt(const EvCell& value) noexcept {
  return value.classIdentity() == FENU_Evaluator::classIdentityOf<EvIntegerCell>(int64_t{0});
}

// pred(value), the value pushed as a copy.
bool holds(EvaluationState& state, EvCell& pred, EvCell& value) {
  state.pushCopy(value);
  state.pushFrame(1);
  const bool answer = pred.applyAsBool();
  state.popFrame();
  return answer;
}

const FENU_Evaluator::PlainCells& plainCells() {
  static const FENU_Evaluator::PlainCells plain;
  return plain;
}

void copyInto(EvCell& out, EvCell& value) { plainCells().copy(out, value); }

// copyInto, true when the copy is plain.
bool copyIntoNotingPlain(const FENU_Evaluator::PlainCells& plain, EvCell& out, EvCell& value) {
  EvCell* copied = EvCell::rawCopy(&out, value);
  if (plain.holds(*copied)) return true;
  copied->afterCopy();
  return false;
}

// i wrapped into [0, n) for n > 0: -1 is the last position. Indexes are
// mostly in [-n, n), which need no division.
uint64_t wrappedIndex(int64_t i, int64_t n) noexcept {
  if (i >= 0 && i < n) return static_cast<uint64_t>(i);
  if (i < 0 && i >= -n) return static_cast<uint64_t>(i + n);
  int64_t r = i % n;
  if (r < 0) r += n;
  return static_cast<uint64_t>(r);
}

int64_t nextIndex(int64_t i) noexcept { return static_cast<int64_t>(static_cast<uint64_t>(i) + 1); }

// A scratch vector of cell addresses.
std::vector<EvCell*> addresses() {
  std::vector<EvCell*> cells;
  cells.reserve(20);
  return cells;
}

EvArrayCellData_Cell* newData(uint64_t count) { return EvArrayCellData_Cell::create(static_cast<int64_t>(count)); }

// New data of copies of the addressed cells, in order; null for none.
EvArrayCellData_Cell* copiesOf(const std::vector<EvCell*>& cells) {
  if (cells.empty()) return nullptr;
  const FENU_Evaluator::PlainCells& plain = plainCells();
  EvArrayFilling filling(newData(cells.size()));
  bool allPlain = true;
  for (EvCell* cell : cells) {
    allPlain &= copyIntoNotingPlain(plain, filling.nextCell(), *cell);
    filling.filledOne();
  }
  EvArrayCellData_Cell* data = filling.done();
  data->setElementsPlain(allPlain);
  return data;
}

// New data of copies of the values from one position of a range to a later
// one; null for none.
template <SequenceRange R>
EvArrayCellData_Cell* copiesBetween(typename R::Position from, typename R::Position to) {
  const uint64_t n = R::distance(from, to);
  if (n == 0) return nullptr;
  EvArrayCellData_Cell* data = newData(n);
  if constexpr (std::is_same_v<R, CellRun>) {
    try {
      data->setElementsPlain(FENU_Evaluator::copyCellsNotingPlain(from, data->elements(), n));
    } catch (...) {
      data->abandon(0);  // the copy released what it copied
      throw;
    }
    return data;
  } else {
    const FENU_Evaluator::PlainCells& plain = plainCells();
    EvArrayFilling filling(data);
    bool allPlain = true;
    for (typename R::Position p = from; p != to; R::next(p)) {
      allPlain &= copyIntoNotingPlain(plain, filling.nextCell(), R::valueAt(p));
      filling.filledOne();
    }
    filling.done()->setElementsPlain(allPlain);
    return data;
  }
}

// The cells a vector of cell pointers designates, walked as a range.
struct CellPointers {
  using Position = EvCell* const*;
  static EvCell& valueAt(Position p) noexcept { return **p; }
  static void next(Position& p) noexcept { ++p; }
};

// fn(...fn(init, x0)..., xn) over the values from one position to another;
// init is consumed, the accumulator moved into each call.
template <class R>
EvCell* foldValues(typename R::Position from, typename R::Position to, EvCell* init, EvCell& fn) {
  TakenCell acc(init);
  EvaluationState& state = FENU_Evaluator::currentEvaluationState();
  typename R::Position p = from;
  if (p != to && isInt(*acc) && isInt(R::valueAt(p))) {
    // An Int accumulator (so an Int result of fn) over Ints: one frame for
    // all steps, fn's Int without a result cell; an operator over the
    // arguments needs no frame at all.
    int64_t value = acc->payloadInt();
    if (PlainIntOperator plain; plain.recognise(fn, 2)) {
      for (; p != to && isInt(R::valueAt(p)); R::next(p)) value = plain(value, R::valueAt(p).payloadInt());
    } else {
      IntFrame2 frame(state);
      FENU_Evaluator::withIntApplication(fn, [&](auto apply) {
        for (; p != to && isInt(R::valueAt(p)); R::next(p)) {
          frame.set(1, value);
          frame.set(2, R::valueAt(p).payloadInt());
          value = frame.applyBy(apply);
        }
      });
      frame.pop();
    }
    new (acc.get()) EvIntegerCell(value);
  }
  for (; p != to; R::next(p)) {
    pushMovedCell(state, acc);
    state.pushCopy(R::valueAt(p));
    state.pushFrame(2);
    acc.reset(fn.applyToNew());
    state.popFrame();
  }
  return acc.take();
}

// Pool cells holding kept values: released when the scope ends unless
// moved into data first.
class KeptCells {
 public:
  KeptCells() { cells_.reserve(20); }
  ~KeptCells() {
    for (EvCell* cell : cells_)
      if (cell != nullptr) EvCell::releaseAndFree(cell);
  }
  KeptCells(const KeptCells&) = delete;
  KeptCells& operator=(const KeptCells&) = delete;

  void keepCopyOf(EvCell& value) {
    EvCell*& slot = cells_.emplace_back(nullptr);
    void* cell = FENU_Evaluator::allocateCells<1>();
    try {
      copyInto(*static_cast<EvCell*>(cell), value);
    } catch (...) {
      FENU_Evaluator::freeCells<1>(cell);
      throw;
    }
    slot = std::launder(static_cast<EvCell*>(cell));
  }

  // New data with the kept values moved in, in order (their cells go back
  // to the pool); null for none.
  EvArrayCellData_Cell* moveIntoData() {
    if (cells_.empty()) return nullptr;
    EvArrayCellData_Cell* data = newData(cells_.size());
    for (std::size_t i = 0; i < cells_.size(); ++i) {
      EvCell::moveTo(cells_[i], data->element(i));
      cells_[i] = nullptr;
    }
    cells_.clear();
    return data;
  }

 private:
  std::vector<EvCell*> cells_;
};

}  // namespace

namespace {

// each(i) for i = from, from + step ... as iterateRange gives them.
template <class Each>
void forEachInRange(int64_t from, int64_t to, int64_t step, Each each) {
  const bool down = to < from;
  if (step == 0) step = down ? -1 : 1;
  // The distance and the stride as unsigned magnitudes give the count of
  // the steps after the first, so that the loop ends even where i would
  // leave the Int range; counted before the loop, it keeps only i, step and
  // the count in registers across each call.
  const uint64_t distance = down ? static_cast<uint64_t>(from) - static_cast<uint64_t>(to)
                                 : static_cast<uint64_t>(to) - static_cast<uint64_t>(from);
  const bool once = down ? step > 0 : step < 0;
  const uint64_t stride = step > 0 ? static_cast<uint64_t>(step) : 0 - static_cast<uint64_t>(step);
  uint64_t more = once ? 0 : distance / stride;
  int64_t i = from;
  for (;;) {
    each(i);
    if (more == 0) break;
    --more;
    i = static_cast<int64_t>(static_cast<uint64_t>(i) + static_cast<uint64_t>(step));
  }
}

}  // namespace

EvCell* SequenceAlgorithms::iterateRange(EvCell& fn, int64_t from, int64_t to, int64_t step, EvCell* init) {
  TakenCell acc(init);
  EvaluationState& state = FENU_Evaluator::currentEvaluationState();
  if (isInt(*acc)) {
    // The accumulator and fn's result share one type: Int. One frame serves
    // every step and fn gives its Int without a result cell; an operator
    // over the arguments needs no frame at all.
    int64_t value = acc->payloadInt();
    if (PlainIntOperator plain; plain.recognise(fn, 2)) {
      forEachInRange(from, to, step, [&](int64_t i) { value = plain(value, i); });
      new (acc.get()) EvIntegerCell(value);
      return acc.take();
    }
    IntFrame2 frame(state);
    FENU_Evaluator::withIntApplication(fn, [&](auto apply) {
      forEachInRange(from, to, step, [&](int64_t i) {
        frame.set(1, value);
        frame.set(2, i);
        value = frame.applyBy(apply);
      });
    });
    frame.pop();
    new (acc.get()) EvIntegerCell(value);
    return acc.take();
  }
  forEachInRange(from, to, step, [&](int64_t i) {
    pushMovedCell(state, acc);
    state.pushMoved(EvIntegerCell(i));
    state.pushFrame(2);
    acc.reset(fn.applyToNew());
    state.popFrame();
  });
  return acc.take();
}

EvCell* SequenceAlgorithms::repeatUntil(EvCell& fn, EvCell& cond, EvCell* x) {
  TakenCell value(x);
  EvaluationState& state = FENU_Evaluator::currentEvaluationState();
  for (;;) {
    if (holds(state, cond, *value)) return value.take();
    pushMovedCell(state, value);
    state.pushFrame(1);
    value.reset(fn.applyToNew());
    state.popFrame();
  }
}

template <SequenceRange R>
EvArrayCellData_Cell* SequenceAlgorithms::copyRange(const R& range) {
  return copiesBetween<R>(range.begin(), range.end());
}

template <SequenceRange R>
void SequenceAlgorithms::collectMatching(const R& range, EvCell& pred, std::vector<EvCell*>& matches,
                                         int64_t limit) {
  EvaluationState& state = FENU_Evaluator::currentEvaluationState();
  int64_t found = 0;
  typename R::Position p = range.begin();
  if (p != range.end() && isInt(R::valueAt(p))) {
    // Ints: one frame for all the tests.
    IntFrame1 frame(state);
    FENU_Evaluator::withBoolApplication(pred, [&](auto apply) {
      for (; p != range.end() && isInt(R::valueAt(p)); R::next(p)) {
        EvCell& x = R::valueAt(p);
        frame.set(1, x.payloadInt());
        if (!frame.applyBy(apply)) continue;
        matches.push_back(&x);
        if (++found == limit) break;
      }
    });
    frame.pop();
    if (limit > 0 && found == limit) return;
  }
  for (; p != range.end(); R::next(p)) {
    EvCell& x = R::valueAt(p);
    if (!holds(state, pred, x)) continue;
    matches.push_back(&x);
    if (++found == limit) return;
  }
}

template <SequenceRange R>
EvArrayCellData_Cell* SequenceAlgorithms::filterRange(const R& range, EvCell& pred, int64_t limit) {
  std::vector<EvCell*> kept = addresses();
  collectMatching(range, pred, kept, limit);
  return copiesOf(kept);
}

template <SequenceRange R>
EvArrayCellData_Cell* SequenceAlgorithms::filterMapRange(const R& range, EvCell& pred, EvCell& fn) {
  std::vector<EvCell*> kept = addresses();
  collectMatching(range, pred, kept, 0);
  if (kept.empty()) return nullptr;
  EvaluationState& state = FENU_Evaluator::currentEvaluationState();
  EvArrayFilling filling(newData(kept.size()));
  for (EvCell* x : kept) {
    state.pushCopy(*x);
    state.pushFrame(1);
    fn.applyTo(filling.nextCell());
    filling.filledOne();
    state.popFrame();
  }
  return filling.done();
}

template <SequenceRange R>
typename R::Position SequenceAlgorithms::findFirstWhere(const R& range, EvCell& pred, bool wantFalse) {
  EvaluationState& state = FENU_Evaluator::currentEvaluationState();
  for (typename R::Position p = range.begin(); p != range.end(); R::next(p))
    if (holds(state, pred, R::valueAt(p)) != wantFalse) return p;
  return range.end();
}

template <SequenceRange R>
EvCell* SequenceAlgorithms::foldRange(const R& range, EvCell* init, EvCell& fn) {
  return foldValues<R>(range.begin(), range.end(), init, fn);
}

EvCell* SequenceAlgorithms::foldCellPointers(EvCell* const* first, EvCell* const* last, EvCell* init, EvCell& fn) {
  return foldValues<CellPointers>(first, last, init, fn);
}

namespace {

EvCell& cellAt(EvCell* p) noexcept { return *p; }
EvCell& cellAt(EvCell* const* p) noexcept { return **p; }

// fn(x, acc) for each cell of [first, last) (or each cell it points to),
// from the last down to the first: the element first, the accumulator
// moved in second.
template <class Position>
EvCell* foldDown(Position first, Position last, EvCell* init, EvCell& fn) {
  TakenCell acc(init);
  EvaluationState& state = FENU_Evaluator::currentEvaluationState();
  while (last != first) {
    --last;
    state.pushCopy(cellAt(last));
    pushMovedCell(state, acc);
    state.pushFrame(2);
    acc.reset(fn.applyToNew());
    state.popFrame();
  }
  return acc.take();
}

}  // namespace

EvCell* SequenceAlgorithms::foldRightOverCells(const CellRun& run, EvCell* init, EvCell& fn) {
  return foldDown(run.first, run.last, init, fn);
}

EvCell* SequenceAlgorithms::foldRightOverLinkedList(const CursorRange& range, EvCell* init, EvCell& fn) {
  TakenCell acc(init);
  std::vector<EvCell*> values;
  for (FENU_Evaluator::EvListCursor p = range.begin(); p != range.end(); CursorRange::next(p))
    values.push_back(&CursorRange::valueAt(p));
  return foldDown(values.data(), values.data() + values.size(), acc.take(), fn);
}

template <SequenceRange R>
void SequenceAlgorithms::mapRange(const R& range, EvCell*& out, EvCell& fn, bool withIndex, int64_t firstIndex) {
  EvaluationState& state = FENU_Evaluator::currentEvaluationState();
  const uint32_t arguments = withIndex ? 2 : 1;
  int64_t i = firstIndex;
  typename R::Position p = range.begin();
  if (!withIndex && p != range.end() && isInt(R::valueAt(p))) {
    // Ints: one frame for all the applications.
    IntFrame1 frame(state);
    for (; p != range.end() && isInt(R::valueAt(p)); R::next(p)) {
      frame.set(1, R::valueAt(p).payloadInt());
      fn.applyTo(*out);
      ++out;
      frame.restore();
    }
    frame.pop();
  }
  for (; p != range.end(); R::next(p)) {
    if (withIndex) {
      state.pushMoved(EvIntegerCell(i));
      i = nextIndex(i);
    }
    state.pushCopy(R::valueAt(p));
    state.pushFrame(arguments);
    fn.applyTo(*out);
    ++out;
    state.popFrame();
  }
}

namespace {

// fn applied through frame to the Int argument(p) of each cell p from at
// on while more(p) holds, its result written into p (a cell holding nothing
// or an Int): the first result tells fn's result type, and when it is an
// Int the later ones come without a result cell. at is left at the first
// cell not done, or at the failing one; plain is and-ed with each result's
// plainness.
template <class More, class Argument>
void applyOverInts(IntFrame1& frame, EvCell& fn, More more, Argument argument, EvCell*& at, bool& plain) {
  const FENU_Evaluator::PlainCells kinds;
  // The loops keep the position in a register; at is set when they end.
  EvCell* p = at;
  bool allPlain = true;
  try {
    if (more(p)) {
      frame.set(1, argument(p));
      fn.applyTo(*p);
      frame.restore();
      allPlain = kinds.holds(*p);
      if (isInt(*p++))
        FENU_Evaluator::withIntApplication(fn, [&](auto apply) {
          for (; more(p); ++p) {
            frame.set(1, argument(p));
            const int64_t result = frame.applyBy(apply);
            new (p) EvIntegerCell(result);
          }
        });
      for (; more(p); ++p) {
        frame.set(1, argument(p));
        fn.applyTo(*p);
        frame.restore();
        allPlain = allPlain && kinds.holds(*p);
      }
    }
  } catch (...) {
    at = p;
    throw;
  }
  at = p;
  plain = plain && allPlain;
}

}  // namespace

bool SequenceAlgorithms::mapInPlace(EvCell* first, EvCell* last, EvCell& fn, bool withIndex, int64_t firstIndex) {
  EvaluationState& state = FENU_Evaluator::currentEvaluationState();
  // Each result's kind is read while its cell is at hand: no second pass
  // over the array to learn whether its release may skip the elements.
  bool plain = true;
  EvCell* p = first;
  // True while p's old value is given up and its result not yet written.
  bool open = false;
  try {
    if (!withIndex && p != last && isInt(*p)) {
      // An Int owns nothing: its cell takes the result as it stands.
      IntFrame1 frame(state);
      try {
        applyOverInts(
            frame, fn, [last](const EvCell* q) { return q != last && isInt(*q); },
            [](const EvCell* q) { return q->payloadInt(); }, p, plain);
      } catch (...) {
        new (p) EvCell();
        throw;
      }
      frame.pop();
    }
    const FENU_Evaluator::PlainCells kinds;
    const uint32_t arguments = withIndex ? 2 : 1;
    int64_t i = firstIndex;
    for (; p != last; ++p) {
      if (withIndex) {
        state.pushMoved(EvIntegerCell(i));
        i = nextIndex(i);
      }
      state.pushMoved(*p);
      new (p) EvCell();
      open = true;
      state.pushFrame(arguments);
      fn.applyTo(*p);
      open = false;
      plain = plain && kinds.holds(*p);
      state.popFrame();
    }
  } catch (...) {
    if (open) new (p) EvCell();
    throw;
  }
  return plain;
}

bool SequenceAlgorithms::generateRange(EvCell*& out, uint64_t firstIndex, uint64_t count, EvCell& fn) {
  IntFrame1 frame(FENU_Evaluator::currentEvaluationState());
  EvCell* const first = out;
  EvCell* const last = first + count;
  bool plain = true;
  applyOverInts(
      frame, fn, [last](const EvCell* q) { return q != last; },
      [first, firstIndex](const EvCell* q) { return static_cast<int64_t>(firstIndex + (q - first)); }, out, plain);
  frame.pop();
  return plain;
}

template <SequenceRange R>
EvArrayCellData_Cell* SequenceAlgorithms::mapIntoNewData(const R& range, EvCell& fn, bool withIndex) {
  EvArrayCellData_Cell* data = newData(range.size());
  EvCell* out = data->elements();
  try {
    mapRange(range, out, fn, withIndex, 0);
  } catch (...) {
    data->abandon(static_cast<uint64_t>(out - data->elements()));
    throw;
  }
  return data;
}

template <SequenceRange R>
void SequenceAlgorithms::mapRangeToList(const R& range, ListChain& tail, EvCell& fn, bool withIndex) {
  EvaluationState& state = FENU_Evaluator::currentEvaluationState();
  const uint32_t arguments = withIndex ? 2 : 1;
  int64_t i = 0;
  for (typename R::Position p = range.begin(); p != range.end(); R::next(p)) {
    if (withIndex) {
      state.pushMoved(EvIntegerCell(i));
      i = nextIndex(i);
    }
    state.pushCopy(R::valueAt(p));
    state.pushFrame(arguments);
    tail.append(fn.applyToNew());
    state.popFrame();
  }
}

template <SequenceRange R>
EvArrayCellData_Cell* SequenceAlgorithms::mapFilterRange(const R& range, EvCell& fn, EvCell& pred) {
  EvaluationState& state = FENU_Evaluator::currentEvaluationState();
  KeptCells kept;
  for (typename R::Position p = range.begin(); p != range.end(); R::next(p)) {
    state.pushCopy(R::valueAt(p));
    state.pushFrame(1);
    fn.apply();
    // The mapped value on top becomes pred's argument.
    state.pushFrame(1);
    if (pred.applyAsBool()) kept.keepCopyOf(state.argument(1));
    state.popFrame();
    state.popFrame();
  }
  return kept.moveIntoData();
}

void SequenceAlgorithms::mapIntRange(const long long* first, const long long* last, long long*& out, EvCell& fn) {
  if (first == last) return;
  IntFrame1 frame(FENU_Evaluator::currentEvaluationState());
  for (const long long* p = first; p != last; ++p) {
    frame.set(1, *p);
    *out = frame.applyAsInt(fn);
    ++out;
  }
  frame.pop();
}

template <SequenceRange S, SequenceRange I>
EvArrayCellData_Cell* SequenceAlgorithms::selectByIndexRange(const S& source, const I& indexes) {
  const uint64_t n = source.size();
  if (n == 0 || indexes.empty()) return nullptr;
  const auto count = static_cast<int64_t>(n);
  const FENU_Evaluator::PlainCells& plain = plainCells();
  // One copy per index: the data is made at once with its final count.
  EvArrayFilling filling(newData(indexes.size()));
  bool allPlain = true;
  if constexpr (std::is_same_v<S, CellRun> && std::is_same_v<I, CellRun>) {
    // A gather from anywhere in the source: the cell of the index kAhead
    // places on is fetched while this one is copied, so that many of the
    // cache misses are in flight at once instead of one after the other.
    constexpr uint64_t kAhead = 64;
    const EvCell* const at = indexes.first;
    const uint64_t m = indexes.size();
    const auto cellOf = [&](uint64_t k) -> EvCell& {
      return source.first[wrappedIndex(at[k].payloadInt(), count)];
    };
    uint64_t k = 0;
    for (; k + kAhead < m; ++k) {
      __builtin_prefetch(&cellOf(k + kAhead));
      allPlain &= copyIntoNotingPlain(plain, filling.nextCell(), cellOf(k));
      filling.filledOne();
    }
    for (; k < m; ++k) {
      allPlain &= copyIntoNotingPlain(plain, filling.nextCell(), cellOf(k));
      filling.filledOne();
    }
  } else {
    for (typename I::Position q = indexes.begin(); q != indexes.end(); I::next(q)) {
      typename S::Position p = source.begin();
      S::advance(p, wrappedIndex(I::valueAt(q).payloadInt(), count));
      allPlain &= copyIntoNotingPlain(plain, filling.nextCell(), S::valueAt(p));
      filling.filledOne();
    }
  }
  EvArrayCellData_Cell* data = filling.done();
  data->setElementsPlain(allPlain);
  return data;
}

template <SequenceRange R>
EvArrayCellData_Cell* SequenceAlgorithms::selectDistinctRange(const R& range) {
  if (range.empty()) return nullptr;
  const FENU_Evaluator::PlainCells& plain = plainCells();
  if constexpr (std::is_same_v<R, CellRun>) {
    // One bit per cell marks the last of each group of equal neighbours;
    // the marked cells are then copied into data of their number (a vector
    // of addresses would take 8 bytes per kept cell and grow as it goes).
    EvCell* const cells = range.first;
    const uint64_t n = range.size();
    std::vector<uint64_t> marks((n + 63) / 64);
    uint64_t kept = 1;
    // Stays true while every block is of one kind that compares by payload
    // (Int or Bool; a single cell: a plain one): the kept cells are then
    // copied as bytes.
    bool payloadsOnly = true;
    for (uint64_t from = 0; from + 1 < n; from += 64) {
      const uint64_t to = std::min(from + 64, n - 1);  // cell i is compared with i + 1
      // The block's bits as if every cell were of the first one's kind,
      // without a branch per cell (each bit enters at the top and moves
      // down); other kinds met on the way send the block to the general
      // compare.
      const uintptr_t kind = cells[from].classIdentity();
      uintptr_t others = 0;
      uint64_t bits = 0;
      uint64_t payload = cells[from].payload();
      for (uint64_t i = from; i < to; ++i) {
        others |= cells[i + 1].classIdentity() ^ kind;
        const uint64_t next = cells[i + 1].payload();
        bits = (bits >> 1) | (static_cast<uint64_t>(payload != next) << 63);
        payload = next;
      }
      bits >>= 64 - (to - from);
      if (others != 0 || !plain.comparesPayloads(kind)) {
        payloadsOnly = false;
        bits = 0;
        for (uint64_t i = from; i < to; ++i)
          if (!plain.equal(cells[i], cells[i + 1])) bits |= uint64_t{1} << (i - from);
      }
      marks[from / 64] = bits;
      kept += static_cast<uint64_t>(std::popcount(bits));
    }
    marks[(n - 1) / 64] |= uint64_t{1} << ((n - 1) % 64);
    if (n == 1) payloadsOnly = plain.holds(cells[0]);
    EvArrayFilling filling(newData(kept));
    bool allPlain = true;
    for (uint64_t w = 0; w < marks.size(); ++w) {
      for (uint64_t bits = marks[w]; bits != 0; bits &= bits - 1) {
        EvCell& cell = cells[w * 64 + static_cast<uint64_t>(std::countr_zero(bits))];
        if (payloadsOnly)
          EvCell::rawCopy(&filling.nextCell(), cell);
        else
          allPlain &= copyIntoNotingPlain(plain, filling.nextCell(), cell);
        filling.filledOne();
      }
    }
    EvArrayCellData_Cell* data = filling.done();
    data->setElementsPlain(allPlain);
    return data;
  } else {
    std::vector<EvCell*> kept = addresses();
    typename R::Position p = range.begin();
    typename R::Position q = p;
    for (R::next(q); q != range.end(); R::next(q)) {
      EvCell& x = R::valueAt(p);
      if (!plain.equal(x, R::valueAt(q))) kept.push_back(&x);
      p = q;
    }
    kept.push_back(&R::valueAt(p));
    return copiesOf(kept);
  }
}

template <SequenceRange V, SequenceRange F>
EvArrayCellData_Cell* SequenceAlgorithms::selectTrueRange(const V& values, const F& flags) {
  std::vector<EvCell*> kept = addresses();
  typename F::Position f = flags.begin();
  for (typename V::Position p = values.begin(); p != values.end() && f != flags.end(); V::next(p), F::next(f))
    if (F::valueAt(f).payload() != 0) kept.push_back(&V::valueAt(p));
  return copiesOf(kept);
}

template <SequenceRange R>
EvArrayCellData_Cell* SequenceAlgorithms::selectFromRange(const R& range, EvCell& pred) {
  return copiesBetween<R>(findFirstWhere(range, pred, false), range.end());
}

template <SequenceRange R>
EvArrayCellData_Cell* SequenceAlgorithms::selectUntilRange(const R& range, EvCell& pred) {
  return copiesBetween<R>(range.begin(), findFirstWhere(range, pred, false));
}

template <SequenceRange R>
EvArrayCellData_Cell* SequenceAlgorithms::selectWhileRange(const R& range, EvCell& pred) {
  return copiesBetween<R>(range.begin(), findFirstWhere(range, pred, true));
}

// Both forms of every range kernel, and the four pairs of the two-range
// kernels.
#define FENU_RANGE_KERNELS(R)                                                                                   \
  template EvArrayCellData_Cell* SequenceAlgorithms::copyRange<R>(const R&);                                    \
  template void SequenceAlgorithms::collectMatching<R>(const R&, EvCell&, std::vector<EvCell*>&, int64_t);      \
  template EvArrayCellData_Cell* SequenceAlgorithms::filterRange<R>(const R&, EvCell&, int64_t);                \
  template EvArrayCellData_Cell* SequenceAlgorithms::filterMapRange<R>(const R&, EvCell&, EvCell&);             \
  template R::Position SequenceAlgorithms::findFirstWhere<R>(const R&, EvCell&, bool);                          \
  template EvCell* SequenceAlgorithms::foldRange<R>(const R&, EvCell*, EvCell&);                                \
  template void SequenceAlgorithms::mapRange<R>(const R&, EvCell*&, EvCell&, bool, int64_t);                    \
  template EvArrayCellData_Cell* SequenceAlgorithms::mapIntoNewData<R>(const R&, EvCell&, bool);                \
  template void SequenceAlgorithms::mapRangeToList<R>(const R&, ListChain&, EvCell&, bool);                     \
  template EvArrayCellData_Cell* SequenceAlgorithms::mapFilterRange<R>(const R&, EvCell&, EvCell&);             \
  template EvArrayCellData_Cell* SequenceAlgorithms::selectDistinctRange<R>(const R&);                          \
  template EvArrayCellData_Cell* SequenceAlgorithms::selectFromRange<R>(const R&, EvCell&);                     \
  template EvArrayCellData_Cell* SequenceAlgorithms::selectUntilRange<R>(const R&, EvCell&);                    \
  template EvArrayCellData_Cell* SequenceAlgorithms::selectWhileRange<R>(const R&, EvCell&);
FENU_RANGE_KERNELS(CellRun)
FENU_RANGE_KERNELS(CursorRange)
#undef FENU_RANGE_KERNELS

#define FENU_RANGE_PAIR_KERNELS(A, B)                                                           \
  template EvArrayCellData_Cell* SequenceAlgorithms::selectByIndexRange<A, B>(const A&, const B&); \
  template EvArrayCellData_Cell* SequenceAlgorithms::selectTrueRange<A, B>(const A&, const B&);
FENU_RANGE_PAIR_KERNELS(CellRun, CellRun)
FENU_RANGE_PAIR_KERNELS(CellRun, CursorRange)
FENU_RANGE_PAIR_KERNELS(CursorRange, CellRun)
FENU_RANGE_PAIR_KERNELS(CursorRange, CursorRange)
#undef FENU_RANGE_PAIR_KERNELS

// ---- entry points over values ----

namespace {

FENU_Evaluator::EvListCell& listOf(EvCell& list) { return listCellOfValue(*list.stagedValue()); }

}  // namespace

EvCell* SequenceAlgorithms::arrayFilter(EvCell& array, EvCell& pred) {
  ArrayCellRun cells(array);
  if (cells.run().size() >= 1000) return arrayOverBody(arrayFilter_parallel(cells.cellData(), 0, pred));
  return arrayOverBody(filterRange(cells.run(), pred, 0));
}

EvCell* SequenceAlgorithms::arrayFilterSeq(EvCell& array, EvCell& pred, int64_t limit) {
  ArrayCellRun cells(array);
  return arrayOverBody(filterRange(cells.run(), pred, limit));
}

EvCell* SequenceAlgorithms::listFilter(EvCell& list, EvCell& pred) {
  FENU_Evaluator::EvArrayListElement* segment = arraySegmentOf(listOf(list));
  if (segment != nullptr && segment->length() > 100)
    return listOverArrayBody(arrayFilter_parallel(*segment->array(), segment->start(), pred));
  return listFilterSeq(list, pred, 0);
}

EvCell* SequenceAlgorithms::listFilterSeq(EvCell& list, EvCell& pred, int64_t limit) {
  return listOverArrayBody(withElements(listOf(list), [&](const auto& range) { return filterRange(range, pred, limit); }));
}

EvCell* SequenceAlgorithms::listMap_parallel(EvCell& list, EvCell& fn, bool withIndex) {
  FENU_Evaluator::EvArrayListElement* segment = arraySegmentOf(listOf(list));
  // A linked list is walked on the calling thread.
  if (segment == nullptr) return listMap_sequential(list, fn, withIndex);
  return listOverArrayBody(arrayMap_parallel(*segment->array(), segment->start(), fn, withIndex));
}

EvCell* SequenceAlgorithms::listMap_sequential(EvCell& list, EvCell& fn, bool withIndex) {
  FENU_Evaluator::EvListCell& cell = listOf(list);
  const ListRanges ranges = rangesOf(cell);
  if (ranges.isRun) return listOverArrayBody(mapIntoNewData(ranges.run, fn, withIndex));
  if (ranges.cursors.empty()) return FENU_Evaluator::newNilCell();
  // Short lists stay linked; longer ones become one array segment, which
  // the kernels after this one read as a run of cells.
  if (cell.length() < 20) {
    ListChain chain;
    mapRangeToList(ranges.cursors, chain, fn, withIndex);
    return chain.takeList();
  }
  return listOverArrayBody(mapIntoNewData(ranges.cursors, fn, withIndex));
}

EvCell* SequenceAlgorithms::listOverArrayBody(EvArrayCellData_Cell* body) {
  if (body != nullptr && body->count() == 0 && body->referenceCount() == 0) {
    body->releaseToPool();
    body = nullptr;
  }
  if (body == nullptr || body->count() == 0) return FENU_Evaluator::newNilCell();
  FENU_Evaluator::EvArrayListElement* segment;
  try {
    segment = FENU_Evaluator::EvArrayListElement::create(body, 0);
  } catch (...) {
    if (body->referenceCount() == 0) body->releaseToPool();
    throw;
  }
  segment->addReference();  // held until the list cell holds it
  EvCell* list;
  try {
    list = FENU_Evaluator::newFilledValue([segment](EvCell& out) { new (&out) FENU_Evaluator::EvListCell(segment); });
  } catch (...) {
    segment->releaseReference();
    throw;
  }
  segment->releaseReference();
  return list;
}

EvCell* SequenceAlgorithms::arrayOverBody(EvArrayCellData_Cell* body) {
  if (body == nullptr) body = newData(0);
  try {
    return FENU_Evaluator::newFilledValue([body](EvCell& out) { new (&out) FENU_Evaluator::EvArrayCell_Cell(body); });
  } catch (...) {
    body->releaseToPool();
    throw;
  }
}

}  // namespace FENU_Libraries
