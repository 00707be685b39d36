// The definition side of the graph builder through a service's loader:
// programs from source text, checked, built into the build cache and run.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fenucore/evaluator/CachedCells.h"
#include "fenucore/evaluator/NamedExpressionCells.h"
#include "fenucore/evaluator/ReferenceCells.h"
#include "fenucore/interpreter/GraphBuilderCalls.h"
#include "fenucore/interpreter/tests/support/ProgramBuildFixture.h"
#include "fenucore/parser/AegTextVisitor.h"
#include "fenucore/parser/NameDefinitions.h"
#include "fenucore/parser/tests/TreeMakers.h"
#include "fenucore/util/Exception.h"

namespace {

using FENU_Evaluator::EvCell;
using FENU_Parser::LocalNameDefinition;
using FENU_Parser::NameDefinition;

using fenu_test::findDefinition;

class GraphBuilderDefinitions : public fenu_test::ProgramBuildFixture {};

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
  // The number differs for each source, as it does wherever these tests load a changed program.
  // The third case also shows that a record prints its fields by name, a before b, not as written.
  for (const Case& c : cases) EXPECT_EQ(buildAndRun(c.source, ++seconds), c.value) << c.source;
}

// id is used at Int twice and at String once, which makes two cells and not three: the cache tells
// uses apart by type, not by call.
TEST_F(GraphBuilderDefinitions, APolymorphicFunctionHasOneCellPerTypeAndEachIsBuiltOnce) {
  fenu_test::ActiveRuntimeProgram active(service_);
  auto program = load("{# id(1), id(\"a\"), id(2) #} where { id(x) = x; }");
  ASSERT_NE(program, nullptr);
  EvCell* cell = build(*program);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(run(*cell), "{# 1, 'a', 2 #}");
  EXPECT_EQ(cellsOf(findDefinition(*program, "id")), 2u);
  // The program itself is built once too.
  EXPECT_EQ(build(*program), cell);
  EXPECT_EQ(cellsOf(program.get()), 1u);
}

// Recursion meets the placeholder of the definition being built; once the
// build ends, every copy of it is the definition's own cell.
TEST_F(GraphBuilderDefinitions, MutualRecursionResolvesThroughPlaceholders) {
  // f passes itself to g, so f is asked for while its own cell is still being built. g ignores its
  // argument, which is why running the program ends.
  fenu_test::ActiveRuntimeProgram active(service_);
  auto program = load("f(1) where { f(x) = {# x, g(f) #}; g(h) = 7; }");
  ASSERT_NE(program, nullptr);
  EvCell* cell = build(*program);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(run(*cell), "{# 1, 7 #}");
  EvCell* f = cellOf(findDefinition(*program, "f"));
  ASSERT_NE(f, nullptr);
  // What the cache holds for f after the build must be the finished cell and no longer the self
  // proxy that stood in for it.
  EXPECT_EQ(dynamic_cast<FENU_Evaluator::EvUpdatableSelfProxyCell*>(f), nullptr);
  // Contexts entered during the build have been left again, and the outermost one remains.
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
  EvCell* b = cellOf(findDefinition(*program, "b"));
  ASSERT_NE(b, nullptr);
  // The tuple's two sub-cells hold pointers. Comparing those with b's cell shows sharing, which
  // the printed value could not, as two equal copies would print the same.
  for (int i : {0, 1}) EXPECT_EQ(FENU_Evaluator::subCellOf(*cell, i)->payloadPointer<EvCell>(), b) << i;
  EXPECT_NE(cellOf(findDefinition(*program, "a")), nullptr);
}

// Local named expressions get their indexes in the order the body first
// refers to them; the function's wrapper has one slot for each.
TEST_F(GraphBuilderDefinitions, LocalNamedExpressionsFillTheWrapperInOrderOfFirstReference) {
  // a is declared first, but the body mentions c first, so c gets index 1 and a gets 2. The
  // wrapper counts its slots from 0, which puts c in local(0) and a in local(1).
  fenu_test::ActiveRuntimeProgram active(service_);
  auto program = load("f(5) where { f(x) = {# c, a #} where { a = x; c = {# x, x #}; } }");
  ASSERT_NE(program, nullptr);
  EvCell* cell = build(*program);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(run(*cell), "{# {# 5, 5 #}, 5 #}");
  auto* c = dynamic_cast<FENU_Parser::NamedExpDefinition*>(findDefinition(*program, "c"));
  auto* a = dynamic_cast<FENU_Parser::NamedExpDefinition*>(findDefinition(*program, "a"));
  ASSERT_TRUE(c != nullptr && a != nullptr);
  EXPECT_EQ(c->index(), 1u);
  EXPECT_EQ(a->index(), 2u);
  auto* wrapper = dynamic_cast<FENU_Evaluator::EvNamedExpFunctionContextWrapper*>(cellOf(findDefinition(*program, "f")));
  ASSERT_NE(wrapper, nullptr);
  ASSERT_EQ(wrapper->localCount(), 2u);
  // The slot and the cached cell are compared by payload, not by address, as the slot is a cell of
  // its own.
  EXPECT_EQ(wrapper->local(0).payload(), cellOf(c)->payload());
  EXPECT_EQ(wrapper->local(1).payload(), cellOf(a)->payload());
}

