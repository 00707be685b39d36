/*
 * Publishes the parallel and sequential markers and the _par sequence functions, and implements
 * filtering and array generation among them. One static table pairs each signature and help text
 * with the prototype cell that carries it out. Creating the library hands registerFunctions to
 * createLibrary, and registration goes through a catalogue built from that table. At evaluation
 * the compute methods evaluate their arguments and leave the choice of path and the chunk work to
 * SequenceAlgorithms.
 */
#include "fenucore/libraries/sequence/ParallelFunctionLibrary.h"

#include "fenucore/libraries/LibraryClasses.h"
#include "fenucore/libraries/sequence/FoldFunctions.h"
#include "fenucore/libraries/sequence/SequenceAlgorithms.h"
#include "fenucore/libraries/sequence/SequenceMapFunctions.h"
#include "fenucore/libraries/sequence/SequenceRanges.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvCell;

namespace {

// A kDeclared row gives the general Sequence signature and has no prototype; the kOverload rows of
// the same name after it supply the list and array implementations. filter_par and select_par
// point to the same prototypes, so a change to one changes both. The warning about fold_par's zero
// is a real condition: arrayFold_parallel starts each chunk from a copy of it and uses it once
// more when joining the results. With 3 chunks, a zero of 1 under addition would be counted 4
// times.
constexpr CatalogueRow kParallelRows[] = {
    {"parallel", kSingle, "('1 -> '1)", &prototypeOf<sopParallel_Exp>,
     "Marks an expression to be parallelized, if possible."},
    {"__parallel_fnc_", kSingle, "('1 -> '1)", &prototypeOf<sopParallel_Fn>,
     "Marks a function to be parallelized, if possible."},
    {"sequential", kSingle, "('1 -> '1)", &prototypeOf<sopSequential_Exp>, "Force the expression to run sequentially."},
    {"__sequential_fnc_", kSingle, "('1 -> '1)", &prototypeOf<sopSequential_Fn>,
     "Force the function to run sequentially."},
    {"map_par", kDeclared, "(Sequence['2]['1] * ('1 -> '3) -> Sequence['2]['3])", nullptr,
     "Maps the function to sequence elements (in parallel):\n  map_par(seq,fun)"},
    {"map_par", kOverload, "(List['1] * ('1 -> '2) -> List['2])", &prototypeOf<sopListMapParallel>,
     "Maps the function to list elements (in parallel):\n  map_par(list,fun)"},
    {"map_par", kOverload, "(Array['1] * ('1 -> '2) -> Array['2])", &prototypeOf<sopArrayMapParallel>,
     "Maps the function to array elements (in parallel):\n  map_par(arr,fun)"},
    {"mapIdx_par", kDeclared, "(Sequence['1]['2] * (Int * '2 -> '3) -> Sequence['1]['3])", nullptr,
     "Maps the fun. to sequence elements (in parallel):\n  mapIdx_par(seq,fun)"},
    {"mapIdx_par", kOverload, "(List['1] * ( Int * '1 -> '2) -> List['2])", &prototypeOf<sopListMapIdxParallel>,
     "Maps the function to list elements (in parallel):\n  mapIdx_par(list,fun)"},
    {"mapIdx_par", kOverload, "(Array['1] * ( Int * '1 -> '2) -> Array['2])", &prototypeOf<sopArrayMapIdxParallel>,
     "Maps the function to array elements (in parallel):\n  mapIdx_par(arr,fun)"},
    {"fold_par", kDeclared, "(Sequence['2]['1] * ('1 * '1 -> '1) * '1 -> '1)", nullptr,
     "Folds the sequence elements in parallel.\n['fn' must be associative]:\n['zero' must be ZERO, because it can be "
     "used many times]:\n  fold_par(seq,fn,zero) == foldl(seq,fn,zero) == foldr(seq,fn,zero)"},
    {"fold_par", kOverload, "(List['1] * ('1 * '1 -> '1) * '1 -> '1)", &prototypeOf<sopListFoldParallel>,
     "Folds the list elements in parallel.\n['fn' must be associative]:\n['zero' must be ZERO, because it can be "
     "used many times]:\n  fold_par(lst,fn,zero) == foldl(lst,fn,zero) == foldr(lst,fn,zero)"},
    {"fold_par", kOverload, "(Array['1] * ('1 * '1 -> '1) * '1 -> '1)", &prototypeOf<sopArrayFoldParallel>,
     "Folds the array elements in parallel.\n['fn' must be associative]:\n['zero' must be ZERO, because it can be "
     "used many times]:\n  fold_par(arr,fn,zero) == foldl(arr,fn,zero) == foldr(arr,fn,zero)"},
    {"filter_par", kDeclared, "(Sequence['2]['1] * ('1 -> Bool) -> Sequence['2]['1])", nullptr,
     "Extracts the sequence elements that fulfill the given condition.\n[Deprecated. Use `select_par`.]"},
    {"filter_par", kOverload, "(List['1] * ('1 -> Bool) -> List['1])", &prototypeOf<sopListFilterParallel>,
     "Extracts the list of elements that fulfill the given condition.\n[Deprecated. Use `select_par`.]"},
    {"filter_par", kOverload, "(Array['1] * ('1 -> Bool) -> Array['1])", &prototypeOf<sopArrayFilterParallel>,
     "Extracts the array of elements that fulfill the given condition.\n[Deprecated. Use `select_par`.]"},
    {"select_par", kDeclared, "(Sequence['2]['1] * ('1 -> Bool) -> Sequence['2]['1])", nullptr,
     "Extracts the sequence elements that fulfill the given condition."},
    {"select_par", kOverload, "(List['1] * ('1 -> Bool) -> List['1])", &prototypeOf<sopListFilterParallel>,
     "Extracts the list of elements that fulfill the given condition."},
    {"select_par", kOverload, "(Array['1] * ('1 -> Bool) -> Array['1])", &prototypeOf<sopArrayFilterParallel>,
     "Extracts the array of elements that fulfill the given condition."},
    {"newArrayFn_par", kSingle, "( Int * ( Int -> '1 ) -> Array['1] )", &prototypeOf<sopArrayNewFnParallel>,
     "Creates an array with given number of elements and computes each\nof the elements using given function on "
     "its index (in parallel):\n  newArrayFn_par(5,\\x:x*x) == [# 0, 1, 4, 9, 16 #]"},
};

}  // namespace

