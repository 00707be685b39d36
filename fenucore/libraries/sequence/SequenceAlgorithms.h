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

  // fn(x0, fn(x1, ...fn(xn, init))): the run walked from its last cell down
  // to its first; init is consumed as above.
  static Cell* foldRightOverCells(const CellRun& run, Cell* init, Cell& fn);
  // The same over list values between cursors (each value's address kept
  // on the way down, then folded from the last).
  static Cell* foldRightOverLinkedList(const CursorRange& range, Cell* init, Cell& fn);

  // The folds of a whole array or list value (read through stagedValue):
  // init (a pool cell) is consumed, also when the fold fails; the result is
  // a pool cell of the caller's. An empty sequence gives init back without
  // a call. listFoldRight and foldr take the elements from the last.
  static Cell* arrayFoldLeft(Cell& array, Cell* init, Cell& fn);
  static Cell* arrayFoldRight(Cell& array, Cell* init, Cell& fn);
  static Cell* listFoldLeft(Cell& list, Cell* init, Cell& fn);
  static Cell* listFoldRight(Cell& list, Cell* init, Cell& fn);
  // The chunked folds (arrayFold_parallel); a list that is not one array
  // segment is folded left on the calling thread.
  static Cell* arrayFold(Cell& array, Cell* init, Cell& fn);
  static Cell* listFold(Cell& list, Cell* init, Cell& fn);

  // A new list cell of the Ints from from toward to by step, to excluded: a
  // step of 0 goes one toward to; a step pointing away from to, and from =
  // to, give the empty list. One array segment over new data; a count of
  // 2^32 or more raises EvException 2 before anything is made.
  static Cell* intRangeList(int64_t from, int64_t to, int64_t step);
  // The n Ints from, from + step, ... (wrapping), as intRangeList makes them.
  static Cell* intListOf(int64_t from, int64_t step, uint64_t n);
  // Makes every element of the list that is made on demand (the rows of a
  // query result): walks its elements to the end. An array segment ends
  // the walk, its cells being there already.
  static void forceList(Cell& list);

  // fn(x), or fn(i, x) with i from firstIndex up, of each value in order,
  // applied into the cell under out, which then advances by one. The cells
  // must hold nothing; out stays after the last result written.
  template <SequenceRange R>
  static void mapRange(const R& range, Cell*& out, Cell& fn, bool withIndex, int64_t firstIndex);

  // fn(i) for i from firstIndex up, count of them, applied into the cells
  // under out (holding nothing), which then advances by one; on a failure
  // out stays at the cell it failed to fill. True when every result is
  // plain (PlainCells).
  static bool generateRange(Cell*& out, uint64_t firstIndex, uint64_t count, Cell& fn);

  // mapRange with each result written over its own value, in cells of data
  // that nobody else holds (ArgumentValue::soleArrayCells). A value that is
  // not an Int moves onto the stack as fn's argument, so that its cell holds
  // nothing until the result lands there. On a failure the failing cell
  // holds nothing and the others hold a value, old or new. True when every
  // result is plain (PlainCells).
  static bool mapInPlace(Cell* first, Cell* last, Cell& fn, bool withIndex, int64_t firstIndex);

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

  // ---- membership, search and count ----
  // Equality is compare's 0, asked of the value for contains and of each
  // element for the equality searches. Positions count from 0 at the
  // range's start. The quantifiers and first-match searches apply pred to
  // nothing after the element that decides; a limited search stops right
  // after its limit-th index (a limit of 0 or less: no bound).

  // Whether value.compare(x) is 0 for some x.
  template <SequenceRange R>
  static bool containsRange(const R& range, Cell& value);
  template <SequenceRange R>
  static bool existsRange(const R& range, Cell& pred);
  template <SequenceRange R>
  static bool forallRange(const R& range, Cell& pred);
  template <SequenceRange R>
  static int64_t countRange(const R& range, Cell& pred);
  // The first position pred holds for, else -1.
  template <SequenceRange R>
  static int64_t findFirstRange(const R& range, Cell& pred);
  // The first position whose x.compare(value) is 0, else -1.
  template <SequenceRange R>
  static int64_t findFirstEqualRange(const R& range, Cell& value);
  // New data of Int cells of the positions pred holds for (null for none).
  template <SequenceRange R>
  static Data* findRange(const R& range, Cell& pred, int64_t limit);
  // The same for the positions whose x.compare(value) is 0.
  template <SequenceRange R>
  static Data* findEqualRange(const R& range, Cell& value, int64_t limit);
  // A new map cell of each distinct value (a copy of its first occurrence,
  // in ascending compare order) to its number of occurrences.
  template <SequenceRange R>
  static Cell* countRepRange(const R& range);

  // ---- sorts (SortKernels.cpp) ----
  // New data of the values in ascending order; null for an empty range.
  // The built-in orders are strict weak orders and use std::sort: Ints by
  // value; Floats by value with -0.0 equal to 0.0 and every NaN last, equal
  // to the others (both sort their payload words); texts by bytes
  // (asciiStringLess) or by the UTF-8 locale's collation (utf8CollateLess).
  template <SequenceRange R>
  static Data* sortIntsRange(const R& range);
  static Data* sortInts(const long long* first, const long long* last);
  template <SequenceRange R>
  static Data* sortFloatsRange(const R& range);
  template <SequenceRange R>
  static Data* sortTextsRange(const R& range, bool collated);
  // By the program's order less(a, b) (true: a comes before b), stable.
  // The program's function never reaches a standard sort: whatever it
  // answers, the result is a permutation of the values.
  template <SequenceRange R>
  static Data* sortByRange(const R& range, Cell& less);

  // ---- zip, cross and groupBy (ZipKernels.cpp) ----
  // Two ranges of either form; null for an empty result. A pair is a new
  // tuple of copies (a, b).

  // (a_i, b_i) up to the end of the shorter range.
  template <SequenceRange A, SequenceRange B>
  static Data* zipRanges(const A& a, const B& b);
  // fn(a_i, b_i), or fn(i, a_i, b_i), up to the end of the shorter range.
  template <SequenceRange A, SequenceRange B>
  static Data* zipByRanges(const A& a, const B& b, Cell& fn, bool withIndex);
  // (a_i, b_j) in row order: for each a_i every b_j. The count len(a) x
  // len(b) is checked first: from 2^32 it raises EvException 2 before
  // anything is made or applied.
  template <SequenceRange A, SequenceRange B>
  static Data* crossRanges(const A& a, const B& b);
  // fn(a_i, b_j), or fn(i, a_i, j, b_j), in the same order and with the same check.
  template <SequenceRange A, SequenceRange B>
  static Data* crossByRanges(const A& a, const B& b, Cell& fn, bool withIndex);
  // A new pool cell with the map from each key fn(x) (in the order of
  // first appearance, keys equal by compare) to the list of its values in
  // order; an empty range gives the empty map without calling fn.
  template <SequenceRange R>
  static Cell* groupByRange(const R& range, Cell& fn);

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
  // mapInPlace over every cell of data (nobody else's) in chunks, indexes
  // from 0. The data is marked plain when every result is.
  static void arrayMapInPlace_parallel(Data& data, Cell& fn, bool withIndex);
  // A new pool cell with an array whose element i is fn(i). The count is
  // checked (EvException 2 for count < 0 or count >= 2^32) before any job.
  static Cell* CreateArrayFn_parallel(int64_t count, Cell& fn);
  // New data (reference count 0, empty when none) of copies of the cells of
  // data from first to its end that pred holds for, in their order.
  static Data* arrayFilter_parallel(Data& data, uint64_t first, Cell& pred);
  // fn(...fn(fn(init, r0), r1)..., rk) of the chunk results ri, each
  // ri = fn(...fn(init, x)...) of chunk i of the cells of body from first
  // to its end: init enters once per chunk and once more, so the result is
  // foldl's when fn is associative and init its neutral element. Under two
  // chunks, foldRange on the calling thread. init is consumed.
  static Cell* arrayFold_parallel(Data& body, uint64_t first, Cell& fn, Cell* init);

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

  // Membership and the index searches of whole values: an array result is
  // a new array, a list result one array segment or the empty list.
  // An Int looked for in an Int array scans its numbers; any other pair
  // goes through the cells.
  static bool arrayContains(Cell& array, Cell& value);
  // The first position of the array whose x.compare(value) is 0, else -1.
  static int64_t arrayFindFirstEqual(Cell& array, Cell& value);
  static bool listContains(Cell& list, Cell& value);
  static Cell* arrayFind(Cell& array, Cell& pred, int64_t limit);
  static Cell* listFind(Cell& list, Cell& pred, int64_t limit);
  static Cell* arrayFindEqual(Cell& array, Cell& value, int64_t limit);
  static Cell* listFindEqual(Cell& list, Cell& value, int64_t limit);

  // A new map cell over new key and value data of equal counts (taken
  // over; null: empty).
  static Cell* mapOverBodies(Data* keys, Data* values);
};

}  // namespace FENU_Libraries
