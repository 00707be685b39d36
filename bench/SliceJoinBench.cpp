// Splitting, joining, appending and slicing against plain C++: strSplit by
// ',' and strSplitLines over 1 MB and strJoin of the pieces (std::string,
// std::vector<std::string>); appendAll of 10^4 lists of 100 Ints (a
// std::vector<std::vector<int64_t>> flattened); a slice of 10^6 elements
// that is a view and one of 100 that is a copy (std::vector ranges).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fenucore/evaluator/ArrayCells.h"
#include "fenucore/evaluator/ListCells.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/tests/CollectionMakers.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/libraries/sequence/AppendFunctions.h"
#include "fenucore/libraries/sequence/SliceFunctions.h"
#include "fenucore/libraries/string/SplitAndJoin.h"

namespace {

using FENU_Evaluator::EvCell;
using fenu_test::OwnedCell;

// 1 MB of lines of ten fields of five to nine bytes.
std::string megabyteText() {
  // Numbers rather than random text, so each run splits the same bytes. The remainder is taken
  // before the addition: i = 0 gives 10000 and i = 1 gives 10037.
  std::string text;
  // The size is tested before each field, so the text runs past 1 MB by at most one field and its
  // separator.
  for (int i = 0; text.size() < (1u << 20); ++i) {
    text += std::to_string(10000 + i * 37 % 90000000);
    // The tenth field ends in a newline in place of a comma. A split by ',' therefore keeps the
    // line end inside a piece: i = 9 and i = 10 come out together as "10333\n10370".
    text += (i % 10 == 9) ? '\n' : ',';
  }
  return text;
}

const std::string& sample() {
  // Built on the first call and shared by reference afterwards, so the split and join benchmarks
  // work on the same bytes.
  static const std::string text = megabyteText();
  return text;
}

// The separator must not be empty, since p would then never advance. An empty s gives one empty
// piece, and a separator at the very end gives a last empty piece.
std::vector<std::string> splitStd(std::string_view s, std::string_view separator) {
  std::vector<std::string> pieces;
  std::size_t p = 0;
  for (;;) {
    // The minimum turns npos into the end of s, so the last piece takes the same path as the
    // others. For "a,b" e is 1, then 3: "a" is stored, p becomes 2, "b" is stored and the loop
    // returns.
    const std::size_t e = std::min(s.find(separator, p), s.size());
    pieces.emplace_back(s.substr(p, e - p));
    if (e == s.size()) return pieces;
    p = e + separator.size();
  }
}

std::string joinStd(const std::vector<std::string>& pieces, std::string_view separator) {
  // The test for no pieces keeps the unsigned size() - 1 from wrapping round. Three pieces of one
  // byte with "," give 2 + 3 = 5.
  std::size_t total = pieces.empty() ? 0 : separator.size() * (pieces.size() - 1);
  for (const std::string& piece : pieces) total += piece.size();
  std::string out;
  // The exact length is reserved first, so the appends below never reallocate.
  out.reserve(total);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out.append(separator);
    out.append(pieces[i]);
  }
  return out;
}

void BM_StrSplit(benchmark::State& state) {
  fenu_test::ActiveContext context;
  // The list is destroyed at the end of each iteration, so its release is timed together with the
  // split, as the freeing of the vector is in BM_StdSplit.
  for (auto _ : state) OwnedCell list(FENU_Libraries::splitStringToList(sample(), ",", 0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sample().size()));
}

void BM_StdSplit(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(splitStd(sample(), ","));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sample().size()));
}

void BM_StrSplitLines(benchmark::State& state) {
  fenu_test::ActiveContext context;
  for (auto _ : state) OwnedCell list(FENU_Libraries::splitStringToList(sample(), "\n", 1));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sample().size()));
}

void BM_StdSplitLines(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(splitStd(sample(), "\n"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sample().size()));
}

