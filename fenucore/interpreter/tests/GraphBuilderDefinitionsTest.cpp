// The definition side of the graph builder through a service's loader:
// programs from source text, checked, built into the build cache and run.
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fenucore/evaluator/CachedCells.h"
#include "fenucore/evaluator/EvaluatorJob.h"
#include "fenucore/evaluator/NamedExpressionCells.h"
#include "fenucore/evaluator/ReferenceCells.h"
#include "fenucore/interpreter/GraphBuilderCalls.h"
#include "fenucore/interpreter/ProgramLoader.h"
#include "fenucore/parser/AegTextVisitor.h"
#include "fenucore/interpreter/tests/support/LoaderFixture.h"
#include "fenucore/parser/NameContexts.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/parser/tests/TreeMakers.h"
#include "fenucore/util/Exception.h"

namespace {

using FENU_Evaluator::EvCell;
using FENU_Interpreter::InterpreterModuleLoader;
using FENU_Parser::LocalNameDefinition;
using FENU_Parser::NameDefinition;
using FENU_Parser::ProgramDefinition;

// The definition named name anywhere below root.
NameDefinition* find(NameDefinition& root, const std::string& name) {
  std::vector<NameDefinition*> pending{&root};
  std::vector<const FENU_Parser::DefinitionMap*> maps;
  while (!pending.empty()) {
    NameDefinition* definition = pending.back();
    pending.pop_back();
    if (definition->name().str() == name) return definition;
    if (const FENU_Parser::NameContext* context = definition->localContext()) {
      context->nonEmptyDefinitionMaps(maps);
      for (const FENU_Parser::DefinitionMap* map : maps)
        for (const auto& entry : *map) pending.push_back(entry.second);
    }
  }
  ADD_FAILURE() << "no definition " << name;
  return nullptr;
}

std::string shown(EvCell& cell) {
  kvu::kvuStdString text;
  cell.toText(text, true);
  return text.str();
}

class GraphBuilderDefinitions : public fenu_test::LoaderFixture {
 protected:
  // A service whose evaluator options are flags.
  void useOptions(uint16_t flags) {
    FENU_Evaluator::EvaluatorOptions options;
    options.flags = flags;
    service_.reset();
    service_ = fenu_test::RuntimeTestService::create(configuration(), options);
  }

  std::shared_ptr<LocalNameDefinition> load(const std::string& source, int seconds = 0) {
    std::shared_ptr<LocalNameDefinition> program = loader().loadModule(write("main.fenu", source, seconds));
    EXPECT_NE(program, nullptr) << messages();
    return program;
  }
  InterpreterModuleLoader& modules() { return loader().moduleLoader(); }

  // Built as a job builds it: under the module loader's mutex, then the
  // program loader's, in an active program context.
  EvCell* build(LocalNameDefinition& program) {
    const std::lock_guard<FENU_Parser::ParserModuleLoader> a(modules());
    const std::lock_guard<FENU_Interpreter::ProgramLoader> b(loader());
    return modules().buildProgram(static_cast<ProgramDefinition&>(program));
  }
  // The program's value as text, or its error.
  std::string run(EvCell& cell) {
    FENU_Evaluator::EvaluationJobResult record;
    FENU_Evaluator::runEvaluationJob(*service_, record, cell, service_->options());
    if (record.result == nullptr) return "error: " + record.errorText.str();
    std::string text = shown(*record.result);
    EvCell::releaseAndFree(record.result);
    return text;
  }
  std::string buildAndRun(const std::string& source, int seconds) {
    std::shared_ptr<LocalNameDefinition> program = load(source, seconds);
    if (program == nullptr) return "not loaded";
    EvCell* cell = build(*program);
    return cell != nullptr ? run(*cell) : "no cell";
  }

