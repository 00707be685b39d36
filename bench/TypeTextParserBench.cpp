#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "fenucore/types/DataType.h"
#include "fenucore/types/TypeTextParser.h"

namespace {

std::vector<std::string> LibrarySignatures() {
  std::ifstream file(FENU_LIBRARY_SIGNATURES);
  std::vector<std::string> texts;
  for (std::string line; std::getline(file, line);) {
    if (!line.empty()) texts.push_back(line);
  }
  return texts;
}

// The start-up cost of the built-in signatures: every text parsed into a
// type and the type released. "per_text" is the time of one text.
void BM_ParseLibrarySignatures(benchmark::State& state) {
  const std::vector<std::string> texts = LibrarySignatures();
  if (texts.empty()) {
    state.SkipWithError("no signature texts");
    return;
  }
  for (auto _ : state) {
    for (const std::string& text : texts) {
      FENU_DataTypes::DataType type(FENU_DataTypes::ParseDataType(text.c_str()));
      benchmark::DoNotOptimize(type.Get());
    }
  }
  const auto count = static_cast<double>(texts.size());
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
  state.counters["texts"] = count;
  state.counters["per_text"] =
      benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ParseLibrarySignatures);

}  // namespace
