// Extension libraries: one call of a library function in a program against
// the built-in '+', and the libraries' entries called as the host calls them
// against the same work done directly (Edlib's distance, the tandem-repeat
// search, a PCRE2 match).
#include <benchmark/benchmark.h>
#include <edlib.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstring>
#include <random>
#include <string>

#include "bench/BenchDirectory.h"
#include "extlibs/gseq/TandemRepeats.h"
#include "fenucore/libraries/regex/RegexCache.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/interpreter/tests/support/BoundModule.h"
#include "fenucore/interpreter/tests/support/EntryCalls.h"
#include "fenucore/interpreter/tests/support/TestHost.h"

namespace {

using FENU_Evaluator::EvCell;
using FENU_Evaluator::EvIntegerCell;
using FENU_Evaluator::EvStringCell;

constexpr int64_t kSteps = 100000;

// iterate over kSteps steps whose body is the given step of (s, i); the
// time per step as a counter.
void runSteps(benchmark::State& state, const std::string& imports, const std::string& step) {
  fenu_bench::BenchDirectory directory;
  fenu_test::TestHost host(directory.path, FENU_FRAME_MODULE_DIR);
  host.write("steps.fenu", imports + "iterate(0, 1, " + std::to_string(kSteps) + ", \\s, i: " + step + ")");
  const std::string expected = std::to_string(kSteps * (kSteps + 1) / 2);
  double evaluationSeconds = 0;
  for (auto _ : state) {
    auto job = host.runFile("steps.fenu");
    if (job->output.content.str() != expected) {
      state.SkipWithError((job->output.content.str() + job->messageText.str()).c_str());
      break;
    }
    evaluationSeconds += job->evaluationSeconds;
  }
  state.counters["per_step"] = evaluationSeconds / double(state.iterations()) / double(kSteps);
}

void BM_ProgramStepsBuiltinPlus(benchmark::State& state) { runSteps(state, "", "s + i"); }
BENCHMARK(BM_ProgramStepsBuiltinPlus)->Unit(benchmark::kMillisecond);

void BM_ProgramStepsExtensionSum(benchmark::State& state) {
  runSteps(state, "import f = extern 'libfFrameTest';\n", "f::sum(s, i)");
}
BENCHMARK(BM_ProgramStepsExtensionSum)->Unit(benchmark::kMillisecond);

// A library of the build, bound to the host's table.
const fenu_test::BoundModule& extensionLibrary(const char* name) {
  auto* module = new fenu_test::BoundModule(name, FENU_EXTLIB_DIR);
  module->bind();
  return *module;
}

// The entry called on the prepared frame once per iteration, its result
// given back each time.
template <std::size_t N>
void callRepeatedly(benchmark::State& state, FENU_Evaluator::BinaryFunctionEntry entry,
                    fenu_test::ArgumentFrame<N>& frame) {
  for (auto _ : state) {
    EvCell* result = frame.call(entry);
    benchmark::DoNotOptimize(result->payload());
    EvCell::releaseAndFree(result);
  }
}

std::string randomText(size_t n, const char* alphabet, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<size_t> pick(0, std::strlen(alphabet) - 1);
  std::string text(n, ' ');
  for (char& c : text) c = alphabet[pick(random)];
  return text;
}

// Edit distance of two related 10 kB texts: through the library's entry
// (its arguments in a frame, the result made by the host) and by edlibAlign
// itself.
struct DistanceTexts {
  std::string first = randomText(10000, "ACGT", 1);
  std::string second = [this] {
    std::string s = first;
    for (size_t i = 0; i < s.size(); i += 37) s[i] = 'A';
    return s;
  }();
};

void BM_EdlibDistanceEntry(benchmark::State& state) {
  static const fenu_test::BoundModule& edlib = extensionLibrary("libfEdlib");
  const DistanceTexts texts;
  const auto entry = edlib.function("distance")->entry;
  fenu_test::ArgumentFrame frame{EvStringCell(std::string_view(texts.first)),
                                 EvStringCell(std::string_view(texts.second))};
  callRepeatedly(state, entry, frame);
}
BENCHMARK(BM_EdlibDistanceEntry)->Unit(benchmark::kMicrosecond);

void BM_EdlibDistanceDirect(benchmark::State& state) {
  const DistanceTexts texts;
  for (auto _ : state) {
    EdlibAlignResult result = edlibAlign(texts.first.data(), int(texts.first.size()), texts.second.data(),
                                         int(texts.second.size()), edlibNewAlignConfig(-1, EDLIB_MODE_NW,
                                                                                       EDLIB_TASK_DISTANCE, nullptr, 0));
    benchmark::DoNotOptimize(result.editDistance);
    edlibFreeAlignResult(result);
  }
}
BENCHMARK(BM_EdlibDistanceDirect)->Unit(benchmark::kMicrosecond);

// findTandemRepeats on 10^4 bytes of four letters (minCount 2, unit lengths
// 1 to 5000): the entry with its result array, and the search alone.
void BM_GseqFindTandemRepeatsEntry(benchmark::State& state) {
  static const fenu_test::BoundModule& gseq = extensionLibrary("libfGseq");
  const std::string text = randomText(10000, "ACGT", 2);
  const auto entry = gseq.function("findTandemRepeats")->entry;
  fenu_test::ArgumentFrame frame{EvStringCell(std::string_view(text)), EvIntegerCell(2), EvIntegerCell(1),
                                 EvIntegerCell(0), EvIntegerCell(0)};
  callRepeatedly(state, entry, frame);
}
BENCHMARK(BM_GseqFindTandemRepeatsEntry)->Unit(benchmark::kMillisecond);

void BM_GseqFindTandemRepeatsSearch(benchmark::State& state) {
  const std::string text = randomText(10000, "ACGT", 2);
  for (auto _ : state) benchmark::DoNotOptimize(FENU_ExternLib::Gseq::findTandemRepeats(text, 2, 1, 0, 0).size());
}
BENCHMARK(BM_GseqFindTandemRepeatsSearch)->Unit(benchmark::kMillisecond);

// libfRegex's whole-text match of 100-byte texts, the expression in the
// module's cache, against pcre2_match of the same expression compiled
// (anchored at both ends, JIT-compiled) once by hand.
constexpr const char* kMatchPattern = "[a-z]+([0-9]+)[a-z]*";

void BM_RegexMatchEntry(benchmark::State& state) {
  static const fenu_test::BoundModule& regex = extensionLibrary("libfRegex");
  const std::string text = randomText(90, "abcdefghij", 3) + "0123456789";
  const auto entry = regex.function("match")->entry;
  fenu_test::ArgumentFrame frame{EvStringCell(std::string_view(text)), EvStringCell(std::string_view(kMatchPattern))};
  callRepeatedly(state, entry, frame);
}
BENCHMARK(BM_RegexMatchEntry)->Unit(benchmark::kNanosecond);

void BM_RegexMatchDirect(benchmark::State& state) {
  const std::string text = randomText(90, "abcdefghij", 3) + "0123456789";
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kMatchPattern), PCRE2_ZERO_TERMINATED,
                                   FENU_Regex::regexFlags(false) | PCRE2_ANCHORED | PCRE2_ENDANCHORED, &error,
                                   &offset, nullptr);
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data, nullptr));
  pcre2_match_data_free(data);
  pcre2_code_free(code);
}
BENCHMARK(BM_RegexMatchDirect)->Unit(benchmark::kNanosecond);

}  // namespace
