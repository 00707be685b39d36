// The module pipeline of a service's program loader: files found, parsed,
// bound and type-checked; failed checks reported and deleted; modules owned
// through their deleters while jobs hold them and the caches move on.
#include <atomic>
#include <barrier>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fenucore/interpreter/ProgramLoader.h"
#include "fenucore/interpreter/tests/support/LoaderFixture.h"
#include "fenucore/memory/ExtendableStack.h"
#include "fenucore/parser/NameContexts.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/parser/SyntaxTreeTexts.h"
#include "fenucore/util/Exception.h"

namespace {

using FENU_Interpreter::BuiltCellReference;
using FENU_Parser::LocalNameDefinition;
using FENU_Parser::NameDefinition;

class ModulePipeline : public fenu_test::LoaderFixture {};

// The definition named name anywhere below root; null when none.
const NameDefinition* find(const NameDefinition& root, const std::string& name) {
  std::vector<const NameDefinition*> pending{&root};
  std::vector<const FENU_Parser::DefinitionMap*> maps;
  while (!pending.empty()) {
    const NameDefinition* definition = pending.back();
    pending.pop_back();
    if (definition->name().str() == name) return definition;
    if (const FENU_Parser::NameContext* context = definition->localContext()) {
      context->nonEmptyDefinitionMaps(maps);
      for (const FENU_Parser::DefinitionMap* map : maps)
        for (const auto& entry : *map) pending.push_back(entry.second);
    }
  }
  return nullptr;
}

TEST_F(ModulePipeline, AProgramFileIsParsedBoundAndChecked) {
  const std::string path = write("prog.fenu", "f(2) where { f(a) = if a < 1 then a else a * 3; }");
  std::shared_ptr<LocalNameDefinition> program = loader().loadModule(path);
  ASSERT_NE(program, nullptr) << messages();
  EXPECT_EQ(program->dataType()->GetText().str(), "Int");
  const NameDefinition* f = find(*program, "f");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->dataType()->GetText().str(), "(Int -> Int)");
  EXPECT_EQ(f->typeFlags(), 1);
  // The module loader's trace reaches the program loader's reporter.
  EXPECT_NE(messages().find("--- Loading: " + path), std::string::npos) << messages();
  EXPECT_EQ(messages().find("Typechecking failed!"), std::string::npos);
  // A cached module is the same object; the program given as text too.
  EXPECT_EQ(loader().loadModule(path), program);
  auto text = loader().loadCommandLineModules("1 + 2");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(loader().loadCommandLineModules("1 + 2"), text);
}

// A failed check gives null, "Typechecking failed!" and the checker's
// report, and the definition is gone (the leak checker would see it).
TEST_F(ModulePipeline, ATypeErrorIsReportedAndTheDefinitionDeleted) {
  struct Case {
    const char* what;
    const char* file;
    const char* source;
    const char* load;  // the program loaded
  } cases[] = {
      {"a program", "bad.fenu", "1 + (2 < 3)", "bad.fenu"},
      {"a library it imports", "badlib.flib", "library badlib { f(a) = a + (a < 1); }", "uses.fenu"},
  };
  write("uses.fenu", "using badlib; badlib::f(1)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(c.file, c.source);
    const uint64_t mark = loader().reporter().recordCount();
    std::shared_ptr<LocalNameDefinition> loaded;
    try {
      loaded = loader().loadModule(path(c.load));
    } catch (const kvu::Exception&) {
      // The failed import of a library may be raised by the parser.
    }
    EXPECT_EQ(loaded, nullptr);
    const std::string report = loader().moduleLoader().currentLoadState().failureReport().str();
    const std::string text = loader().reporter().getMessagesFrom(mark).str();
    EXPECT_FALSE(report.empty());
    EXPECT_NE(text.find("Typechecking failed!\n" + report), std::string::npos) << text;
  }
}

TEST_F(ModulePipeline, EveryLoadChecksOnAFreshContext) {
  write("bad.fenu", "1 + (2 < 3)");
  write("good.fenu", "2 * 3");
  EXPECT_EQ(loader().loadModule(path("bad.fenu")), nullptr);
  FENU_Interpreter::TypeCheckContext* failed = &loader().moduleLoader().currentLoadState();
  EXPECT_FALSE(failed->failureReport().empty());
  EXPECT_NE(loader().loadModule(path("good.fenu")), nullptr);
  FENU_Interpreter::TypeCheckContext& fresh = loader().moduleLoader().currentLoadState();
  EXPECT_NE(&fresh, failed);
  EXPECT_TRUE(fresh.failureReport().empty());
}