void BM_StrJoin(benchmark::State& state) {
  fenu_test::ActiveContext context;
  // Split once before the loop, so that only the joining is timed.
  OwnedCell pieces(FENU_Libraries::splitStringToList(sample(), ",", 0));
  // Declared outside the loop and handed to each join, whereas joinStd builds and returns a new
  // string per call.
  kvu::kvuStdString out;
  for (auto _ : state) {
    FENU_Libraries::joinStrings(*pieces, ",", out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sample().size()));
}

void BM_StdJoin(benchmark::State& state) {
  const std::vector<std::string> pieces = splitStd(sample(), ",");
  for (auto _ : state) benchmark::DoNotOptimize(joinStd(pieces, ","));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sample().size()));
}

// 10,000 lists of 100 make 10^6 Ints per iteration, the count that both append benchmarks report
// as items.
constexpr int64_t kLists = 10000, kListLength = 100;

void BM_AppendAllLists(benchmark::State& state) {
  fenu_test::ActiveContext context;
  std::vector<OwnedCell> lists;
  for (int64_t i = 0; i < kLists; ++i) lists.push_back(fenu_test::segmentList(fenu_test::intRange(i, kListLength)));
  // The cells move into the outer array, which owns them from here on; lists is not read again.
  OwnedCell outer = fenu_test::arrayCell(std::move(lists));
  for (auto _ : state) OwnedCell all(FENU_Libraries::appendAllLists(*outer));
  state.SetItemsProcessed(state.iterations() * kLists * kListLength);
}

void BM_StdAppendAll(benchmark::State& state) {
  // The values are all 7 because flattening only copies them and its cost does not depend on them.
  std::vector<std::vector<int64_t>> lists(kLists, std::vector<int64_t>(kListLength, 7));
  for (auto _ : state) {
    // A first pass adds up the lengths, so the reserve below covers all 10^6 elements and the
    // inserts do not grow the vector.
    std::size_t total = 0;
    for (const auto& list : lists) total += list.size();
    std::vector<int64_t> all;
    all.reserve(total);
    for (const auto& list : lists) all.insert(all.end(), list.begin(), list.end());
    benchmark::DoNotOptimize(all.data());
  }
  state.SetItemsProcessed(state.iterations() * kLists * kListLength);
}

constexpr int64_t kArray = 1000000;

// state.range(0): the slice's length from element 10.
void BM_ArraySlice(benchmark::State& state) {
  fenu_test::ActiveContext context;
  // The array is made once, outside the timed loop; an iteration pays only for the slice and its
  // release.
  OwnedCell array = fenu_test::arrayCell(fenu_test::intRange(0, kArray));
  for (auto _ : state) OwnedCell slice(FENU_Libraries::arraySlice(*array, 10, 10 + state.range(0)));
}

void BM_StdSlice(benchmark::State& state) {
  const std::vector<int64_t> array(kArray, 7);
  for (auto _ : state) {
    // Chooses the plain counterpart of the slice by its length: 999,980 is above 500,000 and takes
    // the view, 100 takes the copy. A new argument at registration has to fall on the side that
    // matches what arraySlice does for that length.
    if (state.range(0) > kArray / 2) {
      const auto n = static_cast<std::size_t>(state.range(0));
      benchmark::DoNotOptimize(array.data() + 10 + n);  // a view is a pointer and a count
    } else {
      // For a length of 100 this copies elements 10 to 109 into a new vector, allocation included.
      std::vector<int64_t> copy(array.begin() + 10, array.begin() + 10 + state.range(0));
      benchmark::DoNotOptimize(copy.data());
    }
  }
}

}  // namespace

BENCHMARK(BM_StrSplit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSplit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrSplitLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSplitLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrJoin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdJoin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendAllLists)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdAppendAll)->Unit(benchmark::kMillisecond);
// A slice of kArray - 20 from element 10 ends at 999,990, still inside the array. Both slice
// benchmarks need the same arguments to be comparable.
BENCHMARK(BM_ArraySlice)->Arg(kArray - 20)->Arg(100);
BENCHMARK(BM_StdSlice)->Arg(kArray - 20)->Arg(100);