  std::size_t cellsOf(NameDefinition* definition) {
    auto cells = modules().buildCache.find(definition);
    return cells == modules().buildCache.end() ? 0 : cells->second.size();
  }
  EvCell* cellOf(NameDefinition* definition) {
    auto cells = modules().buildCache.find(definition);
    if (cells == modules().buildCache.end() || cells->second.size() != 1) return nullptr;
    return cells->second.begin()->second.cell();
  }
};

TEST_F(GraphBuilderDefinitions, ProgramsRunFromTheirBuiltCells) {
  struct Case {
    const char* source;
    const char* value;
  } cases[] = {
      {"{# 1, \"a\" #}", "{# 1, 'a' #}"},
      {"f(3) where { f(x) = {# x, g(x) #}; g(y) = y; }", "{# 3, 3 #}"},
      {"{ b: k, a: 2 } where { k = \"s\"; }", "{ a: 2, b: 's' }"},
      {"f(4) where { f(x) = {# b, a #} where { a = x; b = {# a, x #}; } }", "{# {# 4, 4 #}, 4 #}"},
  };
  fenu_test::ActiveRuntimeProgram active(service_);
  int seconds = 0;
  for (const Case& c : cases) EXPECT_EQ(buildAndRun(c.source, ++seconds), c.value) << c.source;
}

TEST_F(GraphBuilderDefinitions, APolymorphicFunctionHasOneCellPerTypeAndEachIsBuiltOnce) {
  fenu_test::ActiveRuntimeProgram active(service_);
  auto program = load("{# id(1), id(\"a\"), id(2) #} where { id(x) = x; }");
  ASSERT_NE(program, nullptr);
  EvCell* cell = build(*program);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(run(*cell), "{# 1, 'a', 2 #}");
  EXPECT_EQ(cellsOf(find(*program, "id")), 2u);
  // The program itself is built once too.
  EXPECT_EQ(build(*program), cell);
  EXPECT_EQ(cellsOf(program.get()), 1u);
}

// Recursion meets the placeholder of the definition being built; once the
// build ends, every copy of it is the definition's own cell.
TEST_F(GraphBuilderDefinitions, MutualRecursionResolvesThroughPlaceholders) {
  fenu_test::ActiveRuntimeProgram active(service_);
  auto program = load("f(1) where { f(x) = {# x, g(f) #}; g(h) = 7; }");
  ASSERT_NE(program, nullptr);
  EvCell* cell = build(*program);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(run(*cell), "{# 1, 7 #}");
  EvCell* f = cellOf(find(*program, "f"));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(dynamic_cast<FENU_Evaluator::EvUpdatableSelfProxyCell*>(f), nullptr);
  EXPECT_EQ(modules().definitionContextStack.size(), 1u);
}

TEST_F(GraphBuilderDefinitions, AModuleLevelAliasIsTheOtherExpressionsCell) {
  fenu_test::ActiveRuntimeProgram active(service_);
  auto program = load("{# a, b #} where { a = b; b = {# 1, 2 #}; }");
  ASSERT_NE(program, nullptr);
  EvCell* cell = build(*program);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(run(*cell), "{# {# 1, 2 #}, {# 1, 2 #} #}");
  // Both references of the program are to b's cell.
  EvCell* b = cellOf(find(*program, "b"));
  ASSERT_NE(b, nullptr);
  for (int i : {0, 1}) EXPECT_EQ(FENU_Evaluator::subCellOf(*cell, i)->payloadPointer<EvCell>(), b) << i;
  EXPECT_NE(cellOf(find(*program, "a")), nullptr);
}

// Local named expressions get their indexes in the order the body first
// refers to them; the function's wrapper has one slot for each.
TEST_F(GraphBuilderDefinitions, LocalNamedExpressionsFillTheWrapperInOrderOfFirstReference) {
  fenu_test::ActiveRuntimeProgram active(service_);
  auto program = load("f(5) where { f(x) = {# c, a #} where { a = x; c = {# x, x #}; } }");
  ASSERT_NE(program, nullptr);
  EvCell* cell = build(*program);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(run(*cell), "{# {# 5, 5 #}, 5 #}");
  auto* c = dynamic_cast<FENU_Parser::NamedExpDefinition*>(find(*program, "c"));
  auto* a = dynamic_cast<FENU_Parser::NamedExpDefinition*>(find(*program, "a"));
  ASSERT_TRUE(c != nullptr && a != nullptr);
  EXPECT_EQ(c->index(), 1u);
  EXPECT_EQ(a->index(), 2u);
  auto* wrapper = dynamic_cast<FENU_Evaluator::EvNamedExpFunctionContextWrapper*>(cellOf(find(*program, "f")));
  ASSERT_NE(wrapper, nullptr);
  ASSERT_EQ(wrapper->localCount(), 2u);
  EXPECT_EQ(wrapper->local(0).payload(), cellOf(c)->payload());
  EXPECT_EQ(wrapper->local(1).payload(), cellOf(a)->payload());
}

// A cached function keeps its results by argument values, unless its body
// is too large for the memo to pay.
TEST_F(GraphBuilderDefinitions, ACachedBodyOfSixteenSubExpressionsIsCachedAndOfSeventeenNot) {
  fenu_test::ActiveRuntimeProgram active(service_);
  for (int size : {16, 17}) {
    std::string tuple = "{# x";
    for (int i = 1; i < size; ++i) tuple += ", x";
    auto program = load("f(1) where { f(x) = cached " + tuple + " #}; }", size);
    ASSERT_NE(program, nullptr);
    EvCell* cell = build(*program);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(run(*cell).substr(0, 8), "{# 1, 1,") << size;
    const bool cached = dynamic_cast<FENU_Evaluator::EvCachedFunctionCell*>(cellOf(find(*program, "f"))) != nullptr;
    EXPECT_EQ(cached, size == 16) << size;
  }
}

TEST_F(GraphBuilderDefinitions, ReleasingAModuleErasesItsCellsAndAReloadBuildsNewOnes) {
  fenu_test::ActiveRuntimeProgram active(service_);
  auto program = load("f(1) where { f(x) = {# x, g(x) #} where { g(y) = y; } }");
  ASSERT_NE(program, nullptr);
  ASSERT_NE(build(*program), nullptr);
  EXPECT_EQ(modules().buildCache.size(), 3u);
  std::weak_ptr<LocalNameDefinition> watched = program;
  program.reset();
  auto reloaded = load("f(2) where { f(x) = {# x, g(x) #} where { g(y) = y; } }", 9);
  ASSERT_NE(reloaded, nullptr);
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(modules().buildCache.size(), 0u);
  EvCell* cell = build(*reloaded);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(run(*cell), "{# 2, 2 #}");
  EXPECT_EQ(modules().buildCache.size(), 3u);
}

TEST_F(GraphBuilderDefinitions, CellOriginsAreKeptOnlyUnderTheirOption) {
  for (uint16_t flags : {uint16_t{0}, FENU_Interpreter::kOptionKeepCellOrigins}) {
    useOptions(flags);
    fenu_test::ActiveRuntimeProgram active(service_);
    auto program = load("f(1) where { f(x) = {# x, x #}; }");
    ASSERT_NE(program, nullptr);
    EvCell* cell = build(*program);
    ASSERT_NE(cell, nullptr);
    if (flags == 0) {
      EXPECT_TRUE(modules().cellOrigins.empty());
      continue;
    }
    NameDefinition* f = find(*program, "f");
    std::vector<std::string> origins;
    for (const auto& [identity, origin] : modules().cellOrigins)
      origins.push_back(origin.definition->name().str() + " : " + origin.type->GetText().str());
    std::sort(origins.begin(), origins.end());
    EXPECT_EQ(origins, (std::vector<std::string>{"Program : Tuple[Int, Int]", "f : (Int -> Tuple[Int, Int])", "x : Int", "x : Int"}));
    const FENU_Evaluator::CellOrigin& origin = modules().cellOrigins.at(FENU_Evaluator::cellIdentity(*cellOf(f)));
    EXPECT_EQ(origin.definition, f);
    program.reset();
    load("1", 20);  // the reload releases the module, and its cells' origins go with them
    EXPECT_TRUE(modules().cellOrigins.empty());
  }
}

// A build that fails half-way leaves nothing behind that points at its
// placeholders: g was built, holding f's placeholder, before k failed.
TEST_F(GraphBuilderDefinitions, AFailedBuildLeavesNoEntryAndTheSameRequestRebuildsCleanly) {
  fenu_test::ActiveRuntimeProgram active(service_);
  auto program = load("f(1) where { f(x) = {# g(x), k(x) #}; g(x) = h(f); h(q) = 1; k(x) = 2; }");
  ASSERT_NE(program, nullptr);
  auto* k = dynamic_cast<LocalNameDefinition*>(find(*program, "k"));
  ASSERT_NE(k, nullptr);
  k->setBody(nullptr);
  try {
    build(*program);
    ADD_FAILURE() << "no exception";
  } catch (const kvu::Exception& e) {
    EXPECT_EQ(e.code, 1302);
  }
  EXPECT_TRUE(modules().buildCache.empty());
  EXPECT_EQ(modules().definitionContextStack.size(), 1u);

  k->setBody(FENU_Parser::testing::intConst(2));
  EvCell* cell = build(*program);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(run(*cell), "{# 1, 2 #}");
}

}  // namespace
