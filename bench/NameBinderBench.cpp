// Binding the names of a generated module of 10,000 functions, each
//   fK(a, b) = if a > 0 then fK-1(a - 1, t) + size(b) else b
//     where t = b + a
// so that every body holds parameter, named-expression, function and
// built-in references, as a parsed program would.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fenucore/parser/NameContexts.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/parser/ParserEngineInterface.h"
#include "fenucore/types/TypeTextParser.h"

namespace {

using namespace FENU_Parser;

class BenchEngine : public FenuParserEngineInterface {
 public:
  BenchEngine() : FenuParserEngineInterface(Options{}) {}
  std::shared_ptr<LocalNameDefinition> loadModule(const std::string&) override { return nullptr; }
  std::shared_ptr<LocalNameDefinition> loadCommandLineModules(const kvuStdString&) override { return nullptr; }
  std::shared_ptr<LocalNameDefinition> loadLibraryFile(const std::string&) override { return nullptr; }
  std::shared_ptr<LocalNameDefinition> loadBinaryLibrary(const std::string&) override { return nullptr; }
  std::shared_ptr<LocalNameDefinition> loadDbLibrary(const std::string&) override { return nullptr; }
  std::shared_ptr<LocalNameDefinition> loadParametrizedLibrary(const std::string&) override { return nullptr; }
  SystemFunctionNameDefinition* findSystemName(const kvuStdString& name) override {
    if (name.str() != "size") return nullptr;
    if (!size_) size_ = std::make_unique<SystemFunctionNameDefinition>(name, DataType(FENU_DataTypes::ParseDataType("( String -> Int )")));
    return size_.get();
  }

 private:
  std::unique_ptr<SystemFunctionNameDefinition> size_;
};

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

std::unique_ptr<ProgramDefinition> generateModule(BenchEngine& engine, int functions) {
  auto program = std::make_unique<ProgramDefinition>("generated.fenu");
  program->setParentContext(&engine.rootContext());
  NameContext& module = *program->localContext();
  for (int k = 0; k < functions; ++k) {
    const int line = 2 * k + 1;
    auto* f = new FunctionDefinition(kvuStdString(("f" + std::to_string(k)).c_str()), {"a", "b"}, at(line));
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

void BM_BindGeneratedModule(benchmark::State& state) {
  BenchEngine engine;
  const int functions = static_cast<int>(state.range(0));
  std::unique_ptr<ProgramDefinition> program = generateModule(engine, functions);
  for (auto _ : state) program->bindNames();
  state.SetItemsProcessed(state.iterations() * functions);
}
BENCHMARK(BM_BindGeneratedModule)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
