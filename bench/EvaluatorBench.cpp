/*
 * Measures the evaluator's low-level costs: cell allocation, pushing and popping values, call
 * frames and typed slot calls. Allocation is set beside malloc, the value stack beside a
 * std::vector of 16-byte records, and the wrapped slot call beside a direct one. The stack
 * benchmarks work on an evaluation state that benchState builds once per thread and makes active
 * there, so it has to be fetched before a value is evaluated. Where an iteration handles a whole
 * batch, the item count is iterations times kBatch, which gives a rate per cell or value.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/ServiceInterface.h"
#include "fenucore/evaluator/StackPolicy.h"
#include "fenucore/evaluator/ThreadContextInterface.h"
#include "fenucore/evaluator/tests/support/TestService.h"

namespace {

using FENU_Evaluator::EvaluationState;

// Items alive at once in a batch: all 256 are taken before the first is given back, so an
// allocator cannot serve the loop by handing out one block again and again.
constexpr int kBatch = 256;

// N counts cells, not bytes: at 16 bytes a cell, BM_CellPool<8> asks for the 128 bytes of
// BM_CellMalloc<128>.
template <unsigned N>
void BM_CellPool(benchmark::State& state) {
  void* items[kBatch];
  for (auto _ : state) {
    for (auto& item : items) item = FENU_Evaluator::allocateCells<N>();
    benchmark::DoNotOptimize(items);
    for (auto* item : items) FENU_Evaluator::freeCells<N>(item);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_AllocateThreadCell(benchmark::State& state) {
  void* items[kBatch];
  for (auto _ : state) {
    for (auto& item : items) item = FENU_Evaluator::allocateThreadCell();
    benchmark::DoNotOptimize(items);
    for (auto* item : items) FENU_Evaluator::freeThreadCell(item);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

template <std::size_t Bytes>
void BM_CellMalloc(benchmark::State& state) {
  void* items[kBatch];
  for (auto _ : state) {
    for (auto& item : items) item = std::malloc(Bytes);
    // Makes the pointers visible outside the loop; without it the compiler may remove matching
    // malloc and free pairs altogether.
    benchmark::DoNotOptimize(items);
    for (auto* item : items) std::free(item);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// Rates come from wall time, so with 8 threads the time spent waiting for one another counts too.
BENCHMARK(BM_AllocateThreadCell)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_CellMalloc<16>)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_CellPool<8>)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_CellMalloc<128>)->Threads(1)->Threads(8)->UseRealTime();

// A value that owns nothing, as Int and Float values are.
class PlainValue : public FENU_Evaluator::EvValueCell {
 public:
  using EvValueCell::EvValueCell;
};

// The calling thread's active evaluation state for the benchmarks.
EvaluationState& benchState() {
  // Built on the thread's first call, outside the timed loops, and kept until the thread ends,
  // since the returned reference points into it.
  thread_local const auto context = [] {
    auto service = std::make_shared<fenu_test::TestService>();
    auto program = service->createProgramContext(nullptr, FENU_Evaluator::ProgramConfiguration());
    auto made = program->createThreadContext();
    made->pushOnThread();
    return made;
  }();
  return context->evaluationState();
}

struct Record16 {
  uint64_t kind;
  uint64_t payload;
};

void BM_ValuePushPop(benchmark::State& state) {
  EvaluationState& stack = benchState();
  PlainValue value(7);
  for (auto _ : state) {
    // No stack is passed: the value lands on the thread's active state, the one whose top is read
    // below.
    for (int i = 0; i < kBatch; ++i) value.evaluate();
    benchmark::DoNotOptimize(stack.top());
    for (int i = 0; i < kBatch; ++i) stack.popAndRelease();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// An Int value: its 16 bytes pushed, no afterCopy.
void BM_IntPushPop(benchmark::State& state) {
  EvaluationState& stack = benchState();
  FENU_Evaluator::EvIntegerCell value(7);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) value.evaluate();
    benchmark::DoNotOptimize(stack.top());
    for (int i = 0; i < kBatch; ++i) stack.popAndRelease();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_VectorPushPop(benchmark::State& state) {
  std::vector<Record16> stack;
  // Far above the 256 records pushed, so push_back does not reallocate while timed.
  stack.reserve(10000);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) stack.push_back(Record16{1, 7});
    benchmark::DoNotOptimize(stack.data());
    for (int i = 0; i < kBatch; ++i) stack.pop_back();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// Two arguments pushed, a frame over them, and the frame popped.
void BM_PushFramePopFrame(benchmark::State& state) {
  EvaluationState& stack = benchState();
  PlainValue value(7);
  for (auto _ : state) {
    stack.pushMoved(value);
    stack.pushMoved(value);
    stack.pushFrame(2);
    benchmark::DoNotOptimize(stack.argument(2).payload());
    benchmark::DoNotOptimize(stack.popFrame());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_VectorFrame(benchmark::State& state) {
  std::vector<Record16> stack;
  std::vector<uint32_t> frames;
  stack.reserve(10000);
  frames.reserve(64);
  std::size_t framePointer = 0;
  for (auto _ : state) {
    stack.push_back(Record16{1, 7});
    stack.push_back(Record16{1, 7});
    // The caller's frame pointer is saved as a distance. From an empty stack, two pushes give 2 -
    // 1 - 0 = 1, and the new frame pointer becomes 1; leaving subtracts that 1 and is back at 0.
    frames.push_back(static_cast<uint32_t>(stack.size() - 1 - framePointer));
    frames.push_back(2);
    framePointer = stack.size() - 1;
    benchmark::DoNotOptimize(stack[framePointer].payload);
    stack.resize(stack.size() - 2);
    // The argument count lies on top and must go first, so that back() then yields the saved
    // distance.
    frames.pop_back();
    framePointer -= frames.back();
    frames.pop_back();
    benchmark::DoNotOptimize(framePointer);
  }
  state.SetItemsProcessed(state.iterations());
}

// One typed slot called directly, and through its stack-saver wrapper on a
// new block of the extendable stack.
void BM_DirectSlotCall(benchmark::State& state) {
  FENU_Evaluator::EvFloatCell value(2.5);
  FENU_Evaluator::EvCell* cell = &value;
  for (auto _ : state) {
    // Hides which cell the pointer names, so the call cannot be folded into the constant 2.5.
    benchmark::DoNotOptimize(cell);
    benchmark::DoNotOptimize(cell->asFloat());
  }
}

void BM_StackSaverWrapperCall(benchmark::State& state) {
  FENU_Evaluator::EvFloatCell value(2.5);
  FENU_Evaluator::EvCell* cell = &value;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cell);
    benchmark::DoNotOptimize(FENU_Evaluator::StackPolicy_StackSaverOn::asFloat(*cell));
  }
}

BENCHMARK(BM_DirectSlotCall);
BENCHMARK(BM_StackSaverWrapperCall);
BENCHMARK(BM_ValuePushPop);
BENCHMARK(BM_IntPushPop);
BENCHMARK(BM_VectorPushPop);
BENCHMARK(BM_PushFramePopFrame);
BENCHMARK(BM_VectorFrame);

}  // namespace
