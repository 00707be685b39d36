// libfFlibSupport on a generated 100 MB CSV file (about 2.6 million rows of
// four unquoted fields): the reader alone against a loop that splits on
// memchr; csvParseFile through the host against a loop that builds
// std::vector<std::vector<std::string>>; the filter with a trivial predicate
// (the cost per call); and a segment of the last 10 rows.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchDirectory.h"
#include "extlibs/flibsupport/CsvReader.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/interpreter/tests/support/BoundModule.h"
#include "fenucore/interpreter/tests/support/EntryCalls.h"
#include "fenucore/interpreter/tests/support/TestHost.h"

namespace {

using FENU_Evaluator::EvBoolCell;
using FENU_Evaluator::EvCell;
using FENU_Evaluator::EvStringCell;

struct CsvBenchFile {
  fenu_bench::BenchDirectory directory;
  std::string path;
  int64_t rows = 0;
  int64_t bytes = 0;
};

// Made once for all the benchmarks; the static owner removes its 100 MB
// directory at exit (a bare pointer left one behind in the temporary
// directory on every run).
const CsvBenchFile& csvBenchFile() {
  static const std::unique_ptr<CsvBenchFile> file = [] {
    auto made = std::make_unique<CsvBenchFile>();
    made->path = made->directory.path + "/data.csv";
    std::FILE* out = std::fopen(made->path.c_str(), "wb");
    char line[96];
    while (made->bytes < 100'000'000) {
      const int n = std::snprintf(line, sizeof line, "r%lld,%lld,some text %lld,%lld\n", (long long)made->rows,
                                  (long long)(made->rows % 100000), (long long)(made->rows % 977),
                                  (long long)(made->rows * 7919));
      std::fwrite(line, 1, size_t(n), out);
      made->bytes += n;
      ++made->rows;
    }
    std::fclose(out);
    return made;
  }();
  return *file;
}

void BM_CsvReaderAlone(benchmark::State& state) {
  const CsvBenchFile& file = csvBenchFile();
  const auto format = FlibSupport::CsvFormat::fromArguments(",", false, false, "\"");
  for (auto _ : state) {
    FlibSupport::CsvReader reader(file.path, format);
    size_t fields = 0;
    while (const auto* row = reader.next()) fields += row->size();
    benchmark::DoNotOptimize(fields);
  }
  state.SetBytesProcessed(state.iterations() * file.bytes);
}
BENCHMARK(BM_CsvReaderAlone)->Unit(benchmark::kMillisecond);

// The same file read the same way (pread, 1 MiB), its lines split at commas
// with memchr: no quotes, no trimming.
void BM_CsvMemchrSplit(benchmark::State& state) {
  const CsvBenchFile& file = csvBenchFile();
  std::unique_ptr<char[]> buffer(new char[1 << 20]);
  for (auto _ : state) {
    const int fd = ::open(file.path.c_str(), O_RDONLY);
    size_t fields = 0, kept = 0;
    off_t offset = 0;
    for (;;) {
      const ssize_t n = ::pread(fd, buffer.get() + kept, (1 << 20) - kept, offset);
      if (n <= 0) break;
      offset += n;
      const char* p = buffer.get();
      const char* end = p + kept + n;
      while (const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)))) {
        while (const char* comma = static_cast<const char*>(std::memchr(p, ',', size_t(eol - p)))) {
          ++fields;
          p = comma + 1;
        }
        ++fields;
        p = eol + 1;
      }
      kept = size_t(end - p);
      std::memmove(buffer.get(), p, kept);
    }
    ::close(fd);
    benchmark::DoNotOptimize(fields);
  }
  state.SetBytesProcessed(state.iterations() * file.bytes);
}
BENCHMARK(BM_CsvMemchrSplit)->Unit(benchmark::kMillisecond);

const fenu_test::BoundModule& csvLibrary() {
  static const fenu_test::BoundModule* module = &(new fenu_test::BoundModule("libfFlibSupport", FENU_EXTLIB_DIR))->bind();
  return *module;
}

// The entry as the host calls it; the release of the result is not timed.
void BM_CsvParseFileThroughHost(benchmark::State& state) {
  const CsvBenchFile& file = csvBenchFile();
  const auto* function = csvLibrary().function("csvParseFile");
  fenu_test::ArgumentFrame frame{EvStringCell(std::string_view(file.path)), EvStringCell(std::string_view(",")),
                                 EvBoolCell(false), EvBoolCell(false), EvStringCell(std::string_view("\""))};
  for (auto _ : state) {
    EvCell* result = frame.call(function->entry);
    state.PauseTiming();
    EvCell::releaseAndFree(result);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * file.bytes);
}
BENCHMARK(BM_CsvParseFileThroughHost)->Unit(benchmark::kMillisecond);

// Lines read with std::getline and split at commas into the rows' vectors;
// their destruction is not timed either.
void BM_CsvVectorOfVectors(benchmark::State& state) {
  const CsvBenchFile& file = csvBenchFile();
  for (auto _ : state) {
    auto rows = std::make_unique<std::vector<std::vector<std::string>>>();
    std::ifstream in(file.path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      std::vector<std::string>& row = rows->emplace_back();
      size_t start = 0;
      for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
        row.emplace_back(line, start, comma - start);
      row.emplace_back(line, start);
    }
    benchmark::DoNotOptimize(rows->size());
    state.PauseTiming();
    rows.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * file.bytes);
}
BENCHMARK(BM_CsvVectorOfVectors)->Unit(benchmark::kMillisecond);

// A program's evaluation time for the call, and per row.
void runCsvProgram(benchmark::State& state, const std::string& call, const std::string& expected) {
  const CsvBenchFile& file = csvBenchFile();
  fenu_test::TestHost host(file.directory.path, FENU_EXTLIB_DIR);
  host.write("csv.fenu", "import csv = extern 'FlibSupport';\n" + call);
  double seconds = 0;
  for (auto _ : state) {
    auto job = host.runFile("csv.fenu");
    if (job->output.content.str() != expected) {
      state.SkipWithError((job->output.content.str() + job->messageText.str()).c_str());
      break;
    }
    seconds += job->evaluationSeconds;
  }
  state.counters["evaluation_s"] = seconds / double(state.iterations());
  state.counters["per_row_ns"] = 1e9 * seconds / double(state.iterations()) / double(file.rows);
}

void BM_CsvFilterTrivialPredicate(benchmark::State& state) {
  runCsvProgram(state,
                "length(csv::csvParseFile_filter(\"" + csvBenchFile().path + "\", \\row: false, \",\", false, "
                "false, \"\\\"\"))",
                "0");
}
BENCHMARK(BM_CsvFilterTrivialPredicate)->Unit(benchmark::kMillisecond);

void BM_CsvSegmentOfTheLastTenRows(benchmark::State& state) {
  const int64_t rows = csvBenchFile().rows;
  runCsvProgram(state,
                "length(csv::csvParseFile_segment(\"" + csvBenchFile().path + "\", " + std::to_string(rows - 10) +
                    ", " + std::to_string(rows) + ", \",\", false, false, \"\\\"\"))",
                "10");
}
BENCHMARK(BM_CsvSegmentOfTheLastTenRows)->Unit(benchmark::kMillisecond);

}  // namespace
