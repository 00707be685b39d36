// The printers of the syntax tree over a generated module of 10,000
// functions (bench/GeneratedModule.h) and over a 100,000-term operator chain.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/GeneratedModule.h"
#include "fenucore/memory/ExtendableStack.h"
#include "fenucore/parser/SyntaxTreeTexts.h"

namespace {

using namespace FENU_Parser;
using namespace generated_module;

// print must accept the program definition and return its text. The module is generated once
// before the loop, so only printing, and freeing the text, is timed.
template <class Print>
void printModule(benchmark::State& state, Print print) {
  std::unique_ptr<ProgramDefinition> program = generateModule(10000);
  std::size_t bytes = 0;
  for (auto _ : state) {
    kvuStdString text = print(*program);
    // Adds up the text produced, since the rate is meant per byte of output; the printers give
    // texts of different length for the same module.
    bytes += text.length();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_DefinitionSourceText(benchmark::State& state) { printModule(state, definitionSourceText); }
BENCHMARK(BM_DefinitionSourceText)->Unit(benchmark::kMillisecond);

void BM_AstDescriptionText(benchmark::State& state) { printModule(state, astDescriptionText); }
BENCHMARK(BM_AstDescriptionText)->Unit(benchmark::kMillisecond);

void BM_DocumentationTextMarkdown(benchmark::State& state) {
  // The lambda fixes the format argument, because printModule calls print with the definition
  // alone.
  printModule(state, [](const NameDefinition& d) { return documentationText(d, "markdown"); });
}
BENCHMARK(BM_DocumentationTextMarkdown)->Unit(benchmark::kMillisecond);

void BM_DocumentationTextColoured(benchmark::State& state) {
  printModule(state, [](const NameDefinition& d) { return documentationText(d, "textWithColors"); });
}
BENCHMARK(BM_DocumentationTextColoured)->Unit(benchmark::kMillisecond);

// 0 + 1 + ... + 99999 nested to the left, as the parser nests it.
void BM_ExpressionSourceTextOfLongChain(benchmark::State& state) {
  ogm::ExtendableStack::initThread();  // the walk goes on stack blocks
  ExpressionImp* chain = new IntConstExp(0);
  // The chain so far becomes the left operand of each new node: 0 + 1, then (0 + 1) + 2, up to
  // 99,999 nested operators. Only the root pointer is kept.
  for (int i = 1; i < 100000; ++i) chain = binary('+', chain, new IntConstExp(i), 1);
  std::size_t bytes = 0;
  for (auto _ : state) {
    kvuStdString text = expressionSourceText(*chain);
    bytes += text.length();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  // Comes after the loop because all iterations print the same chain.
  deleteExpression(chain);
}
BENCHMARK(BM_ExpressionSourceTextOfLongChain)->Unit(benchmark::kMillisecond);

}  // namespace
