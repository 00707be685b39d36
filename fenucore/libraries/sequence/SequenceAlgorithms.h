#pragma once

#include <cstdint>
#include <vector>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/EvCell.h"
#include "fenucore/libraries/sequence/SequenceRanges.h"

namespace FENU_Libraries {

// The kernels that apply a function value of the program to the elements of
// a sequence, or to a range of Ints, on the calling thread's evaluation
// stack, and the kernels that select elements into new array data.
//
// A call pushes its arguments, makes them a frame, applies the function and
// leaves the frame (which releases the arguments). An element is pushed as
// a copy, an index as an Int cell, an accumulator the kernel owns is moved
// (no copy repair). The withIndex forms pass the index first, the folds the
// accumulator first. Exceptions of the function pass through unchanged: the
// frames left on the stack then are the enclosing evaluation mark's to
// remove, and what the kernel held (accumulators, kept values, unfinished
// result data) is released.
//
// The range kernels take a CellRun or a CursorRange (both forms follow one
// algorithm). A kernel that builds a result returns new array data with
// reference count 0, which the caller wraps, or null when the result would
// have no element. An empty range never calls the program. A limit of 0 or
// less places no bound. Index and flag cells are read as raw payloads (the
// type checker made them Int and Bool).
class SequenceAlgorithms {
 public:
  using Data = FENU_Evaluator::EvArrayCellData_Cell;
  using Cell = FENU_Evaluator::EvCell;

  // fn(...fn(fn(init, from), from + step)..., last): the values from from
  // toward to by step, to included when a step lands on it, never passing
  // it. A step of 0 goes one toward to; a step pointing away from to visits
  // from alone. init (a pool cell) is consumed; the final accumulator (a
  // pool cell) belongs to the caller.
  static Cell* iterateRange(Cell& fn, int64_t from, int64_t to, int64_t step, Cell* init);

  // x, fn(x), fn(fn(x)) ... until cond holds for it (tested before the
  // first application). x (a pool cell) is consumed; the result (a pool
  // cell) belongs to the caller.
  static Cell* repeatUntil(Cell& fn, Cell& cond, Cell* x);

  // Copies of the values in order.
  template <SequenceRange R>
  static Data* copyRange(const R& range);

  // Appends the address of every value for which pred holds, in order;
  // with a limit, stops right after the limit-th address this call appends
  // (pred is applied to nothing after it).
  template <SequenceRange R>
  static void collectMatching(const R& range, Cell& pred, std::vector<Cell*>& matches, int64_t limit);

  // Copies of the values for which pred holds, at most limit of them (pred
  // is applied to nothing after the last one kept).
  template <SequenceRange R>
  static Data* filterRange(const R& range, Cell& pred, int64_t limit);

  // fn(x) of every x for which pred holds: pred is applied to every value
  // before fn to any.
  template <SequenceRange R>
  static Data* filterMapRange(const R& range, Cell& pred, Cell& fn);

  // The first position whose value pred holds for (wantFalse: does not
  // hold for), else the range's end; pred is applied to nothing after it.
  template <SequenceRange R>
  static typename R::Position findFirstWhere(const R& range, Cell& pred, bool wantFalse);

  // fn(...fn(fn(init, x0), x1)..., xn): init (a pool cell) is consumed; the
  // final accumulator (init itself for an empty range) belongs to the
  // caller.
  template <SequenceRange R>
  static Cell* foldRange(const R& range, Cell* init, Cell& fn);

  // The same over the cells that [first, last) points to, which stay the
  // caller's.
  static Cell* foldCellPointers(Cell* const* first, Cell* const* last, Cell* init, Cell& fn);

  // fn(x), or fn(i, x) with i from firstIndex up, of each value in order,
  // applied into the cell under out, which then advances by one. The cells
  // must hold nothing; out stays after the last result written.
  template <SequenceRange R>
  static void mapRange(const R& range, Cell*& out, Cell& fn, bool withIndex, int64_t firstIndex);

  // The same with the results appended to a new list (indexes from 0).
  template <SequenceRange R>
  static void mapRangeToList(const R& range, ListChain& tail, Cell& fn, bool withIndex);

  // fn(x) of every x for which pred(fn(x)) holds, applied element by
  // element: fn, then pred on its result.
  template <SequenceRange R>
  static Data* mapFilterRange(const R& range, Cell& fn, Cell& pred);

  // fn(x) of each raw Int of [first, last) as a raw Int under out, which
  // then advances.
  static void mapIntRange(const long long* first, const long long* last, long long*& out, Cell& fn);

  // A copy of source[i mod n] for every index i in order (n the number of
  // source values; negative indexes count from the end).
  template <SequenceRange S, SequenceRange I>
  static Data* selectByIndexRange(const S& source, const I& indexes);

  // The values that differ (compare) from their successor, and the last.
  template <SequenceRange R>
  static Data* selectDistinctRange(const R& range);

  // The values whose flag at the same position is true, up to the end of
  // the shorter range.
  template <SequenceRange V, SequenceRange F>
  static Data* selectTrueRange(const V& values, const F& flags);

  // From the first value pred holds for to the end.
  template <SequenceRange R>
  static Data* selectFromRange(const R& range, Cell& pred);
  // The values before the first one pred holds for.
  template <SequenceRange R>
  static Data* selectUntilRange(const R& range, Cell& pred);
  // The leading values pred holds for.
  template <SequenceRange R>
  static Data* selectWhileRange(const R& range, Cell& pred);
};

}  // namespace FENU_Libraries
