#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "fenucore/util/kvuStdString.h"

namespace {

// One string made from a C string, one copy of it, both destroyed. A kvu
// string takes its body from the deliverable's one thread-safe pool (plus a
// heap buffer beyond 15 bytes); std::string keeps short texts inline.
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

// 256 strings live at once, then all released: more bodies than a thread
// keeps at hand, as when a request builds a table of texts.
template <class String>
void BM_StringTable(benchmark::State& state) {
  const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
  std::vector<String> table;
  table.reserve(256);
  for (auto _ : state) {
    for (int i = 0; i < 256; ++i) table.emplace_back(text.c_str());
    benchmark::DoNotOptimize(table.data());
    table.clear();
  }
  state.SetItemsProcessed(state.iterations() * 256);
}

BENCHMARK_TEMPLATE(BM_StringConstructCopyDestroy, kvu::kvuStdString)
    ->ArgName("bytes")->Arg(8)->Arg(40)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_StringConstructCopyDestroy, std::string)
    ->ArgName("bytes")->Arg(8)->Arg(40)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_StringTable, kvu::kvuStdString)
    ->ArgName("bytes")->Arg(8)->Arg(40)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_StringTable, std::string)
    ->ArgName("bytes")->Arg(8)->Arg(40)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
