#include <benchmark/benchmark.h>

#include <string>

#include "fenucore/util/kvuStdString.h"

namespace {

// One string made from a C string, one copy of it, both destroyed. A kvu
// string takes its body from the deliverable's one locked pool (plus a heap
// buffer beyond 15 bytes); std::string keeps short texts inline.
template <class String>
void BM_StringConstructCopyDestroy(benchmark::State& state) {
  const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    String original(text.c_str());
    String copy(original);
    benchmark::DoNotOptimize(original);
    benchmark::DoNotOptimize(copy);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}

BENCHMARK_TEMPLATE(BM_StringConstructCopyDestroy, kvu::kvuStdString)
    ->ArgName("bytes")->Arg(8)->Arg(40)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_StringConstructCopyDestroy, std::string)
    ->ArgName("bytes")->Arg(8)->Arg(40)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
