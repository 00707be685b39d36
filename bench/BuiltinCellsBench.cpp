// Built-in cells: an Int expression evaluated through the typed operations,
// against the same sums in plain C++ and against cells that skip the stack
// check; a new instance of a two-argument prototype against malloc/free.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>

#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/libraries/tests/TestBuiltins.h"

namespace {

using FENU_Evaluator::EvCell;
using FENU_Evaluator::EvIntegerCell;

// The same sum written by hand, without the low-mark check.
class UncheckedAdd final : public FENU_Evaluator::EvOperatorCell<2, 0> {
 public:
  int64_t asInt() override { return subCell(0).asInt() + subCell(1).asInt(); }
};

// add(add(1, 2), add(3, 4)) of cells of class T.
template <class T>
EvCell* twoLevelTree() {
  T prototype;
  auto leaf = [&](int64_t x, int64_t y) {
    auto* cell = static_cast<T*>(prototype.newInstance());
    new (&cell->subCell(0)) EvIntegerCell(x);
    new (&cell->subCell(1)) EvIntegerCell(y);
    return cell;
  };
  auto* root = static_cast<T*>(prototype.newInstance());
  EvCell::moveTo(leaf(1, 2), root->subCell(0));
  EvCell::moveTo(leaf(3, 4), root->subCell(1));
  prototype.release();
  return root;
}

template <class T>
void BM_BuiltinTreeAsInt(benchmark::State& state) {
  EvCell* root = twoLevelTree<T>();
  for (auto _ : state) benchmark::DoNotOptimize(root->asInt());
  EvCell::releaseAndFree(root);
}
BENCHMARK(BM_BuiltinTreeAsInt<fenu_test::sopTestAdd>)->Name("BM_BuiltinTreeAsInt/typed");
BENCHMARK(BM_BuiltinTreeAsInt<UncheckedAdd>)->Name("BM_BuiltinTreeAsInt/withoutStackCheck");

void BM_PlainCppTreeSum(benchmark::State& state) {
  int64_t a = 1, b = 2, c = 3, d = 4;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(c);
    benchmark::DoNotOptimize(d);
    benchmark::DoNotOptimize((a + b) + (c + d));
  }
}
BENCHMARK(BM_PlainCppTreeSum);

void BM_NewInstanceTwoArguments(benchmark::State& state) {
  fenu_test::sopTestAdd prototype;
  for (auto _ : state) {
    EvCell* cell = prototype.newInstance();
    benchmark::DoNotOptimize(cell);
    EvCell::releaseAndFree(cell);
  }
  prototype.release();
}
BENCHMARK(BM_NewInstanceTwoArguments);

void BM_MallocFreeCellAndBlock(benchmark::State& state) {
  for (auto _ : state) {
    void* cell = std::malloc(16);
    void* block = std::malloc(32);
    benchmark::DoNotOptimize(cell);
    benchmark::DoNotOptimize(block);
    std::free(block);
    std::free(cell);
  }
}
BENCHMARK(BM_MallocFreeCellAndBlock);

}  // namespace
