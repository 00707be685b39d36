/*
 * Checks the walk that numbers the named expressions of a function's where block in the order in
 * which a body first refers to them. A fixture makes a small program by hand, and each test walks
 * a body and looks at the enumerator's list and at the index kept in each definition. Indexes
 * start at 1, with 0 for a definition not yet numbered. They outlast the enumerator, so a later
 * walk builds on the earlier numbers.
 */
#include "fenucore/interpreter/NamedExpEnumerator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fenucore/parser/tests/TreeMakers.h"
#include "fenucore/util/Exception.h"

namespace FENU_Interpreter {
namespace {

using namespace FENU_Parser;
using namespace FENU_Parser::testing;

using Tree = FENU_Parser::testing::OwnedTree;

// main.fenu with a module-level named expression m and a function f(p)
// whose where block the tests fill; references are bound by hand.
struct WhereFixture {
  std::unique_ptr<ProgramDefinition> program = std::make_unique<ProgramDefinition>("main.fenu");
  // This reference and where below point into objects made by the members before them, so the
  // declaration order matters.
  NameContext& module = *program->localContext();
  NamedExpDefinition* m = namedExp(module, "m", intConst(5));
  FunctionDefinition* f = function(module, "f", {"p"}, nullptr);
  NameContext& where = *f->localContext();

  NameRefExp* ref(NameDefinition* definition) {
    NameRefExp* node = nameRef(definition->name().c_str());
    node->setDefinition(definition);
    return node;
  }
  NameRefExp* parameter() {
    NameRefExp* node = nameRef("p");
    node->setDefinition(where.parameters()->at(kvuStdString("p")));
    return node;
  }
  std::vector<std::string> walk(ExpressionImp& body) {
    // Each walk gets a new enumerator, so what carries over between walks is kept in the
    // definitions and their context.
    NamedExpEnumeratorExpVisitor enumerator;
    enumerator.walk(body);
    std::vector<std::string> names;
    // Entry i of the list belongs to index i + 1; an index that this walk did not reach is a null
    // entry, shown as "-".
    for (NamedExpDefinition* d : enumerator.list()) names.push_back(d == nullptr ? "-" : d->name().str());
    return names;
  }
};

TEST(NamedExpEnumerator, IndexesFollowTheFirstReference) {
  WhereFixture w;
  NamedExpDefinition* a = namedExp(w.where, "a", intConst(1));
  NamedExpDefinition* b = namedExp(w.where, "b", binary('+', w.parameter(), intConst(1)));
  NamedExpDefinition* c = namedExp(w.where, "c", binary('*', w.ref(a), intConst(2)));
  // f(p) = c + a + m + p, c = a * 2: b is never used; m is the module's.
  Tree body(
      binary('+', binary('+', binary('+', w.ref(c), w.ref(a)), w.ref(w.m)), w.parameter()));

  // c comes before a although it needs a: numbers go by the first reference met, not by
  // dependency.
  EXPECT_EQ(w.walk(*body), (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(c->index(), 1u);
  EXPECT_EQ(a->index(), 2u);
  EXPECT_EQ(b->index(), 0u);
  EXPECT_EQ(w.m->index(), 0u);
  EXPECT_EQ(w.where.namedExpressions(), (std::vector<NamedExpDefinition*>{c, a}));
  EXPECT_TRUE(w.module.namedExpressions().empty());
  EXPECT_FALSE(isModuleLevel(*a));
  EXPECT_TRUE(isModuleLevel(*w.m));

  // A second walk (another build of f) keeps the indexes.
  EXPECT_EQ(w.walk(*body), (std::vector<std::string>{"c", "a"}));
  // Still two entries, so the second walk has not registered the same definitions again.
  EXPECT_EQ(w.where.namedExpressions().size(), 2u);
}

TEST(NamedExpEnumerator, ExpressionsReachedOnlyThroughOthersAndGapsAreListed) {
  WhereFixture w;
  NamedExpDefinition* a = namedExp(w.where, "a", intConst(1));
  NamedExpDefinition* b = namedExp(w.where, "b", intConst(2));
  NamedExpDefinition* c = namedExp(w.where, "c", listOf({w.ref(b), w.ref(b)}));
  registerNamedExpression(*a);  // an earlier build met a first
  Tree body(ifThenElse(w.ref(c), intConst(1), intConst(2)));

  // a already holds index 1 but is not reached from this body, which leaves the first entry null.
  // c takes 2, and b, found only inside c and referred to twice there, is listed once with 3.
  EXPECT_EQ(w.walk(*body), (std::vector<std::string>{"-", "c", "b"}));
  EXPECT_EQ(a->index(), 1u);
  EXPECT_EQ(c->index(), 2u);
  EXPECT_EQ(b->index(), 3u);
}

TEST(NamedExpEnumerator, TwoExpressionsWithOneIndexAreRefused) {
  WhereFixture w;
  NamedExpDefinition* a = namedExp(w.where, "a", intConst(1));
  NamedExpDefinition* b = namedExp(w.where, "b", intConst(2));
  // Set by hand to force both definitions onto the same entry of the list, which numbering by
  // first reference would not do.
  a->setIndex(1);
  b->setIndex(1);
  Tree body(binary('+', w.ref(a), w.ref(b)));
  try {
    w.walk(*body);
    ADD_FAILURE() << "no exception";
  } catch (const kvu::Exception& e) {
    EXPECT_STREQ(e.what(), "ERROR - repeated name expression enumeration!");
  }
}

TEST(NamedExpEnumerator, WalksADeepChainWithoutRecursion) {
  WhereFixture w;
  NamedExpDefinition* a = namedExp(w.where, "a", intConst(1));
  ExpressionImp* chain = intConst(0);
  // Each round makes the old chain the left operand, so the tree gets 100000 levels deep, and a
  // walk with one nested call per level could exhaust the stack. The only named reference is added
  // at i = 50000, halfway down. The cast gives both branches of the conditional one type.
  for (int i = 0; i < 100000; ++i) chain = binary('+', chain, i == 50000 ? static_cast<ExpressionImp*>(w.ref(a)) : intConst(i));
  Tree body(chain);
  EXPECT_EQ(w.walk(*body), (std::vector<std::string>{"a"}));
}

}  // namespace
}  // namespace FENU_Interpreter
