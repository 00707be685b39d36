#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>

#include "fenucore/memory/ExtendableStack.h"
#include "fenucore/memory/StackCallbacks.h"

namespace {

using ogm::ExtendableStack;

__attribute__((noinline)) uint64_t plainCall(uint64_t n) {
  benchmark::DoNotOptimize(n);
  return n + 1;
}

// The same call with the stack-saver check in front; on the native stack of
// the benchmark it never fires.
__attribute__((noinline)) uint64_t checkedCall(uint64_t n) {
  if (ogm::stackLowMarkPassed())
    return ExtendableStack::runOnNewBlock([n] { return checkedCall(n); });
  benchmark::DoNotOptimize(n);
  return n + 1;
}

void BM_PlainCall(benchmark::State& state) {
  uint64_t n = 0;
  for (auto _ : state) n = plainCall(n);
  benchmark::DoNotOptimize(n);
}

void BM_LowMarkCheckedCall(benchmark::State& state) {
  ExtendableStack::initThread();
  uint64_t n = 0;
  for (auto _ : state) n = checkedCall(n);
  benchmark::DoNotOptimize(n);
}

// One block entry and leave around the plain call: limits, counters, the
// pool's reuse under its mutex, the descriptor and the two stack switches.
void BM_CallOnNewBlock(benchmark::State& state) {
  ExtendableStack::initThread();
  uint64_t n = 0;
  for (auto _ : state) n = ExtendableStack::runOnNewBlock([n] { return plainCall(n); });
  benchmark::DoNotOptimize(n);
}

// The same call on a separate execution context: the stack from the pool
// through the allocator, the std::function call and the two switches.
void BM_CallOnNewStack(benchmark::State& state) {
  ExtendableStack::initThread();
  uint64_t n = 0;
  const std::function<void()> call = [&n] { n = plainCall(n); };
  for (auto _ : state) ogm::runOnNewStack(call);
  benchmark::DoNotOptimize(n);
}

BENCHMARK(BM_PlainCall);
BENCHMARK(BM_LowMarkCheckedCall);
BENCHMARK(BM_CallOnNewBlock);
BENCHMARK(BM_CallOnNewBlock)->Threads(8)->UseRealTime();
BENCHMARK(BM_CallOnNewStack);

}  // namespace
