/*
 * Binds hand-made expression trees against a small program and checks which definition a name or
 * call ends up pointing to. Some tests run BinderExpressionVisitor directly and read the problems
 * it collects; others go through bindExpression, which throws those problems as an exception, or
 * through bindNames, which binds a whole program or library. Results are written into the tree
 * nodes, so the tests keep raw pointers to the nodes and compare definition() by address. Each
 * test builds its own BindFixture, so a body set in one doesn't reach the next.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fenucore/parser/NameBinder.h"
#include "fenucore/parser/tests/TestParserEngine.h"
#include "fenucore/parser/tests/TreeMakers.h"

namespace FENU_Parser {
namespace {

using namespace testing;

// A program over the engine's root with f(p), the named expression x, the
// library L (exporting h, keeping the "where" definition w), the function
// fn and the named expression ne (whose contexts export nothing).
struct BindFixture {
  // Declared before program, because members are destroyed in reverse order and program is given
  // the address of this engine's root context.
  TestParserEngine engine{{{"length", "( String -> Int )"}}};
  std::shared_ptr<LibraryDefinition> libraryL = std::make_shared<LibraryDefinition>("L", at(1, 0));
  std::unique_ptr<ProgramDefinition> program = std::make_unique<ProgramDefinition>("main.fenu");
  // A reference into program and the target of the initialisers below, so it has to stay after
  // program and before f.
  NameContext& module = *program->localContext();
  FunctionDefinition* f = function(module, "f", {"p"}, nullptr);
  NamedExpDefinition* x = namedExp(module, "x", intConst(1));
  FunctionDefinition* fn = function(module, "fn", {}, intConst(1));
  NamedExpDefinition* ne = namedExp(module, "ne", intConst(1));
  FunctionDefinition* h = function(*libraryL->localContext(), "h", {}, intConst(1));

  BindFixture() {
    program->setParentContext(&engine.rootContext());
    namedExp(*libraryL->localContext(), "w", intConst(1));
    module.addDefinition(new ExtLibraryDef("L", libraryL, at(1, 0)));
  }
  NameContext& inF() { return *f->localContext(); }
};

// Writes a problem as name/kind/line:column and keeps the order in which the binder collected
// them.
std::vector<std::string> problemTexts(const BinderExpressionVisitor& binder) {
  std::vector<std::string> texts;
  for (const BindingProblem& p : binder.problems())
    texts.push_back(p.name.str() + "/" + p.kind.str() + "/" + std::to_string(p.line) + ":" + std::to_string(p.column));
  return texts;
}

TEST(NameBinder, ProblemsInTheOrderMetArgumentsBeforeTheCall) {
  BindFixture s;
  // f(x, g(y)) with g and y unknown; f and x known.
  NameRefExp* xRef = nameRef("x", at(2, 3));
  FunctionExp* g = call("g", {nameRef("y", at(2, 8))}, at(2, 6));
  std::unique_ptr<FunctionExp> fCall(call("f", {xRef, g}, at(2, 1)));
  BinderExpressionVisitor binder(s.module);
  fCall->accept(binder);
  // y comes first although g starts further left, at column 6: the arguments are visited before
  // the call's own name is looked up.
  EXPECT_EQ(problemTexts(binder), (std::vector<std::string>{"y/Name/2:8", "g/Fn/2:6"}));
  EXPECT_EQ(xRef->definition(), s.x);
  // The failures inside the argument don't stop the outer call from being bound.
  EXPECT_EQ(fCall->definition(), s.f);
  EXPECT_EQ(g->definition(), nullptr);

  std::unique_ptr<FunctionExp> unknown(call("u", {call("v", {})}));
  BinderExpressionVisitor second(s.module);
  unknown->accept(second);
  EXPECT_EQ(problemTexts(second), (std::vector<std::string>{"v/Fn/1:0", "u/Fn/1:0"}));
}

TEST(NameBinder, QualifiedNamesSeeOnlyWhatTheLibraryExports) {
  struct Case {
    const char* library;
    const char* name;
    const char* problem;  // empty: bound to L's h
  } cases[] = {
      {"L", "h", ""},
      {"M", "h", "M/Lib/4:2"},
      {"p", "h", "p is not a library/Lib/4:2"},
      {"length", "h", "length is not a library/Lib/4:2"},
      {"L", "k", "L::k/Name/4:2"},
      {"L", "w", "L::w/Name/4:2"},
      {"fn", "h", "fn::h/Name/4:2"},
      {"ne", "h", "ne::h/Name/4:2"},
  };
  // The table separates three failures: M isn't found from f at all, p and length are found but
  // are no libraries, and L, fn and ne have a context that doesn't export the name. The last kind
  // reports the full qualified name as a Name problem, even for the call.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.library) + "::" + c.name);
    BindFixture s;
    // The same rules for a reference and for a call.
    std::unique_ptr<NameRefExp> reference(qualifiedRef(c.library, c.name, at(4, 2)));
    std::unique_ptr<FunctionExp> called(qualifiedCall(c.library, c.name, {}, at(4, 2)));
    for (ExpressionImp* node : {static_cast<ExpressionImp*>(reference.get()), static_cast<ExpressionImp*>(called.get())}) {
      // Problems add up in a binder, so each node gets a new one. Starting inside f puts the
      // parameter p in scope for the p row.
      BinderExpressionVisitor binder(s.inF());
      node->accept(binder);
      std::vector<std::string> expected;
      if (*c.problem != 0) expected.push_back(c.problem);
      EXPECT_EQ(problemTexts(binder), expected);
    }
    NameDefinition* expected = *c.problem == 0 ? s.h : nullptr;
    EXPECT_EQ(reference->definition(), expected);
    EXPECT_EQ(called->definition(), expected);
  }
}

TEST(NameBinder, ReachesListsRecordsAndQueryParametersButNotEmbeddedExpressions) {
  BindFixture s;
  NameRefExp* inList = nameRef("x");
  NameRefExp* inRecord = nameRef("p");
  NameRefExp* inArray = nameRef("length");
  NameRefExp* embedded = nameRef("nowhere");
  auto* query = new SqlFenuQueryDBExp({"SELECT ", ""}, {embedded}, {"p"}, false, at(1, 0));
  std::unique_ptr<ExpressionImp> tree(
      listOf<TupleExp>({listOf({inList}), recordOf({{"a", inRecord}}), listOf<ArrayExp>({inArray}), query}));
  // This call must not throw although nowhere is unknown, which shows that the binder leaves the
  // query's embedded expressions alone.
  bindExpression(tree.get(), s.inF());
  EXPECT_EQ(inList->definition(), s.x);
  EXPECT_EQ(inRecord->definition(), s.inF().parameters()->at("p"));
  EXPECT_EQ(inArray->definition(), s.engine.findSystemName("length"));
  // The embedded expression is entry 0, so entry 1 is the reference made for the query parameter
  // p.
  EXPECT_EQ(static_cast<NameRefExp*>(query->entries()[1])->definition(), s.inF().parameters()->at("p"));
  EXPECT_EQ(embedded->definition(), nullptr);
}

// What bindExpression throws for a tree, as (code, subCode, message).
struct Thrown {
  // Stays -2 when nothing is thrown, which no expected value matches; -1 wouldn't do, as the
  // combined exception has it as its subCode.
  int code = -2;
  int subCode = -2;
  std::string message;
  bool isBindException = false;
};

Thrown bindingError(const std::function<void()>& bind) {
  Thrown thrown;
  try {
    bind();
  } catch (const kvu::Exception& e) {
    // The handler catches the base class by reference, so the cast can still tell a BindException
    // from the combined exception.
    thrown = {e.code, e.subCode, e.what(), dynamic_cast<const BindException*>(&e) != nullptr};
  }
  return thrown;
}

TEST(NameBinder, OneProblemIsABindExceptionSeveralOneCombinedException) {
  BindFixture s;
  std::unique_ptr<ExpressionImp> one(nameRef("foo", at(3, 14)));
  Thrown single = bindingError([&] { bindExpression(one.get(), s.module); });
  EXPECT_TRUE(single.isBindException);
  EXPECT_EQ(single.code, 1501);
  EXPECT_EQ(single.subCode, 1001);
  EXPECT_EQ(single.message, "Unknown name: foo [Line 3:14] [err 1501:1001]");

  std::unique_ptr<ExpressionImp> two(binary('+', nameRef("foo", at(3, 14)), call("bar", {}, SourcePosition{})));
  // The messages are joined by a newline in the order met, left operand first. The codes of the
  // single problems survive only in the text, as the exception itself carries 0 and -1.
  Thrown combined = bindingError([&] { bindExpression(two.get(), s.module); });
  EXPECT_FALSE(combined.isBindException);
  EXPECT_EQ(combined.code, 0);
  EXPECT_EQ(combined.subCode, -1);
  EXPECT_EQ(combined.message,
            "Unknown name: foo [Line 3:14] [err 1501:1001]\nUnknown function: bar [Line 0:0] [err 1505:1001]");

  std::unique_ptr<ExpressionImp> library(qualifiedRef("M", "h", at(1, 2)));
  Thrown unknownLibrary = bindingError([&] { bindExpression(library.get(), s.module); });
  EXPECT_EQ(unknownLibrary.code, 1504);
  EXPECT_EQ(unknownLibrary.message, "Unknown library: M [Line 1:2] [err 1504:1001]");

  EXPECT_NO_THROW(bindExpression(nullptr, s.module));
}

TEST(NameBinder, BindNamesBindsTheLocalDefinitionsThenTheBody) {
  BindFixture s;
  NameRefExp* inF = nameRef("p");
  s.f->setBody(binary('+', inF, call("fn", {})));
  NameRefExp* inWhere = nameRef("p");
  namedExp(s.inF(), "local", inWhere);
  NameRefExp* inH = nameRef("w");
  s.h->setBody(inH);
  FunctionExp* inProgram = call("f", {nameRef("x")});
  s.program->setBody(inProgram);
  // One call has to reach f's body, the named expression local inside f and the program's own
  // body.
  s.program->bindNames();
  EXPECT_EQ(inF->definition(), s.inF().parameters()->at("p"));
  EXPECT_EQ(inWhere->definition(), s.inF().parameters()->at("p"));
  EXPECT_EQ(inProgram->definition(), s.f);
  EXPECT_EQ(inH->definition(), nullptr);  // the library alias is not bound again

  s.libraryL->bindNames();
  // Bound from the library's own context, h sees the private w that a qualified L::w can't reach.
  EXPECT_NE(inH->definition(), nullptr);
}

TEST(NameBinder, TheFirstBindingErrorStopsTheRest) {
  BindFixture s;
  // The private map is bound first: x's error leaves f unbound.
  s.x->setBody(nameRef("missing"));
  NameRefExp* later = nameRef("p");
  s.f->setBody(later);
  Thrown thrown = bindingError([&] { s.program->bindNames(); });
  EXPECT_EQ(thrown.code, 1501);
  // p would resolve inside f, so a null definition here means that f's body was never visited, not
  // that the lookup failed.
  EXPECT_EQ(later->definition(), nullptr);
}

}  // namespace
}  // namespace FENU_Parser
