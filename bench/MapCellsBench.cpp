// Map cells of String keys against std::map<std::string, std::string>:
// building from two arrays, lookups of present and absent keys (indexed in
// a large map, scanned in a small one), and the full copy of an update.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/MapCells.h"
#include "fenucore/evaluator/PrimitiveCells.h"

namespace {

using namespace FENU_Evaluator;

std::string keyText(int64_t i) { return "key" + std::to_string(i * 7919 % 1000003); }

// The keys (scattered texts) or the values (decimal i) of n entries.
EvArrayCellData_Cell* stringArray(int64_t n, bool keys) {
  EvArrayCellData_Cell* data = EvArrayCellData_Cell::create(n);
  for (int64_t i = 0; i < n; ++i)
    new (&data->element(static_cast<uint64_t>(i))) EvStringCell(keys ? keyText(i) : std::to_string(i));
  return data;
}

// A map owned by the benchmark, given back at the end.
struct MapValue {
  alignas(EvCell) std::byte bytes[sizeof(EvCell)];
  explicit MapValue(int64_t n) { new (bytes) EvMapCell(stringArray(n, true), stringArray(n, false)); }
  explicit MapValue(EvMapCellData* data) { new (bytes) EvMapCell(data); }
  ~MapValue() { cell().release(); }
  EvMapCell& cell() { return *std::launder(reinterpret_cast<EvMapCell*>(bytes)); }
};

std::map<std::string, std::string> stdMap(int64_t n) {
  std::map<std::string, std::string> m;
  for (int64_t i = 0; i < n; ++i) m.emplace(keyText(i), std::to_string(i));
  return m;
}

void BM_MapBuildFromArrays(benchmark::State& state) {
  for (auto _ : state) {
    MapValue map(state.range(0));
    benchmark::DoNotOptimize(map.cell().size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdMapInsert(benchmark::State& state) {
  for (auto _ : state) {
    auto m = stdMap(state.range(0));
    benchmark::DoNotOptimize(m.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Probes for every key, then as many absent ones (range 1: 0 present, 1 absent).
std::vector<std::string> probes(int64_t n, bool absent) {
  std::vector<std::string> texts;
  for (int64_t i = 0; i < n; ++i) texts.push_back(absent ? keyText(i) + "x" : keyText(i));
  return texts;
}

void BM_MapLookup(benchmark::State& state) {
  const int64_t n = state.range(0), lookups = n >= 1000 ? n : 1000;
  MapValue map(n);
  std::vector<std::string> texts = probes(n, state.range(1) != 0);
  std::vector<EvStringCell*> cells;
  for (int64_t i = 0; i < lookups; ++i)
    cells.push_back(new (allocateThreadCell()) EvStringCell(texts[static_cast<std::size_t>(i % n)]));
  map.cell().findValue(*cells[0]);  // the index, when one is built, comes with the first lookup
  for (auto _ : state)
    for (EvStringCell* c : cells) benchmark::DoNotOptimize(map.cell().findValue(*c));
  for (EvStringCell* c : cells) EvCell::releaseAndFree(c);
  state.SetItemsProcessed(state.iterations() * lookups);
}

void BM_StdMapFind(benchmark::State& state) {
  const int64_t n = state.range(0), lookups = n >= 1000 ? n : 1000;
  auto m = stdMap(n);
  std::vector<std::string> texts = probes(n, state.range(1) != 0);
  for (auto _ : state)
    for (int64_t i = 0; i < lookups; ++i) benchmark::DoNotOptimize(m.find(texts[static_cast<std::size_t>(i % n)]));
  state.SetItemsProcessed(state.iterations() * lookups);
}

void BM_MapUpdateOneKey(benchmark::State& state) {
  MapValue map(state.range(0));
  const kvu::kvuStdString name(keyText(state.range(0) / 2).c_str());
  for (auto _ : state) {
    MapValue updated(map.cell().data()->updatedWith(name, "new"));
    benchmark::DoNotOptimize(updated.cell().size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_MapBuildFromArrays)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMapInsert)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapLookup)->Args({100000, 0})->Args({100000, 1})->Args({16, 0})->Args({16, 1})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdMapFind)->Args({100000, 0})->Args({100000, 1})->Args({16, 0})->Args({16, 1})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MapUpdateOneKey)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
