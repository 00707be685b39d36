/*
 * Makes arrays of a given length, either from one repeated value or from a function applied to
 * each index, and registers the functions that do so. A catalogue built from the table of rows
 * ties each function's name and type to its cell class. Each compute reads the length first, then
 * evaluates its second argument once into a TakenCell, and passes both to a factory or fills the
 * array itself.
 */
#include "fenucore/libraries/sequence/ArrayFunctionLibrary.h"

#include <typeinfo>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/FilledValues.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/libraries/LibraryClasses.h"
#include "fenucore/libraries/sequence/SequenceAlgorithms.h"
#include "fenucore/libraries/sequence/SequenceRanges.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvCell;

namespace {

// The type text and the class of a row must change together: each compute reads a[0] as the Int
// and a[1] as the value or function that the type names second.
constexpr CatalogueRow kArrayRows[] = {
    {"newArray", kSingle, "( Int * '1 -> Array['1] )", &prototypeOf<sopArrayNewEl>,
     "Generates an array with given number of elements of given value:\n  newArray(5,'a') == [# 'a', 'a', 'a', 'a', "
     "'a' #]"},
    {"newArrayFn", kSingle, "( Int * ( Int -> '1 ) -> Array['1] )", &prototypeOf<sopArrayNewFn>,
     "Generates an array with given number of elements and computes each\nof the elements using given function on "
     "its index: \n  newArrayFn(5,\\x:x*x) == [# 0, 1, 4, 9, 16 #]"},
    {"newArrayFn_seq", kSingle, "( Int * ( Int -> '1 ) -> Array['1] )", &prototypeOf<sopArrayNewFnSeq>,
     "Generates an array with given number of elements and computes each\nof the elements using given function on "
     "its index (non-parallel):\n  newArrayFn_seq(5,\\x:x*x) == [# 0, 1, 4, 9, 16 #]"},
    {"newArrayFn_seq_opt", kSingle, "( Int * ( Int -> '1 ) -> Array['1] )", &prototypeOf<sopArrayNewFnSeqOpt>,
     "DO NOT USE!!!\nGenerates an array with given number of elements and computes each\nof the elements using "
     "given function on its index (non-parallel):\n  newArrayFn_seq_opt(5,\\x:x*x) == [# 0, 1, 4, 9, 16 #]"},
};

// f(i) of the Int i, in a frame of that one argument.
template <class Apply>
auto appliedToIndex(int64_t i, Apply apply) {
  FENU_Evaluator::EvaluationState& state = FENU_Evaluator::currentEvaluationState();
  // The argument is pushed before the frame that counts it. The result is kept in a local so that
  // it outlives popFrame, which means apply has to return a value.
  state.pushMoved(FENU_Evaluator::EvIntegerCell(i));
  state.pushFrame(1);
  auto value = apply();
  state.popFrame();
  return value;
}

}  // namespace

const char* ArrayFunctionLibrary::name() const { return libraryDisplayName(LibraryClass::Array); }

FENU_Evaluator::LowLevelLibrary* ArrayFunctionLibrary::create() {
  return FENU_Evaluator::createLibrary<ArrayFunctionLibrary>(&registerFunctions);
}

std::span<const CatalogueRow> ArrayFunctionLibrary::rows() noexcept { return kArrayRows; }

void ArrayFunctionLibrary::registerFunctions(FENU_Evaluator::LowLevelLibrary& library) {
  // Built once, on the first call, and reused by later ones. It is never deleted, so it stays
  // valid even while other statics are being destroyed at exit.
  static const Catalogue& catalogue = *new Catalogue(rows());
  catalogue.registerInto(library);
}

EvCell* sopArrayNewEl::compute(EvCell* a) {
  const int64_t n = a[0].asInt();
  // Evaluated once whatever n is, even for 0; the elements all come from this one result.
  TakenCell value(a[1].evaluateToNew());
  return FENU_Evaluator::newArrayCellFilled(n, *value);
}

EvCell* sopArrayNewFn::compute(EvCell* a) {
  const int64_t n = a[0].asInt();
  TakenCell fn(a[1].evaluateToNew());
  // The length alone decides between the two paths. The function has been evaluated by then, so
  // both start from the same value.
  if (SequenceAlgorithms::parallelPathChosen(n)) return SequenceAlgorithms::CreateArrayFn_parallel(n, *fn);
  return FENU_Evaluator::newArrayCellFromGenerator(n, *fn);
}

EvCell* sopArrayNewFnSeq::compute(EvCell* a) {
  const int64_t n = a[0].asInt();
  TakenCell fn(a[1].evaluateToNew());
  return FENU_Evaluator::newArrayCellFromGenerator(n, *fn);
}

EvCell* sopArrayNewFnSeqOpt::compute(EvCell* a) {
  const int64_t n = a[0].asInt();
  TakenCell fn(a[1].evaluateToNew());
  // Checked here because f(0) is applied before any array data is created. The largest length let
  // through is kCountLimit - 1.
  if (n < 0 || n >= FENU_Evaluator::IEvArrayCellData::kCountLimit) throw FENU_Evaluator::EvException(2, 1);
  // An empty array has no index 0, so this must return before f(0) is applied.
  if (n == 0) return FENU_Evaluator::newArrayCellFromGenerator(0, *fn);
  // The first result's class decides the kind of array; it is made before
  // anything else, so a failure of f(0) leaves nothing behind.
  TakenCell first(appliedToIndex(0, [&fn] { return fn->applyToNew(); }));
  const EvCell& firstValue = *first;
  // Tests the exact class of the result cell at run time. By the function's type all results share
  // one type, so an Int from f(0) lets the others be read as plain integers.
  if (typeid(firstValue) == typeid(FENU_Evaluator::EvIntegerCell)) {
    auto* data = FENU_Evaluator::EvArrayCellData_Optimized<long long>::create(n);
    try {
      long long* out = data->elements();
      out[0] = first->payloadInt();
      // For newArrayFn_seq_opt(5,\x:x*x), out[0] is the 0 already computed, and the loop stores 1,
      // 4, 9 and 16.
      for (int64_t i = 1; i < n; ++i) out[i] = appliedToIndex(i, [&fn] { return fn->applyAsInt(); });
      return FENU_Evaluator::newFilledValue(
          [data](EvCell& cell) { new (&cell) FENU_Evaluator::EvArrayCell_Optimized<long long>(data); });
    } catch (...) {
      // Until the new array cell takes data over, this function must give it back itself, for
      // instance when f(i) throws halfway.
      data->releaseToPool();
      throw;
    }
  }
  FENU_Evaluator::EvArrayFilling filling(FENU_Evaluator::EvArrayCellData_Cell::create(n));
  // The result of f(0) is moved into the first cell, so the function is not applied to 0 a second
  // time.
  EvCell::moveTo(first.take(), filling.nextCell());
  filling.filledOne();
  for (int64_t i = 1; i < n; ++i) {
    // The result is written straight into its place in the array, and filledOne follows only once
    // that has succeeded. The 0 is there only because appliedToIndex needs something to return.
    appliedToIndex(i, [&] {
      fn->applyTo(filling.nextCell());
      return 0;
    });
    filling.filledOne();
  }
  return SequenceAlgorithms::arrayOverBody(filling.done());
}

}  // namespace FENU_Libraries
