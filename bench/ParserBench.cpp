/*
 * Times the parser on generated source text: a library parsed alone, the same library parsed and
 * bound, and one long operator expression parsed as a program. Each text is built before the timed
 * loop, and each iteration makes a new parser over it, so the creation of the parser is part of
 * the time. The engine is made once per benchmark and shared by its iterations.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "fenucore/parser/Parser.h"
#include "fenucore/parser/tests/TestParserEngine.h"

namespace {

using FENU_Parser::newParserForText;
using FENU_Parser::testing::TestParserEngine;

// A library of about 1 MB: functions with where blocks, lambdas, calls,
// operators, conditionals, lists and records.
const std::string& generatedLibrary() {
  // Built at the first call and kept, so both library benchmarks read the same text.
  static const std::string library = [] {
    std::string text = "library generated {\n";
    // The size is tested before each function, so the last one is written whole and the text ends
    // a little above 1 MiB. The number i keeps the names distinct: f0, f1, f2.
    for (int i = 0; text.size() < (1u << 20); ++i) {
      const std::string n = std::to_string(i);
      text += "  f" + n + "(x, y) = if x <= y && y != " + n + " then g(x) + 1.5 * y else h(x, [1, 2, " + n +
              "]) where {\n";
      text += "    g(a) = a * 2 - 0x1F;\n";
      text += "    h(a, l) = map(\\v # a: v + a, l) => length() : {a: a, b: \"" + n + "\"}.a;\n";
      text += "  }\n";
    }
    text += "}\n";
    return text;
  }();
  return library;
}

void ParseLibrary(benchmark::State& state) {
  TestParserEngine engine(TestParserEngine::coreNames());
  const kvu::kvuStdString source(generatedLibrary());
  for (auto _ : state) {
    auto parser = newParserForText(engine, source, engine.options());
    benchmark::DoNotOptimize(parser->parseLibrary());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.length()));
}
BENCHMARK(ParseLibrary)->Unit(benchmark::kMillisecond);

// The same with name binding and the detectors, as the module loader runs it.
void ParseAndBindLibrary(benchmark::State& state) {
  TestParserEngine engine(TestParserEngine::coreNames());
  const kvu::kvuStdString source(generatedLibrary());
  for (auto _ : state) {
    auto parser = newParserForText(engine, source, engine.options());
    benchmark::DoNotOptimize(parser->parseLibraryAndBind());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.length()));
}
BENCHMARK(ParseAndBindLibrary)->Unit(benchmark::kMillisecond);

// A generated operator chain of 100,000 terms: operator stacks, no nesting.
void ParseLongChain(benchmark::State& state) {
  TestParserEngine engine(TestParserEngine::coreNames());
  std::string chain = "1";
  // Multiplies by each third number and adds the others: 1 + 2 * 3 + 4 + 5 * 6, so that two
  // precedence levels keep alternating.
  for (int i = 2; i <= 100000; ++i) chain += (i % 3 == 0 ? " * " : " + ") + std::to_string(i);
  const kvu::kvuStdString source(chain);
  for (auto _ : state) {
    auto parser = newParserForText(engine, source, engine.options());
    benchmark::DoNotOptimize(parser->parseProgram());
  }
  // Counts terms: the leading 1 and the 99,999 appended ones.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 100000);
}
BENCHMARK(ParseLongChain)->Unit(benchmark::kMillisecond);

}  // namespace