const char* ParallelFunctionLibrary::name() const { return libraryDisplayName(LibraryClass::Parallelization); }

FENU_Evaluator::LowLevelLibrary* ParallelFunctionLibrary::create() {
  // Inside the class registerFunctions names the static member below, so the new library is filled
  // from this table.
  return FENU_Evaluator::createLibrary<ParallelFunctionLibrary>(&registerFunctions);
}

// The span views a table with static storage, so callers may keep it for as long as the program
// runs.
std::span<const CatalogueRow> ParallelFunctionLibrary::rows() noexcept { return kParallelRows; }

void ParallelFunctionLibrary::registerFunctions(FENU_Evaluator::LowLevelLibrary& library) {
  // Built on the first call and reused by later ones; the initialization of a local static is
  // thread-safe. The catalogue is deliberately never deleted, so no destructor runs at exit while
  // something might still refer to it.
  static const Catalogue& catalogue = *new Catalogue(rows());
  catalogue.registerInto(library);
}

// The array is evaluated before the predicate, and both holders last until arrayFilter returns,
// because chunks running on workers use the predicate by reference.
EvCell* sopArrayFilterParallel::compute(EvCell* a) {
  ArgumentValue array(a[0]);
  ArgumentValue pred(a[1]);
  return SequenceAlgorithms::arrayFilter(*array, *pred);
}

// Evaluates in the same order as the array form, so an exception from the list argument comes
// before one from the predicate.
EvCell* sopListFilterParallel::compute(EvCell* a) {
  ArgumentValue list(a[0]);
  ArgumentValue pred(a[1]);
  return SequenceAlgorithms::listFilter(*list, *pred);
}

EvCell* sopArrayNewFnParallel::compute(EvCell* a) {
  // The count is read first, but its range is not tested here. The function argument is therefore
  // evaluated even for a count of -1; what the range error prevents is the calls to the function.
  const int64_t n = a[0].asInt();
  TakenCell fn(a[1].evaluateToNew());
  // All chunks share this one function cell, and the holder keeps it until they have finished. A
  // chunk that starts at 3 with 2 items computes f(3) and f(4), so the function sees indexes of
  // the whole array, not of its chunk.
  return SequenceAlgorithms::CreateArrayFn_parallel(n, *fn);
}

}  // namespace FENU_Libraries