// The module's build-cache entries and cell origins, its nested
// definitions' included, go when its last owner goes, not when it leaves
// the cache.
TEST_F(ModulePipeline, TheLastOwnerOfAModuleErasesItsBuiltCells) {
  const std::string file = write("prog.fenu", "f(2) where { f(a) = g(a) where { g(b) = b + 1; } }");
  std::shared_ptr<LocalNameDefinition> held = loader().loadModule(file);
  ASSERT_NE(held, nullptr);
  FENU_Interpreter::InterpreterModuleLoader& modules = loader().moduleLoader();
  for (const char* name : {"f", "g"}) {
    const NameDefinition* definition = find(*held, name);
    ASSERT_NE(definition, nullptr) << name;
    modules.buildCache[definition].emplace(FENU_DataTypes::UndefinedDataType, BuiltCellReference());
    const uintptr_t id = modules.cellOrigins.size() + 1;
    modules.cellOrigins[FENU_Evaluator::CellIdentity{id, id}] =
        FENU_Evaluator::CellOrigin{const_cast<NameDefinition*>(definition), FENU_DataTypes::DataType()};
  }
  modules.cellOrigins[FENU_Evaluator::CellIdentity{99, 99}] = FENU_Evaluator::CellOrigin{};
  modules.buildCache[held.get()].emplace(FENU_DataTypes::UndefinedDataType, BuiltCellReference());
  modules.buildCache[nullptr];  // another module's entry stays

  touch(file, 5);  // the reload drops the cached module; the job still holds it
  std::shared_ptr<LocalNameDefinition> reloaded = loader().loadModule(file);
  ASSERT_NE(reloaded, nullptr);
  EXPECT_NE(reloaded, held);
  EXPECT_EQ(modules.buildCache.size(), 4u);
  EXPECT_EQ(modules.cellOrigins.size(), 3u);
  EXPECT_FALSE(definitionSourceText(*held).empty());

  std::weak_ptr<LocalNameDefinition> watched = held;
  held.reset();
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(modules.buildCache.size(), 1u);
  EXPECT_EQ(modules.cellOrigins.size(), 1u);
}

TEST_F(ModulePipeline, AProgramTextImportingAChangedLibraryIsParsedAgain) {
  write("lib.flib", "library lib { f(a) = a + 1; }");
  const kvu::kvuStdString text("using lib; lib::f(1)");
  loader().librarySearchPath() = {dir_};
  std::shared_ptr<LocalNameDefinition> first = loader().loadCommandLineModules(text);
  ASSERT_NE(first, nullptr) << messages();
  EXPECT_EQ(loader().loadCommandLineModules(text), first);
  write("lib.flib", "library lib { f(a) = a * 2; }", 7);
  // The changed library is read again at its next request, which drops the
  // modules that use it.
  ASSERT_NE(loader().loadLibraryFile("lib"), nullptr);
  std::shared_ptr<LocalNameDefinition> second = loader().loadCommandLineModules(text);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_FALSE(definitionSourceText(*first).empty());
}

// A job holds its program while another thread reloads the changed file
// over and over: the held tree stays whole (ASan), and each replaced
// program is freed with its last owner.
TEST_F(ModulePipeline, ThreadedHeldProgramStaysValidWhileItsFileIsReloaded) {
  const std::string file = write("prog.fenu", "f(1) where { f(a) = a + 1; }");
  constexpr int kReloads = 300;
  std::atomic<bool> done{false};
  std::atomic<int> violations{0};
  std::vector<std::weak_ptr<LocalNameDefinition>> replaced;

  std::thread holder([&] {
    ogm::ExtendableStack::initThread();
    while (!done.load()) {
      std::shared_ptr<LocalNameDefinition> program = loader().loadModule(file);
      if (program == nullptr) continue;
      for (int i = 0; i < 10; ++i)
        if (definitionSourceText(*program).empty()) ++violations;
    }
  });
  std::thread reloader([&] {
    ogm::ExtendableStack::initThread();
    for (int i = 1; i <= kReloads; ++i) {
      touch(file, 2 * i);
      std::shared_ptr<LocalNameDefinition> program = loader().loadModule(file);
      if (program == nullptr) ++violations;
      replaced.push_back(program);
    }
    done = true;
  });
  reloader.join();
  holder.join();

  EXPECT_EQ(violations.load(), 0);
  ASSERT_EQ(replaced.size(), static_cast<std::size_t>(kReloads));
  for (int i = 0; i + 1 < kReloads; ++i) EXPECT_TRUE(replaced[i].expired()) << i;
  EXPECT_FALSE(replaced.back().expired());
}

TEST_F(ModulePipeline, ThreadedEightThreadsLoadOneUnchangedModule) {
  const std::string file = write("prog.fenu", "g(4) where { g(n) = if n < 1 then 0 else n + g(n - 1); }");
  constexpr int kThreads = 8;
  std::barrier start(kThreads);
  std::vector<std::shared_ptr<LocalNameDefinition>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ogm::ExtendableStack::initThread();
      start.arrive_and_wait();
      results[t] = loader().loadModule(file);
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_NE(results[0], nullptr) << messages();
  for (const auto& result : results) EXPECT_EQ(result, results[0]);
  const std::string text = messages();
  const std::string line = "--- Loading: " + file;
  std::size_t parses = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++parses;
  EXPECT_EQ(parses, 1u);
}

}  // namespace
