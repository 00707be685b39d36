// Lists and arrays of a million Int values against std::vector<int64_t>:
// build, read every value, release.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <new>
#include <vector>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/ListCells.h"
#include "fenucore/evaluator/PrimitiveCells.h"

namespace {

using namespace FENU_Evaluator;

// Shared by the benchmarks below, so their items per second compare directly.
constexpr int64_t kCount = 1000000;

void BM_VectorInt64(benchmark::State& state) {
  for (auto _ : state) {
    // The vector grows without a reserve and dies inside the iteration, so reallocation and
    // freeing are timed, as the release of the cells is below.
    std::vector<int64_t> values;
    for (int64_t i = 0; i < kCount; ++i) values.push_back(i);
    int64_t sum = 0;
    for (int64_t v : values) sum += v;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// The list cell as a value owned by the benchmark: made over first, given
// back at the end of the iteration.
struct ListValue {
  // Raw storage, because the cell is given back through release() and not through a C++
  // destructor.
  alignas(EvCell) std::byte bytes[sizeof(EvCell)];
  explicit ListValue(EvListElement* first) { new (bytes) EvListCell(first); }
  ~ListValue() { cell().release(); }
  EvListCell& cell() { return *std::launder(reinterpret_cast<EvListCell*>(bytes)); }
};

EvListElement* intChain() {
  EvListElement* next = nullptr;
  // Built from the back, since an element needs its successor at construction; the finished chain
  // reads 0 to 999999.
  for (int64_t i = kCount - 1; i >= 0; --i) {
    EvIntegerCell v(i);
    auto* e = new EvSimpleListElement(true, v, next);
    // The builder drops its reference to the tail only once the new element links to it; dropping
    // it earlier could free the chain made so far. The first pass has no tail.
    if (next != nullptr) next->releaseReference();
    e->addReference();
    next = e;
  }
  // The head comes back with one reference held for the caller, who must release it.
  return next;
}

EvArrayCellData_Cell* intCellArray() {
  EvArrayCellData_Cell* data = EvArrayCellData_Cell::create(kCount);
  for (int64_t i = 0; i < kCount; ++i) new (&data->element(static_cast<uint64_t>(i))) EvIntegerCell(i);
  return data;
}

int64_t sumByCursor(EvListElement* first) {
  int64_t sum = 0;
  for (EvListCursor c = EvListCursor::begin(first); !c.atEnd(); c.next()) sum += c.value()->asInt();
  return sum;
}

void BM_ListChain(benchmark::State& state) {
  for (auto _ : state) {
    EvListElement* first = intChain();
    ListValue list(first);
    // Dropped only after the list cell has been made over the chain; from then on the chain lives
    // as long as list.
    first->releaseReference();
    benchmark::DoNotOptimize(sumByCursor(list.cell().first()));
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_ListArrayBacked(benchmark::State& state) {
  for (auto _ : state) {
    // The new element goes straight to the list cell, with no reference of the benchmark's own to
    // drop afterwards.
    ListValue list(EvArrayListElement::create(intCellArray(), 0));
    benchmark::DoNotOptimize(sumByCursor(list.cell().first()));
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// Each step by next makes and caches one segment.
void BM_ListArrayBackedByNext(benchmark::State& state) {
  for (auto _ : state) {
    ListValue list(EvArrayListElement::create(intCellArray(), 0));
    int64_t sum = 0;
    for (EvListElement* e = list.cell().first(); e != nullptr; e = e->next()) sum += e->valueCell()->asInt();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// fill must write all kCount slots, as the loop reads each one. The data is not released by
// itself: that is left to the array cell made over it.
template <class Data, class Cell, class Fill>
void readByIndex(Fill fill) {
  Data* data = Data::create(kCount);
  fill(data);
  alignas(EvCell) std::byte bytes[sizeof(EvCell)];
  auto* array = new (bytes) Cell(data);
  int64_t sum = 0;
  for (int64_t i = 0; i < kCount; ++i) {
    // elementAt takes its index as a cell, so making one per read is part of the measured cost.
    EvIntegerCell index(i);
    sum += array->elementAt(index)->asInt();
  }
  benchmark::DoNotOptimize(sum);
  array->release();
}

void BM_ArrayOfCells(benchmark::State& state) {
  for (auto _ : state)
    readByIndex<EvArrayCellData_Cell, EvArrayCell_Cell>([](EvArrayCellData_Cell* data) {
      for (int64_t i = 0; i < kCount; ++i) new (&data->element(static_cast<uint64_t>(i))) EvIntegerCell(i);
    });
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_IntArray(benchmark::State& state) {
  using Data = EvArrayCellData_Optimized<long long>;
  for (auto _ : state)
    readByIndex<Data, EvArrayCell_Optimized<long long>>([](Data* data) {
      // Raw long long values go straight into the storage, with no cell made per element as in
      // BM_ArrayOfCells.
      for (int64_t i = 0; i < kCount; ++i) data->elements()[i] = i;
    });
  state.SetItemsProcessed(state.iterations() * kCount);
}

BENCHMARK(BM_VectorInt64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListChain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListArrayBacked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListArrayBackedByNext)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayOfCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntArray)->Unit(benchmark::kMillisecond);

}  // namespace
