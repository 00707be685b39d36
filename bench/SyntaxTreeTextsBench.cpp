// The printers of the syntax tree over a generated module of 10,000
// functions, each
//   fK(a, b) = if a > 0 then fK-1(a - 1, t) + size(b) else b
//     where t = b + a
// and over a 100,000-term operator chain.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "fenucore/memory/ExtendableStack.h"
#include "fenucore/parser/NameContexts.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/parser/SyntaxTreeTexts.h"
#include "fenucore/types/TypeTextParser.h"

namespace {

using namespace FENU_Parser;

SourcePosition at(int line) { return SourcePosition{line, 4}; }

NameRefExp* ref(const char* name, int line) { return new NameRefExp(kvuStdString(name), at(line)); }

ExpressionImp* binary(char op, ExpressionImp* left, ExpressionImp* right, int line) {
  DataType type;
  auto* node = new BinaryOpExp(2, op, type, at(line));
  node->setSubExpression(0, left);
  node->setSubExpression(1, right);
  return node;
}

FunctionExp* call(const std::string& name, std::vector<ExpressionImp*> arguments, int line) {
  return newFunctionExp(kvuStdString(name.c_str()), arguments.data(), static_cast<int>(arguments.size()), at(line));
}

std::unique_ptr<ProgramDefinition> generateModule(int functions) {
  auto program = std::make_unique<ProgramDefinition>("generated.fenu");
  program->dataType() = DataType(FENU_DataTypes::ParseDataType("Int"));
  NameContext& module = *program->localContext();
  const DataType functionType(FENU_DataTypes::ParseDataType("( Int * String -> Int )"));
  for (int k = 0; k < functions; ++k) {
    const int line = 2 * k + 1;
    auto* f = new FunctionDefinition(kvuStdString(("f" + std::to_string(k)).c_str()), {"a", "b"}, at(line));
    f->dataType() = functionType;
    f->setComment("Counts a down, with `b` beside it.");
    const std::string next = "f" + std::to_string(k == 0 ? functions - 1 : k - 1);
    ExpressionImp* recursion = call(next, {binary('-', ref("a", line), new IntConstExp(1), line), ref("t", line)}, line);
    ExpressionImp* then = binary('+', recursion, call("size", {ref("b", line)}, line), line);
    DataType type;
    auto* body = new TernaryOpExp(3, '?', type, at(line));
    body->setSubExpression(0, binary('>', ref("a", line), new IntConstExp(0), line));
    body->setSubExpression(1, then);
    body->setSubExpression(2, ref("b", line));
    f->setBody(body);
    auto* t = new NamedExpDefinition("t", at(line + 1));
    t->setBody(binary('+', ref("b", line + 1), ref("a", line + 1), line + 1));
    t->setParentContext(f->localContext());
    f->localContext()->addPrivateDefinition(t);
    f->setParentContext(&module);
    module.addDefinition(f);
  }
  program->setBody(call("f0", {new IntConstExp(10), new StringConstExp(kvuStdString("x"))}, 2 * functions + 1));
  return program;
}

template <class Print>
void printModule(benchmark::State& state, Print print) {
  std::unique_ptr<ProgramDefinition> program = generateModule(10000);
  std::size_t bytes = 0;
  for (auto _ : state) {
    kvuStdString text = print(*program);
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
  for (int i = 1; i < 100000; ++i) chain = binary('+', chain, new IntConstExp(i), 1);
  std::size_t bytes = 0;
  for (auto _ : state) {
    kvuStdString text = expressionSourceText(*chain);
    bytes += text.length();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  deleteExpression(chain);
}
BENCHMARK(BM_ExpressionSourceTextOfLongChain)->Unit(benchmark::kMillisecond);

}  // namespace
