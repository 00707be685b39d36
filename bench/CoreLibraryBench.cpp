// The Core library: an Int operator tree read with asInt against the same
// expression in plain C++, and iterate over 10^7 steps with an adding
// function against a C++ loop (time per step; an error when the cell pool
// keeps a cell per step).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/evaluator/tests/TestLibraries.h"
#include "fenucore/libraries/core/CoreSystemLibrary.h"

namespace {

using FENU_Evaluator::EvCell;

// Call cells of the Core library by name and function type, arguments
// moved in.
class CoreCalls {
 public:
  CoreCalls() : core_(FENU_Libraries::CoreSystemLibrary::create()) {}

  // Gives back a call cell that owns its arguments: they move into its block in order, so callers
  // must not free them. The index is not checked against the block, so pass exactly as many as
  // type lists.
  EvCell* call(const char* name, const char* type, std::initializer_list<EvCell*> arguments) const {
    EvCell* cell = core_->newFunctionCell(name, fenu_test::signature(type));
    auto* block = cell->payloadPointer<EvCell>();
    unsigned i = 0;
    for (EvCell* argument : arguments) EvCell::moveTo(argument, block[i++]);
    return cell;
  }
  static EvCell* integer(int64_t v) {
    return new (FENU_Evaluator::allocateCells<1>()) FENU_Evaluator::EvIntegerCell(v);
  }

 private:
  std::unique_ptr<FENU_Evaluator::LowLevelLibrary> core_;
};

constexpr const char* kIntOp = "( Int * Int -> Int )";

// a + b * c - d % e
void BM_CoreOperatorTreeAsInt(benchmark::State& state) {
  fenu_test::ActiveContext active;
  CoreCalls core;
  // 7 + 11 * 13 is 150 and 100 % 17 is 15, so each evaluation gives 135. Freeing the root frees
  // the whole tree.
  EvCell* tree =
      core.call("__operator_bin_-", kIntOp,
                {core.call("__operator_bin_+", kIntOp,
                           {CoreCalls::integer(7),
                            core.call("__operator_bin_*", kIntOp, {CoreCalls::integer(11), CoreCalls::integer(13)})}),
                 core.call("__operator_bin_%", kIntOp, {CoreCalls::integer(100), CoreCalls::integer(17)})});
  for (auto _ : state) benchmark::DoNotOptimize(tree->asInt());
  // Checked once after the loop, so that the comparison is not timed.
  if (tree->asInt() != 7 + 11 * 13 - 100 % 17) state.SkipWithError("wrong result");
  EvCell::releaseAndFree(tree);
}
BENCHMARK(BM_CoreOperatorTreeAsInt);

void BM_PlainCppOperatorTree(benchmark::State& state) {
  int64_t a = 7, b = 11, c = 13, d = 100, e = 17;
  for (auto _ : state) {
    // Makes the compiler treat the operands as changed on each pass; otherwise it could fold the
    // expression to 135.
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(c);
    benchmark::DoNotOptimize(d);
    benchmark::DoNotOptimize(e);
    benchmark::DoNotOptimize(a + b * c - d % e);
  }
}
BENCHMARK(BM_PlainCppOperatorTree);

uint64_t oneCellBlocksInUse() {
  // Covers the calling thread's pool alone; the benchmark below compares two readings and does not
  // rely on the number itself.
  const uint64_t* counters = FENU_Evaluator::threadCellPools()->pool<1>().getInfo().counters;
  return counters[1] - counters[2];
}

// iterate(0, 1, n, fn) with fn(acc, i) = acc + i.
void BM_CoreIterateAdding(benchmark::State& state) {
  fenu_test::ActiveContext active;
  CoreCalls core;
  const int64_t n = state.range(0);
  // Made first and filled next; loop only refers to it, so it must outlive loop and is freed by
  // itself afterwards.
  EvCell* adding = FENU_Evaluator::newUpdatableSelfProxyCell();
  EvCell::moveTo(
      core.call("__operator_bin_+", kIntOp, {FENU_Evaluator::newArgumentCell(1), FENU_Evaluator::newArgumentCell(2)}),
      *adding);
  EvCell* loop = core.call("iterate", "( Int * Int * Int * ( Int * Int -> Int ) -> Int )",
                           {CoreCalls::integer(0), CoreCalls::integer(1), CoreCalls::integer(n),
                            FENU_Evaluator::newFunctionReferenceCell(adding)});
  // An untimed first run, so that cells it makes and keeps are already in the baseline taken next.
  loop->asInt();
  const uint64_t inUse = oneCellBlocksInUse();
  // The expected value is the sum of 1 to n: 50000005000000 for n = 10^7, well within int64_t.
  for (auto _ : state)
    if (loop->asInt() != n * (n + 1) / 2) state.SkipWithError("wrong result");
  // Any difference, a drop included, is an error; one cell kept per step would add n to the count
  // on each iteration.
  if (oneCellBlocksInUse() != inUse) state.SkipWithError("the cell pool grew");
  state.SetItemsProcessed(state.iterations() * n);
  EvCell::releaseAndFree(loop);
  EvCell::releaseAndFree(adding);
}
BENCHMARK(BM_CoreIterateAdding)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

void BM_PlainCppAddingLoop(benchmark::State& state) {
  const int64_t n = state.range(0);
  for (auto _ : state) {
    int64_t acc = 0;
    for (int64_t i = 1; i <= n; ++i) {
      acc += i;
      // Keeps every partial sum observable; without it the compiler could replace the loop by n *
      // (n + 1) / 2.
      benchmark::DoNotOptimize(acc);
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlainCppAddingLoop)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
