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

  // New data of the results of mapRange over the whole range, indexes from
  // 0 (empty data for an empty range).
  template <SequenceRange R>
  static Data* mapIntoNewData(const R& range, Cell& fn, bool withIndex);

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

  // ---- parallel kernels ----
  // Each cuts its items into the chunks of a ParallelEvaluator::JobGroup on
  // the current service's evaluator queue, runs one job per chunk and waits
  // for all; a failed chunk makes the call raise EvException 23 (one line
  // per failed job) once every job has ended, and nothing is returned.

  // Whether a function with a parallel path takes it for n elements, by the
  // current evaluator options' mode: never when sequential, always when
  // parallel, else (parallel for large inputs) from 1000 elements, or from
  // 100 with the lower threshold. A negative n is never large.
  static bool parallelPathChosen(int64_t n);

  // New data (reference count 0) of fn(x), or fn(i, x) with i counted from
  // 0 at first, of the cells of data from first to its end.
  static Data* arrayMap_parallel(Data& data, uint64_t first, Cell& fn, bool withIndex);
  // A new pool cell with an array whose element i is fn(i). The count is
  // checked (EvException 2 for count < 0 or count >= 2^32) before any job.
  static Cell* CreateArrayFn_parallel(int64_t count, Cell& fn);
  // New data (reference count 0, empty when none) of copies of the cells of
  // data from first to its end that pred holds for, in their order.
  static Data* arrayFilter_parallel(Data& data, uint64_t first, Cell& pred);

  // ---- entry points over values ----
  // array and list are values (read through stagedValue); each returns a
  // new pool cell of the same kind of collection. A list result is one
  // array segment from index 0, or a new empty list.

  // The elements pred holds for: in chunks from 1000 elements, else on the
  // calling thread.
  static Cell* arrayFilter(Cell& array, Cell& pred);
  // At most limit of them, on the calling thread.
  static Cell* arrayFilterSeq(Cell& array, Cell& pred, int64_t limit);
  // In chunks for a list of one array segment of more than 100 elements,
  // else on the calling thread.
  static Cell* listFilter(Cell& list, Cell& pred);
  static Cell* listFilterSeq(Cell& list, Cell& pred, int64_t limit);
  // fn(x), or fn(i, x) with i from 0, of each element: the elements of an
  // array segment in chunks, any other list on the calling thread.
  static Cell* listMap_parallel(Cell& list, Cell& fn, bool withIndex);
  // The same on the calling thread: a linked list of fewer than 20 elements
  // gives a linked list, any other list one array segment.
  static Cell* listMap_sequential(Cell& list, Cell& fn, bool withIndex);
  // A new list cell over new data (taken over): one array segment from
  // index 0, or the empty list for null or empty data.
  static Cell* listOverArrayBody(Data* body);
  // A new array cell over new data (taken over; null: new empty data).
  static Cell* arrayOverBody(Data* body);
};

}  // namespace FENU_Libraries
