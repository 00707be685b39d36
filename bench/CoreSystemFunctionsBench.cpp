// The Core library's debug and variable-set functions: debugIsOn read with
// asBool (one atomic load through the thread's service), and UpdateValueSet
// on sets of n entries (a copy of both arrays per update).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/MapCells.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/evaluator/tests/TestLibraries.h"
#include "fenucore/libraries/core/CoreSystemLibrary.h"

namespace {

using FENU_Evaluator::EvCell;

// A thread context on a service holding the Core library.
struct CoreService {
  CoreService() : active({}, 0, {&FENU_Libraries::CoreSystemLibrary::create}) {}

  EvCell* call(const char* name, const char* type) const {
    return active.service->libraries().catalog().newFunctionCell(name, fenu_test::signature(type));
  }

  fenu_test::ActiveContext active;
};

void BM_DebugIsOnAsBool(benchmark::State& state) {
  CoreService core;
  EvCell* cell = core.call("debugIsOn", "( -> Bool )");
  for (auto _ : state) benchmark::DoNotOptimize(cell->asBool());
  EvCell::releaseAndFree(cell);
}
BENCHMARK(BM_DebugIsOnAsBool);

// A set of n entries "k<i>" = "<i>".
EvCell* setOfSize(int64_t n) {
  auto* keys = FENU_Evaluator::EvArrayCellData_Cell::create(n);
  auto* values = FENU_Evaluator::EvArrayCellData_Cell::create(n);
  for (int64_t i = 0; i < n; ++i) {
    new (&keys->element(static_cast<uint64_t>(i))) FENU_Evaluator::EvStringCell("k" + std::to_string(i));
    new (&values->element(static_cast<uint64_t>(i))) FENU_Evaluator::EvStringCell(std::to_string(i));
  }
  return new (FENU_Evaluator::allocateCells<1>()) FENU_Evaluator::EvMapCell(keys, values);
}

EvCell* text(const char* value) {
  return new (FENU_Evaluator::allocateCells<1>()) FENU_Evaluator::EvStringCell(std::string_view(value));
}

// Replaces the value of the last entry: the search runs the whole set.
void BM_UpdateValueSet(benchmark::State& state) {
  CoreService core;
  const int64_t n = state.range(0);
  EvCell* cell = core.call("UpdateValueSet", "( VariableSet * String * String -> VariableSet )");
  auto* block = cell->payloadPointer<EvCell>();
  EvCell::moveTo(setOfSize(n), block[0]);
  const std::string last = "k" + std::to_string(n - 1);
  EvCell::moveTo(text(last.c_str()), block[1]);
  EvCell::moveTo(text("x"), block[2]);
  for (auto _ : state) {
    EvCell* result = cell->evaluateToNew();
    benchmark::DoNotOptimize(result);
    EvCell::releaseAndFree(result);
  }
  EvCell::releaseAndFree(cell);
  state.SetComplexityN(n);
}
BENCHMARK(BM_UpdateValueSet)->Arg(10)->Arg(100)->Arg(1000)->Complexity();

}  // namespace
