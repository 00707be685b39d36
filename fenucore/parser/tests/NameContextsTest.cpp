/*
 * Checks name lookup over nested scopes: the engine's root, a program module with two imported
 * libraries, a function in it, and a local function and named expressions inside that. A lookup
 * starts at one context and moves outwards, and what it may see on the way depends on the kind of
 * context it started from. The other tests cover which contexts accept imports, which definition
 * maps they report, their arity, and how the engine hands out system names.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fenucore/parser/tests/TestParserEngine.h"
#include "fenucore/parser/tests/TreeMakers.h"

namespace FENU_Parser {
namespace {

using namespace testing;

// A program over the engine's root:
//   shadowed(), outer(p) where { g(q) = ...; n = ...; hidden = ... (private) },
//   using B, A: libraries exporting "both" (both), "onlyA" (A), with A's
//   "where" definition "secret".
struct ScopeFixture {
  // The names shadowed and ghost exist here as well as in the module, so the tests can see which
  // of the two a lookup picks.
  TestParserEngine engine{{{"length", "( String -> Int )"}, {"shadowed", "( -> Int )"}, {"ghost", "( -> Int )"}}};
  std::shared_ptr<LibraryDefinition> libraryA = std::make_shared<LibraryDefinition>("A", at(1, 0));
  std::shared_ptr<LibraryDefinition> libraryB = std::make_shared<LibraryDefinition>("B", at(1, 0));
  std::unique_ptr<ProgramDefinition> program = std::make_unique<ProgramDefinition>("main.fenu");
  NameContext& module = *program->localContext();
  FunctionDefinition* shadowed;
  FunctionDefinition* outer;
  FunctionDefinition* g;
  NamedExpDefinition* n;
  NamedExpDefinition* hidden;
  FunctionDefinition* bothA;
  FunctionDefinition* bothB;
  FunctionDefinition* onlyA;

  ScopeFixture() {
    program->setParentContext(&engine.rootContext());
    bothA = function(*libraryA->localContext(), "both", {}, intConst(1));
    onlyA = function(*libraryA->localContext(), "onlyA", {}, intConst(1));
    namedExp(*libraryA->localContext(), "secret", intConst(1));
    bothB = function(*libraryB->localContext(), "both", {}, intConst(2));
    // B is imported before A on purpose: both is exported by each library, and the first import
    // decides, so the lookup gives bothB. Swapping the two would change that result.
    for (const auto& library : {libraryB, libraryA}) {
      auto* alias = new ExtLibraryDef(library->name(), library, at(1, 0));
      module.addDefinition(alias);
      // EXPECT is needed here, since an ASSERT macro returns from the function and doesn't compile
      // in a constructor.
      EXPECT_TRUE(module.addImport(alias));
    }
    shadowed = function(module, "shadowed", {}, intConst(1));
    outer = function(module, "outer", {"p"}, nullptr);
    NameContext& where = *outer->localContext();
    g = function(where, "g", {"q"}, nullptr);
    n = namedExp(where, "n", nullptr);
    hidden = namedExp(where, "hidden", nullptr);
    // Written straight into the map to get a name with a null definition; a lookup has to pass
    // over it and go on to the system name.
    module.definitions()["ghost"] = nullptr;
  }
  // Reads the parameter from the function's own table, so the expected value doesn't come from the
  // findLocal call being tested.
  NameDefinition* parameterOf(FunctionDefinition* f, const char* name) {
    return f->localContext()->parameters()->at(name);
  }
};

TEST(NameContexts, LookupRulesDecideShadowing) {
  ScopeFixture s;
  NameContext& gScope = *s.g->localContext();
  NameContext& nScope = *s.n->localContext();
  NameContext& outerScope = *s.outer->localContext();
  NameDefinition* length = s.engine.findSystemName("length");
  NameDefinition* ghost = s.engine.findSystemName("ghost");
  struct Case {
    const char* what;
    // A reference, so the lookup runs on the fixture's own context with its links to the outer
    // ones.
    const NameContext& from;
    const char* name;
    NameDefinition* expected;
  } cases[] = {
      {"own definition hides the system name", s.module, "shadowed", s.shadowed},
      {"system name through the root", s.module, "length", length},
      {"null entry counts as absent", s.module, "ghost", ghost},
      {"two libraries: the first added wins", s.module, "both", s.bothB},
      {"name of one library", s.module, "onlyA", s.onlyA},
      {"a library's where definition stays inside", s.module, "secret", nullptr},
      {"unknown", s.module, "nothing", nullptr},
      {"function sees its parameter", outerScope, "p", s.parameterOf(s.outer, "p")},
      {"and its private entries", outerScope, "hidden", s.hidden},
      {"local function: own parameter", gScope, "q", s.parameterOf(s.g, "q")},
      {"local function: not the outer parameter", gScope, "p", nullptr},
      {"local function: not the outer private entries", gScope, "n", nullptr},
      {"local function: the outer local functions", gScope, "g", s.g},
      {"local function: up to the module", gScope, "shadowed", s.shadowed},
      {"local function: the system names", gScope, "length", length},
      {"named expression: the outer parameter", nScope, "p", s.parameterOf(s.outer, "p")},
      {"named expression: its sibling", nScope, "hidden", s.hidden},
      {"named expression: the local function", nScope, "g", s.g},
      {"root finds nothing from itself", s.engine.rootContext(), "length", nullptr},
  };
  // Compare p from the two inner scopes: the local function g gets null, while the named
  // expression n gets outer's parameter. The name g is found from both, because outer's local
  // functions stay visible where its parameters and private entries don't.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.from.findLocal(c.name), c.expected);
  }

  EXPECT_EQ(s.libraryA->localContext()->findExported("onlyA"), s.onlyA);
  EXPECT_EQ(s.libraryA->localContext()->findExported("secret"), nullptr);
  EXPECT_EQ(s.module.findExported("shadowed"), nullptr);  // a program exports nothing
  EXPECT_EQ(gScope.findExported("q"), nullptr);
}

TEST(NameContexts, ImportsOnlyForModulesAndTheMapsThatAreNotEmpty) {
  ScopeFixture s;
  // Functions, named expressions and the root refuse an import by returning false, so a caller has
  // to look at the result.
  EXPECT_FALSE(s.outer->localContext()->addImport(s.libraryA.get()));
  EXPECT_FALSE(s.n->localContext()->addImport(s.libraryA.get()));
  EXPECT_FALSE(s.engine.rootContext().addImport(s.libraryA.get()));
  EXPECT_TRUE(s.module.isModule());
  EXPECT_TRUE(s.libraryA->localContext()->isModule());
  EXPECT_FALSE(s.outer->localContext()->isModule());

  // The vector starts with a null entry, and the comparison after the call shows that old contents
  // are replaced, not added to.
  std::vector<const DefinitionMap*> maps{nullptr};
  s.libraryB->localContext()->nonEmptyDefinitionMaps(maps);
  EXPECT_EQ(maps, (std::vector<const DefinitionMap*>{&s.libraryB->localContext()->definitions()}));
  s.libraryA->localContext()->nonEmptyDefinitionMaps(maps);
  // A has the private secret as well as its exports, so it reports two maps, private first. B has
  // no private entry and reports one.
  EXPECT_EQ(maps, (std::vector<const DefinitionMap*>{&s.libraryA->localContext()->privateDefinitions(),
                                                     &s.libraryA->localContext()->definitions()}));
  s.g->localContext()->nonEmptyDefinitionMaps(maps);
  // g has a parameter but no definitions of its own, and parameters don't count, so the two maps
  // left from A are cleared.
  EXPECT_TRUE(maps.empty());
}

TEST(NameContexts, ArityOfFunctionContextsOnly) {
  ScopeFixture s;
  EXPECT_EQ(s.outer->localContext()->arity(), 1);
  // -1 marks a context that isn't a function's, which keeps it apart from a function with no
  // parameters.
  EXPECT_EQ(s.n->localContext()->arity(), -1);
  EXPECT_EQ(s.module.arity(), -1);
  EXPECT_EQ(s.engine.rootContext().arity(), -1);
  // A named expression has an empty parameter table, but a module has none at all, so parameters()
  // must be checked for null before use.
  EXPECT_EQ(s.n->localContext()->parameters()->size(), 0u);
  EXPECT_EQ(s.module.parameters(), nullptr);
}

TEST(NameContexts, SystemNamesAreMadeOnceAndUnknownOnesNotCached) {
  TestParserEngine engine{{{"length", "( String -> Int )"}}};
  SystemFunctionNameDefinition* length = engine.findSystemName("length");
  // ASSERT stops the test here, before the lines below dereference the pointer.
  ASSERT_NE(length, nullptr);
  // The same object comes back on a second request, which is what lets the other tests compare
  // system names by address.
  EXPECT_EQ(engine.findSystemName("length"), length);
  EXPECT_TRUE(length->isSystemFunction());
  EXPECT_EQ(length->typeFlags(), 1);
  // The text is produced from the data type, not copied from the declaration: the spaces inside
  // the brackets are gone.
  EXPECT_EQ(length->dataType()->GetText().str(), "(String -> Int)");
  EXPECT_EQ(engine.findSystemName("size"), nullptr);
  EXPECT_EQ(engine.moduleSearchPath().front(), ".");
  EXPECT_EQ(engine.moduleSearchPath().size(), 2u);
  EXPECT_EQ(engine.librarySearchPath(), (std::vector<std::string>{":ref:", ":ref:/lib"}));
}

}  // namespace
}  // namespace FENU_Parser