// A cached function keeps its results by argument values, unless its body
// is too large for the memo to pay.
TEST_F(GraphBuilderDefinitions, ACachedBodyOfSixteenSubExpressionsIsCachedAndOfSeventeenNot) {
  fenu_test::ActiveRuntimeProgram active(service_);
  // Both sides of the limit: the tuple starts with one x and the loop adds size - 1 more. The size
  // also serves as the second argument of load, so the two sources are loaded with different
  // numbers.
  for (int size : {16, 17}) {
    std::string tuple = "{# x";
    for (int i = 1; i < size; ++i) tuple += ", x";
    auto program = load("f(1) where { f(x) = cached " + tuple + " #}; }", size);
    ASSERT_NE(program, nullptr);
    EvCell* cell = build(*program);
    ASSERT_NE(cell, nullptr);
    // The first eight characters are the same for both sizes, so the value is shown not to depend
    // on whether the function is cached.
    EXPECT_EQ(run(*cell).substr(0, 8), "{# 1, 1,") << size;
    const bool cached = dynamic_cast<FENU_Evaluator::EvCachedFunctionCell*>(cellOf(findDefinition(*program, "f"))) != nullptr;
    EXPECT_EQ(cached, size == 16) << size;
  }
}

TEST_F(GraphBuilderDefinitions, ReleasingAModuleErasesItsCellsAndAReloadBuildsNewOnes) {
  fenu_test::ActiveRuntimeProgram active(service_);
  auto program = load("f(1) where { f(x) = {# x, g(x) #} where { g(y) = y; } }");
  ASSERT_NE(program, nullptr);
  ASSERT_NE(build(*program), nullptr);
  // One entry each for the program, f and the g inside f.
  EXPECT_EQ(modules().buildCache.size(), 3u);
  std::weak_ptr<LocalNameDefinition> watched = program;
  // The test gives up its own reference first, since holding it would keep the old definition
  // alive through the reload. The weak pointer then tells whether anything else still does.
  program.reset();
  auto reloaded = load("f(2) where { f(x) = {# x, g(x) #} where { g(y) = y; } }", 9);
  ASSERT_NE(reloaded, nullptr);
  EXPECT_TRUE(watched.expired());
  // Checked before the new program is built, so the old entries have gone with their module and
  // were not merely replaced.
  EXPECT_EQ(modules().buildCache.size(), 0u);
  EvCell* cell = build(*reloaded);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(run(*cell), "{# 2, 2 #}");
  EXPECT_EQ(modules().buildCache.size(), 3u);
}

TEST_F(GraphBuilderDefinitions, CellOriginsAreKeptOnlyUnderTheirOption) {
  for (uint16_t flags : {uint16_t{0}, FENU_Interpreter::kOptionKeepCellOrigins}) {
    // The option is set before loading and building, because origins are recorded while cells are
    // made.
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
    NameDefinition* f = findDefinition(*program, "f");
    std::vector<std::string> origins;
    for (const auto& [identity, origin] : modules().cellOrigins)
      origins.push_back(origin.definition->name().str() + " : " + origin.type->GetText().str());
    // Sorting makes the comparison independent of the map's order. Capitals sort before small
    // letters, so Program comes first. x is listed twice because each of its two uses in the tuple
    // has a cell with an origin.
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
  auto* k = dynamic_cast<LocalNameDefinition*>(findDefinition(*program, "k"));
  ASSERT_NE(k, nullptr);
  // The body is removed after loading, so the program has already passed its checks and the
  // failure comes in the middle of building.
  k->setBody(nullptr);
  try {
    build(*program);
    ADD_FAILURE() << "no exception";
  } catch (const kvu::Exception& e) {
    EXPECT_EQ(e.code, 1302);
  }
  // Even g, whose cell was complete, must be gone: it refers to f's placeholder, and a later build
  // that found it would use a cell that was never finished.
  EXPECT_TRUE(modules().buildCache.empty());
  EXPECT_EQ(modules().definitionContextStack.size(), 1u);

  // The same loaded program is built again without a reload. g(1) leads to h(f), which is 1, and k
  // gives 2.
  k->setBody(FENU_Parser::testing::intConst(2));
  EvCell* cell = build(*program);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(run(*cell), "{# 1, 2 #}");
}

// The interpreter's loader binds binary libraries; their functions are
// called through their entries.
TEST_F(GraphBuilderDefinitions, ABinaryLibrarysFunctionsAreCalledThroughTheirEntries) {
  // The path has to be in place before the program is loaded, since "using TestExt" looks the
  // library up by its bare name.
  loader().librarySearchPath() = {FENU_EXTENSION_DIR};
  fenu_test::ActiveRuntimeProgram active(service_);
  EXPECT_EQ(buildAndRun("using TestExt; {# extAdd(2, 3), extBracket(\"a\") #}", 1), "{# 5, '<a>' #}") << messages();
  // A library that cannot be found gives null, not an exception.
  EXPECT_EQ(loader().loadBinaryLibrary("NoSuchLibrary"), nullptr);
}

}  // namespace
