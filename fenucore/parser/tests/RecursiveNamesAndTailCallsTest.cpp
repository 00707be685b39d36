/*
 * Builds small syntax trees by hand and checks two passes over them: the search for named
 * expressions that depend on themselves, and the marking of calls in tail position. A fixture
 * supplies a program with one function, and tables of cases add definitions to it before a pass
 * runs. The recursion cases bind names before they search, while the tail call tables go straight
 * to marking. The last test runs binding and both passes on trees 100000 levels deep, on a thread
 * with a small stack.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fenucore/parser/FrontEndExceptions.h"
#include "fenucore/parser/RecursiveNamesAndTailCalls.h"
#include "fenucore/parser/tests/DeepTrees.h"
#include "fenucore/parser/tests/TestParserEngine.h"
#include "fenucore/parser/tests/TreeMakers.h"

namespace FENU_Parser {
namespace {

using namespace testing;

// A program over a root that knows "length", with a function f(p) whose
// "where" block the cases fill; bound before the checks run.
struct ModuleFixture {
  // Members are initialised in declaration order, and module, f and where are each taken from the
  // one before, so this order must stay. The engine comes first so that it is destroyed last: the
  // program's parent context belongs to it.
  TestParserEngine engine{{{"length", "( String -> Int )"}}};
  std::unique_ptr<ProgramDefinition> program = std::make_unique<ProgramDefinition>("main.fenu");
  NameContext& module = *program->localContext();
  FunctionDefinition* f = function(module, "f", {"p"}, nullptr);
  NameContext& where = *f->localContext();

  ModuleFixture() { program->setParentContext(&engine.rootContext()); }

  // The walk must be complete before markRecursiveNames is asked for the list. An empty result
  // means that no named expression reaches itself.
  std::vector<std::string> recursiveNames() {
    program->bindNames();
    ResursiveNamesDetectorVisitor detector;
    program->accept(detector);
    std::vector<NameDefinition*> list;
    detector.markRecursiveNames(list);
    std::vector<std::string> names;
    for (NameDefinition* d : list) names.push_back(d->name().str());
    return names;
  }
};

TEST(RecursiveNames, NamedExpressionsThatReachThemselves) {
  struct Case {
    const char* what;
    std::function<void(ModuleFixture&)> build;
    std::vector<std::string> recursive;
  } cases[] = {
      {"a = b + 1, b = a * 2",
       [](ModuleFixture& m) {
         // b is added before a, yet the expected list is a, b, so the result does not follow
         // insertion order.
         namedExp(m.where, "b", binary('*', nameRef("a"), intConst(2)));
         namedExp(m.where, "a", binary('+', nameRef("b"), intConst(1)));
       },
       {"a", "b"}},
      {"a = a + 1", [](ModuleFixture& m) { namedExp(m.where, "a", binary('+', nameRef("a"), intConst(1))); }, {"a"}},
      {"a = b, b = c, c = a",
       [](ModuleFixture& m) {
         namedExp(m.where, "a", nameRef("b"));
         namedExp(m.where, "b", nameRef("c"));
         // The way back to a sits inside a list, so the cycle has to be found through a nested
         // expression and not just a bare name.
         namedExp(m.where, "c", listOf({nameRef("a")}));
       },
       {"a", "b", "c"}},
      {"a = b, b = c, c = 1",
       [](ModuleFixture& m) {
         namedExp(m.where, "a", nameRef("b"));
         namedExp(m.where, "b", nameRef("c"));
         namedExp(m.where, "c", intConst(1));
       },
       {}},
      {"a calls a function that refers back to a",
       [](ModuleFixture& m) {
         // g and a share the module level so that each can see the other. A path that returns to a
         // through a function body does not count as recursion, whether g is called, as here, or
         // just referred to, as in the next case.
         function(m.module, "g", {}, nameRef("a"));
         namedExp(m.module, "a", call("g", {}));
       },
       {}},
      {"a refers to a function whose body refers back to a",
       [](ModuleFixture& m) {
         function(m.module, "g", {}, nameRef("a"));
         namedExp(m.module, "a", nameRef("g"));
       },
       {}},
      {"a refers to a parameter and a system function",
       [](ModuleFixture& m) { namedExp(m.where, "a", binary('+', nameRef("p"), nameRef("length"))); },
       {}},
      {"nested where: a = n, where n = a",
       [](ModuleFixture& m) {
         NamedExpDefinition* a = namedExp(m.where, "a", nameRef("n"));
         // The a in n resolves outward from a's own where block, which gives a cycle across two
         // contexts.
         namedExp(*a->localContext(), "n", nameRef("a"));
       },
       {"a", "n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture for each case keeps its definitions apart from those of the next, which reuses
    // names such as a and g.
    ModuleFixture m;
    c.build(m);
    EXPECT_EQ(m.recursiveNames(), c.recursive);
  }
}

TEST(RecursiveNames, TheModuleIsRefusedForTheFirstOneMet) {
  ModuleFixture m;
  namedExp(m.where, "y", nameRef("x"), at(8, 2));
  namedExp(m.where, "x", binary('+', nameRef("y"), intConst(1)), at(7, 2));
  m.program->bindNames();
  try {
    m.program->detectRecursiveNames();
    ADD_FAILURE() << "no exception";
  } catch (const NameException& e) {
    EXPECT_EQ(e.code, 1516);
    EXPECT_EQ(e.subCode, 0);
    EXPECT_STREQ(e.what(), "Recursive named expression: x [Line 7] ! [err 1516:0]");
  }
}

// The names of the calls marked as tail calls, in the order of the walk.
std::vector<std::string> markedCalls(LocalNameDefinition& top, std::vector<FunctionExp*> calls) {
  // Marks are set on the call nodes themselves, so the caller's pointers can be asked afterwards.
  // A marked call that is missing from the vector goes unnoticed.
  top.detectTailCalls();
  std::vector<std::string> marked;
  for (FunctionExp* c : calls)
    if (c->isTailCall()) marked.push_back(c->name().str());
  return marked;
}

TEST(TailCalls, CallsReachedThroughBranchesAndSwitchResultsOnly) {
  struct Case {
    const char* what;
    // Builds the module; answers every call it made, marked or not.
    std::function<std::vector<FunctionExp*>(ModuleFixture&)> build;
    std::vector<std::string> marked;
  } cases[] = {
      {"if x then g(x) else h(k(x))",
       [](ModuleFixture& m) {
         // k is an argument, so h cannot run until k has returned, and the condition is evaluated
         // before a branch is chosen. That leaves g and h as the last step of f.
         FunctionExp* k = call("k", {nameRef("p")});
         FunctionExp* g = call("g", {nameRef("p")});
         FunctionExp* h = call("h", {k});
         FunctionExp* condition = call("c", {});
         m.f->setBody(ifThenElse(condition, g, h));
         return std::vector<FunctionExp*>{condition, g, h, k};
       },
       {"g", "h"}},
      {"switch results",
       [](ModuleFixture& m) {
         FunctionExp* selector = call("s", {});
         FunctionExp* label = call("label", {});
         FunctionExp* first = call("first", {});
         FunctionExp* last = call("last", {});
         // The selector and the label are evaluated to pick a result, so they get no mark. The
         // constant between the two result calls does not hide the second one.
         m.f->setBody(switchOf(selector, {label}, {first, intConst(1), last}));
         return std::vector<FunctionExp*>{selector, label, first, last};
       },
       {"first", "last"}},
      {"local function of a function",
       [](ModuleFixture& m) {
         FunctionExp* inner = call("inner", {});
         function(m.where, "local", {}, inner);
         return std::vector<FunctionExp*>{inner};
       },
       {"inner"}},
      {"cached function and its local function",
       [](ModuleFixture& m) {
         FunctionExp* outer = call("outer", {});
         FunctionExp* inner = call("inner", {});
         // Caching f takes the mark from its own body and also from the local function, although
         // that one is not set as cached itself.
         m.f->setCached(true);
         m.f->setBody(outer);
         function(m.where, "local", {}, inner);
         return std::vector<FunctionExp*>{outer, inner};
       },
       {}},
      {"query and transaction definitions",
       [](ModuleFixture& m) {
         FunctionExp* inQuery = call("q", {});
         FunctionExp* inTransaction = call("t", {});
         auto* query = function<QueryDefinition>(m.module, "query", {}, nullptr);
         function(*query->localContext(), "local", {}, inQuery);
         function<TransactionDefinition>(m.module, "transaction", {}, inTransaction);
         return std::vector<FunctionExp*>{inQuery, inTransaction};
       },
       {}},
      {"lambda called through a function value",
       [](ModuleFixture& m) {
         FunctionExp* argument = call("arg", {});
         m.f->setBody(application(nameRef("v"), {argument}));
         return std::vector<FunctionExp*>{argument};
       },
       {}},
      {"operators and named expressions",
       [](ModuleFixture& m) {
         FunctionExp* operand = call("operand", {});
         FunctionExp* named = call("named", {});
         m.f->setBody(binary('+', operand, intConst(1)));
         // A named expression's body is no tail position, even when the call is the whole body.
         namedExp(m.where, "n", named);
         return std::vector<FunctionExp*>{operand, named};
       },
       {}},
      {"lambda definition",
       [](ModuleFixture& m) {
         FunctionExp* inLambda = call("body", {});
         function<LambdaFunctionDefinition>(m.where, "__lambda1", {"y"}, inLambda);
         return std::vector<FunctionExp*>{inLambda};
       },
       {"body"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleFixture m;
    std::vector<FunctionExp*> calls = c.build(m);
    EXPECT_EQ(markedCalls(*m.program, calls), c.marked);
  }

  // A library's functions get no marks.
  auto libraryDefinition = std::make_unique<LibraryDefinition>("lib", at(1, 0));
  FunctionExp* inLibrary = call("g", {});
  function(*libraryDefinition->localContext(), "lf", {}, inLibrary);
  EXPECT_TRUE(markedCalls(*libraryDefinition, {inLibrary}).empty());
}

TEST(TailCalls, TheDetectorNamesTheFunctionOfEachCall) {
  ModuleFixture m;
  FunctionExp* g = call("g", {});
  m.f->setBody(g);
  FunctionExp* inner = call("inner", {});
  FunctionDefinition* local = function(m.where, "local", {}, inner);
  TailCallDetectorVisitor detector;
  m.program->accept(detector);
  using Entry = std::pair<FunctionDefinition*, FunctionExp*>;
  // Entries are compared by address. inner is paired with local, the nearest function around it,
  // and not with f.
  EXPECT_EQ(detector.tailCalls(), (std::vector<Entry>{{m.f, g}, {local, inner}}));
}

TEST(BindingEntry, DeepTreesAreBoundCheckedAndMarkedOnASmallStack) {
  constexpr int kDepth = 100000;
  bool bound = false;
  bool marked = false;
  bool refused = true;
  // The fixture is also destroyed on this thread, so freeing the deep trees has to fit the small
  // stack too. Results leave through the three flags, which start at their failing values.
  onSmallStackThread([&] {
    ModuleFixture m;
    // n = p + p + ... (a long operator chain) in f's "where" block.
    ExpressionImp* chain = nameRef("p");
    for (int i = 0; i < kDepth; ++i) chain = binary('+', chain, nameRef("p"));
    namedExp(m.where, "n", chain);
    // f's body: if c then 0 else if c then 0 else ... g(n).
    FunctionExp* last = call("g", {nameRef("n")});
    ExpressionImp* body = last;
    // Built from the inside out, so the call to g ends up in the innermost else branch, below
    // 100000 conditions.
    for (int i = 0; i < kDepth; ++i) body = ifThenElse(nameRef("p"), intConst(0), body);
    m.f->setBody(body);
    function(m.module, "g", {"v"}, nameRef("v"));
    m.program->bindNames();
    // A definition on the deepest call shows that binding went all the way down.
    bound = last->definition() != nullptr;
    try {
      m.program->detectRecursiveNames();
      refused = false;
    } catch (const NameException&) {
    }
    m.program->detectTailCalls();
    marked = last->isTailCall();
  });
  EXPECT_TRUE(bound);
  EXPECT_FALSE(refused);
  EXPECT_TRUE(marked);
}

}  // namespace
}  // namespace FENU_Parser
