// Binding the names of a generated module of 10,000 functions
// (bench/GeneratedModule.h), as a parsed program would be bound.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/GeneratedModule.h"
#include "fenucore/parser/ParserEngineInterface.h"
#include "fenucore/types/TypeTextParser.h"

namespace {

using namespace FENU_Parser;
using generated_module::generateModule;

// Answers each request to load a module or library with null, so binding brings in no definitions
// from outside the generated module. The one system name it knows is size.
class BenchEngine : public FenuParserEngineInterface {
 public:
  BenchEngine() : FenuParserEngineInterface(Options{}) {}
  std::shared_ptr<LocalNameDefinition> loadModule(const std::string&) override { return nullptr; }
  std::shared_ptr<LocalNameDefinition> loadCommandLineModules(const kvuStdString&) override { return nullptr; }
  std::shared_ptr<LocalNameDefinition> loadLibraryFile(const std::string&) override { return nullptr; }
  std::shared_ptr<LocalNameDefinition> loadBinaryLibrary(const std::string&) override { return nullptr; }
  std::shared_ptr<LocalNameDefinition> loadDbLibrary(const std::string&) override { return nullptr; }
  std::shared_ptr<LocalNameDefinition> loadParametrizedLibrary(const std::string&) override { return nullptr; }
  // The definition of size is made at the first request and owned by the engine; later requests,
  // also those of later iterations, get the same pointer, valid while the engine lives. A
  // different name gives null.
  SystemFunctionNameDefinition* findSystemName(const kvuStdString& name) override {
    if (name.str() != "size") return nullptr;
    if (!size_) size_ = std::make_unique<SystemFunctionNameDefinition>(name, DataType(FENU_DataTypes::ParseDataType("( String -> Int )")));
    return size_.get();
  }

 private:
  std::unique_ptr<SystemFunctionNameDefinition> size_;
};

void BM_BindGeneratedModule(benchmark::State& state) {
  BenchEngine engine;
  const int functions = static_cast<int>(state.range(0));
  std::unique_ptr<ProgramDefinition> program = generateModule(functions);
  // The program refers to a context of the engine. The engine is declared first and so destroyed
  // last, which keeps that context alive for as long as the program.
  program->setParentContext(&engine.rootContext());
  // Generating the module is not timed. Iterations after the first bind the same tree again.
  for (auto _ : state) program->bindNames();
  state.SetItemsProcessed(state.iterations() * functions);
}
BENCHMARK(BM_BindGeneratedModule)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
