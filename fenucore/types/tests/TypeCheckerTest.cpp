// ctest: release -- tail calls and deep stacks, which the optimised build must keep too
#include "fenucore/types/TypeChecker.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/memory/ExtendableStack.h"
#include "fenucore/parser/Parser.h"
#include "fenucore/parser/tests/DeepTrees.h"
#include "fenucore/parser/tests/TestParserEngine.h"
#include "fenucore/parser/tests/TreeMakers.h"
#include "fenucore/types/ShapeTypes.h"
#include "fenucore/types/TypeMakers.h"
#include "fenucore/types/TypeTextParser.h"
#include "fenucore/util/MessageReporter.h"
#include "fenucore/util/tests/TestLogDirectory.h"

namespace FENU_Interpreter {
namespace {

using FENU_Parser::DefinitionMap;
using FENU_Parser::FunctionDefinition;
using FENU_Parser::LambdaFunctionDefinition;
using FENU_Parser::LibraryDefinition;
using FENU_Parser::NamedExpDefinition;
using FENU_Parser::Parser;
using FENU_Parser::ProgramDefinition;
using FENU_Parser::testing::TestParserEngine;
namespace make = FENU_Parser::testing;

// Log lines of this binary go below a directory of its own.
const std::string& logDirectory = fenu_test::testLogDirectory();

// Takes the notation that GetText prints, so expected types can be written as text.
DataType typeOf(const char* text) { return DataType(FENU_DataTypes::ParseDataType(text)); }

// The definition of that name anywhere below root (null when none).
NameDefinition* find(NameDefinition& root, const std::string& name) {
  // An explicit list of pending definitions replaces recursion. The last one added is visited
  // first, so if a name occurs in two scopes the order of the maps decides which is found; the
  // sources here keep the names they look up unique.
  std::vector<NameDefinition*> pending{&root};
  while (!pending.empty()) {
    NameDefinition* definition = pending.back();
    pending.pop_back();
    if (definition->name().str() == name) return definition;
    // Only definitions with a local context have anything below them; the others are leaves of the
    // search.
    if (NameContext* context = definition->localContext()) {
      for (const DefinitionMap* map : {&context->definitions(), &context->privateDefinitions()})
        for (const auto& entry : *map)
          if (entry.second != nullptr) pending.push_back(entry.second);
    }
  }
  return nullptr;
}

// A program or library parsed, bound and checked.
struct Checked {
  // Declared first and therefore destroyed last, so the engine outlives the program or library
  // parsed with it.
  TestParserEngine engine{TestParserEngine::coreNames()};
  Parser::DefinitionPtr<ProgramDefinition> program;
  Parser::DefinitionPtr<LibraryDefinition> library;
  // Its records are keyed by the addresses of definitions, so they are useful only as long as the
  // tree above them exists.
  TypeCheckContext context;
  bool ok = false;

  // Exactly one of program and library gets filled, chosen by the flag; root() relies on that to
  // pick the other when program is null.
  explicit Checked(const std::string& source, bool isLibrary = false) {
    auto parser = FENU_Parser::newParserForText(engine, kvuStdString(source), engine.options());
    if (isLibrary) {
      library = parser->parseLibraryAndBind();
      ok = TypeChecker::checkLibraryDefinition(context, *library);
    } else {
      program = parser->parseProgramAndBind();
      ok = TypeChecker::checkProgramDefinition(context, *program);
    }
  }
  NameDefinition& root() { return program ? static_cast<NameDefinition&>(*program) : *library; }
  NameDefinition& definition(const std::string& name) {
    NameDefinition* found = find(root(), name);
    // A misspelt name in a test ends in an exception that tells the name, instead of a null
    // dereference.
    if (found == nullptr) throw std::runtime_error("no definition " + name);
    return *found;
  }
  std::string typeText(const std::string& name) { return definition(name).dataType()->GetText().str(); }
  // "text|details" of each problem of the definition's record.
  std::vector<std::string> problems(const std::string& name) {
    // The lookup with at() throws if the definition was never entered, so a missing record cannot
    // pass for a record without problems.
    std::vector<std::string> texts;
    for (const TypeProblem& p : context.records.at(&definition(name)).problems)
      if (p.isProblem) texts.push_back(p.text.str() + "|" + p.details.str());
    return texts;
  }
  std::string report() { return context.buildFailureReport().str(); }
};

// Each source is parsed, bound and checked, and then the settled types of named definitions are
// compared. A local function keeps its own variables while each use gets its own types: id stays
// ('1 -> '1) although the main expression uses it at Int and at String. A variable left open in
// the main expression ends as Int: with f of type ('2 -> List['1]), the program f(1) is List[Int],
// but f itself keeps '1.
TEST(TypeChecker, AcceptedProgramsAndTheirTypes) {
  struct Case {
    const char* what;
    const char* source;
    bool library;
    // Pairs of a definition's name and the text of its type after the check.
    std::vector<std::pair<const char*, const char*>> types;  // "Program" is the main expression
  } cases[] = {
      {"polymorphic local function at Int and String", "{# id(1), id(\"a\") #} where { id(x) = x; }", false,
       {{"Program", "Tuple[Int, String]"}, {"id", "('1 -> '1)"}}},
      {"a sibling defined later", "a(1) where { a(x) = b(x) + 1; b(y) = y * 2; }", false,
       {{"Program", "Int"}, {"a", "(Int -> Int)"}, {"b", "(Int -> Int)"}}},
      {"a polymorphic sibling defined later", "a(1) where { a(x) = {# x, b(\"s\") #}; b(y) = [y]; }", false,
       {{"a", "('1 -> Tuple['1, List[String]])"}, {"b", "('1 -> List['1])"}}},
      {"mutual recursion",
       "even(4) where { even(n) = if n == 0 then true else odd(n - 1);"
       " odd(n) = if n == 0 then false else even(n - 1); }",
       false, {{"Program", "Bool"}, {"even", "(Int -> Bool)"}, {"odd", "(Int -> Bool)"}}},
      {"named expression using a parameter", "f(2) where { f(x) = y where { y = x * 2; } }", false,
       {{"Program", "Int"}, {"f", "(Int -> Int)"}, {"y", "Int"}}},
      {"a list literal using a parameter", "f(2) where { f(x) = y where { y = [x]; } }", false,
       {{"f", "('1 -> List['1])"}, {"y", "List['1]"}}},
      {"the empty list as main", "[]", false, {{"Program", "List[Int]"}}},
      {"an unused polymorphic result", "f(1) where { f(x) = []; }", false,
       {{"Program", "List[Int]"}, {"f", "('2 -> List['1])"}}},
      {"a library", "library n { f(a) = g(a); h(x) = {# x, x #}; } where { g(a) = a * 2; }", true,
       {{"n", "Library"}, {"f", "(Int -> Int)"}, {"g", "(Int -> Int)"}, {"h", "('1 -> Tuple['1, '1])"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Checked checked(c.source, c.library);
    EXPECT_TRUE(checked.ok) << checked.report();
    for (const auto& [name, type] : c.types) {
      EXPECT_EQ(checked.typeText(name), type) << name;
      // Flags of 1 mark a definition as checked successfully; one that failed goes back to 0.
      EXPECT_EQ(checked.definition(name).typeFlags(), 1) << name;
    }
  }
}

// Problems are recorded from the inside out: for f(1) the constant 1 comes first, with Int against
// String, and then the argument position of the call that held it. The details name the
// expression's type, the type it clashed with and the expected type as it stood before
// simplification.
TEST(TypeChecker, RefusedProgramsRecordTheirProblems) {
  struct Case {
    const char* what;
    const char* source;
    const char* record;
    std::vector<std::string> problems;  // a prefix of the record's problems
  } cases[] = {
      {"a list of Int and String", "[1, \"a\"]", "Program",
       {"The expression type is not suitable for the context: |Exp.type is: String\n"
        "List element type not compatible with:  Int",
        "The list type is not correct: |"}},
      {"a String function called with 1", "f(1) where { f(s) = if s == \"a\" then 1 else 2; }", "Program",
       {"The expression type is not suitable for the context: |Exp.type is: Int\nNot compatible with: String\n"
        "Before simplification: String",
        "The argument (1) type is not suitable for the context: |"}},
      {"an unknown function applied to two, then three arguments", "1 where { g(f) = f(1, 2) + f(1, 2, 3); }", "g",
       {"Not a function name, or wrong arity! |Exp.type is: (Int * Int -> Value['4])\nNot compatible with: Value['4]\n"
        "Before simplification: Value['4]",
        "The argument (2) type is not suitable for the context: |"}},
      // The expected type is the first of the unification, and the second
      // may be the wider: a tuple of two cannot stand where three are
      // expected.
      {"a tuple of two where three are expected",
       "if true then p(1) else {# 1, 2 #} where { p(x) = {# x, x, x #}; }", "Program",
       {"Type checking failed for expression: |Exp.type is: Tuple[Int, Int]\n"
        "Not compatible with: Tuple[Int, Int, Int]\nBefore simplification: '2",
        "The argument (3) type is not suitable for the context: |"}},
      // Each application of the chain of first operands reports the one below.
      {"a String added to numbers", "\"a\" + 1 + 2 + 3", "Program",
       {"The expression type is not suitable for the context: |Exp.type is: Int\nNot compatible with: String\n"
        "Before simplification: Value['4]",
        "The argument (2) type is not suitable for the context: |Exp.type is: (String * String -> String)\n"
        "Not compatible with: String\nBefore simplification: Value['3]",
        "The argument (1) type is not suitable for the context: |Exp.type is: (String * String -> String)\n"
        "Not compatible with: String\nBefore simplification: Value['2]",
        "The argument (1) type is not suitable for the context: |"}},
      {"a recursive function used at two types", "r(1) where { r(x) = if x == x then 0 else r(1) + r(\"a\"); }", "r",
       {"The expression type is not suitable for the context: |Exp.type is: String\nNot compatible with: Int\n"
        "Before simplification: '3",
        "The argument (1) type is not suitable for the context: |Exp.type is: (Int -> Int)\n"
        "Not compatible with: Int\nBefore simplification: Value['6]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Checked checked(c.source);
    EXPECT_FALSE(checked.ok);
    EXPECT_EQ(checked.program->typeFlags(), 0);
    std::vector<std::string> problems = checked.problems(c.record);
    // Checked before the resize below, which would otherwise pad a short list with empty strings.
    ASSERT_GE(problems.size(), c.problems.size());
    // Cuts the list to the expected prefix, so a case need not spell out the problems of the
    // enclosing expressions.
    problems.resize(c.problems.size());
    EXPECT_EQ(problems, c.problems);
  }
}

TEST(TypeChecker, QueryParametersTakeTheTypesTheDatabaseGives) {
  for (const char* argument : {"5", "\"a\""}) {
    SCOPED_TRACE(argument);
    TestParserEngine engine;
    // The engine is set to answer the typed query with a fixed signature, so the parameter's type
    // comes from that answer and not from the argument in the call.
    engine.queryAnswer = true;
    engine.queryAnswerType = typeOf("( Int -> List[Int] )");
    const std::string source =
        std::string("q(") + argument + ") where { q(key) = typed query { select k from t where k = :key } }";
    // The parser is a temporary that is gone after this statement; the program it returned lives
    // on.
    auto program = FENU_Parser::newParserForText(engine, kvuStdString(source), engine.options())->parseProgramAndBind();
    TypeCheckContext context;
    const bool ok = TypeChecker::checkProgramDefinition(context, *program);
    NameDefinition* q = find(*program, "q");
    ASSERT_NE(q, nullptr);
    // The type of q is the same in both rounds, so calling it with a String does not disturb what
    // the query gave.
    EXPECT_EQ(q->dataType()->GetText().str(), "(Int -> List[Int])");
    // The call with 5 fits the Int parameter, and the one with "a" fails in the main expression.
    EXPECT_EQ(ok, argument[0] == '5');
  }
}

TEST(TypeChecker, FailedMutualRecursionLeavesBothUnchecked) {
  // The branches of even make odd a Bool, while the first branch of odd is a String. Each of the
  // two depends on the other's type, so neither may be left marked as checked.
  Checked checked(
      "even(4) where { even(n) = if n == 0 then true else odd(n - 1);"
      " odd(n) = if n == 0 then \"no\" else even(n - 1); }");
  EXPECT_FALSE(checked.ok);
  EXPECT_EQ(checked.definition("even").typeFlags(), 0);
  EXPECT_EQ(checked.definition("odd").typeFlags(), 0);
}

// A program whose module holds the given local definitions, checked by
// hand-built trees.
struct HandBuilt {
  // Must come before module, which is initialised from it; members are initialised in the order
  // they are declared.
  std::unique_ptr<ProgramDefinition> program = std::make_unique<ProgramDefinition>("main.fenu");
  NameContext& module = *program->localContext();
  TypeCheckContext context;
};

TEST(TypeChecker, ALocalDefinitionOfAnotherKindIsRefusedAndLogged) {
  HandBuilt built;
  built.program->setBody(make::intConst(1));
  // A library placed among a program's local definitions, where the check handles functions and
  // named expressions.
  make::library(built.module, "inner");
  EXPECT_FALSE(TypeChecker::checkProgramDefinition(built.context, *built.program));
  const DefinitionCheckRecord& record = built.context.records.at(built.program.get());
  for (const TypeProblem& p : record.problems) EXPECT_TRUE(p.isProblem);
  // Nothing stays marked as being checked by a checker that has ended.
  EXPECT_EQ(built.program->typeFlags(), 0);
  // The message goes to the file of the log channel, so the test reads it back from there.
  EXPECT_FALSE(fenu_test::linesContaining(fenu_test::channelFile("Default"),
                                          "Typechecking of incorrect subdefinition! [err 1507:1]")
                   .empty());
}

TEST(TypeChecker, NodesOfMoreThanSixteenSubExpressionsOfUnknownFunctions) {
  HandBuilt built;
  std::vector<FENU_Parser::ExpressionImp*> arguments;
  // Seventeen arguments are one more than the shared tables of function shapes hold, where the
  // entry for 17 is Undefined.
  for (int i = 0; i < 17; ++i) arguments.push_back(make::intConst(i));
  // Made without a body, because the call in the body has to refer to the parameter f, which
  // exists only once the function does.
  auto* f = make::function(built.module, "g", {"f"}, nullptr);
  auto* call = make::call("f", arguments);
  // Binds the name by hand, as no parser ran; the called function is thus a parameter whose type
  // is unknown.
  call->setDefinition(f->localContext()->parameters()->at("f"));
  f->setBody(call);
  built.program->setBody(make::intConst(1));
  EXPECT_FALSE(TypeChecker::checkProgramDefinition(built.context, *built.program));
  EXPECT_EQ(built.context.records.at(f).problems.at(0).text.str(), "Not a function name, or wrong arity! ");
}

TEST(TypeChecker, ARecordTypeOnAnotherNodeIsRefused) {
  HandBuilt built;
  FENU_DataTypes::RecordFieldMap fields;
  fields.emplace("a", typeOf("Int"));
  DataType record(FENU_DataTypes::MakeExactRecordType(fields));
  auto* node = make::operatorNode<FENU_Parser::BinaryOpExp>('+', {make::intConst(1), make::intConst(2)});
  // An operator node carries a record type before the check starts, which only a hand-built tree
  // does here.
  node->setDataType(record);
  built.program->setBody(node);
  EXPECT_FALSE(TypeChecker::checkProgramDefinition(built.context, *built.program));
  const auto& problems = built.context.records.at(built.program.get()).problems;
  // Exactly one problem, reported on the operator node itself; its operands and the enclosing
  // program add none.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].text.str(), "Record type assigned to another expression: ");
  EXPECT_EQ(problems[0].node, node);
}

// Compares the two ways of asking for a type. checkExpression checks against an expected type and
// records problems; getExpressionType reads what is already stored and accepts things that the
// check refuses. Both are called directly on one checker, outside a full run over the program.
TEST(TypeChecker, StoredNodeTypesAndFinalMode) {
  HandBuilt built;
  NamedExpDefinition* pending = make::namedExp(built.module, "pending", make::intConst(5));
  pending->dataType() = typeOf("Int");  // left by an earlier check; flags still 0
  // Owned by the test, since the reference and the constant are not part of the program's tree.
  std::unique_ptr<FENU_Parser::NameRefExp> reference(make::nameRef("pending"));
  reference->setDefinition(pending);
  std::unique_ptr<FENU_Parser::ExpressionImp> constant(make::intConst(7));

  TypeChecker checker(&built.context, built.program.get());
  // Problems are added to the record of the definition entered last, so one has to be entered
  // before anything can be reported.
  built.context.enterDefinition(built.program.get());
  // Held by reference, so the sizes compared further down include problems added later.
  const auto& problems = built.context.records.at(built.program.get()).problems;

  DataType expected = typeOf("Int");
  // This first check is what stores the node's type; without it nodeType would have nothing to
  // return.
  ASSERT_TRUE(checker.checkBody(expected, constant.get()));
  ASSERT_NE(checker.nodeType(constant.get()), nullptr);
  // The stored type answers, whatever is expected now.
  DataType other = typeOf("String");
  DataType out;
  EXPECT_TRUE(checker.getExpressionType(other, *constant, out));
  EXPECT_EQ(out->GetText().str(), "Int");
  EXPECT_TRUE(problems.empty());

  // A reference to a definition not checked yet.
  DataType first = typeOf("'1");
  checker.instantiate(first);
  // The definition holds a type, but its flags are still 0, so the check treats the reference as
  // undefined.
  EXPECT_FALSE(checker.checkExpression(first, *reference, nullptr, false));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].text.str(), "Cannot normalize undefined expression type: ");
  DataType open = typeOf("'1");
  checker.instantiate(open);
  DataType referenceType;
  // The same reference is accepted here and takes the stored Int, and the count below shows that
  // no second problem was added.
  EXPECT_TRUE(checker.getExpressionType(open, *reference, referenceType));
  EXPECT_EQ(referenceType->GetText().str(), "Int");
  EXPECT_EQ(problems.size(), 1u);
}

TEST(TypeChecker, TheEmptyListAgainstAListOfInt) {
  HandBuilt built;
  std::unique_ptr<FENU_Parser::ExpressionImp> empty(make::listOf({}));
  TypeChecker checker(&built.context, built.program.get());
  DataType expected = typeOf("List[Int]");
  EXPECT_TRUE(checker.checkExpression(expected, *empty, nullptr, false));
  ASSERT_NE(checker.nodeType(empty.get()), nullptr);
  // The element variable of the empty list has been settled by the expected type, and the settled
  // form is what is stored for the node.
  EXPECT_EQ((*checker.nodeType(empty.get()))->GetText().str(), "List[Int]");
}

TEST(TypeChecker, FinalModeReferencesThatReachThemselvesEnd) {
  // x = x + 1 refers to itself; binding refuses it, a hand-built tree
  // does not.
  HandBuilt built;
  // The body is null at first because the reference that becomes the body needs the definition to
  // point at.
  NamedExpDefinition* x = make::namedExp(built.module, "x", nullptr);
  auto* self = make::nameRef("x");
  self->setDefinition(x);
  x->setBody(self);
  x->dataType() = typeOf("'1");
  // Marks x as already checked with type '1, so following the reference leads into its body, which
  // is the same reference again.
  x->setTypeFlags(1);
  std::unique_ptr<FENU_Parser::NameRefExp> reference(make::nameRef("x"));
  reference->setDefinition(x);
  TypeChecker checker(&built.context, built.program.get());
  DataType expected = typeOf("Int");
  DataType out;
  // The point is that the call returns at all; the type it delivers is not looked at.
  EXPECT_TRUE(checker.getExpressionType(expected, *reference, out));
}

TEST(TypeChecker, ReporterErrorsOfTheCheckAreQuotedOlderOnesAreNot) {
  fenu_test::ActiveContext active;
  kvu::MessageReporter& reporter = *active.state().reporter();
  // Reported before the first check below begins, so that check must not quote it.
  reporter.reportError("an error of an earlier request");
  Checked before("[1, \"a\"]");
  EXPECT_EQ(before.context.records.at(before.program.get()).problems.at(0).text.str(),
            "The expression type is not suitable for the context: ");

  HandBuilt built;
  TypeChecker checker(&built.context, built.program.get());
  built.context.enterDefinition(built.program.get());
  // Reported once the checker exists and the definition is entered, so it counts as belonging to
  // this check and is appended to the problem's text on an indented line of its own.
  reporter.reportError("conversion failed");
  std::unique_ptr<FENU_Parser::ExpressionImp> constant(make::intConst(7));
  DataType expected = typeOf("String");
  // Expecting String for the constant 7 provokes the problem that carries the quoted error.
  EXPECT_FALSE(checker.checkExpression(expected, *constant, nullptr, false));
  EXPECT_EQ(built.context.records.at(built.program.get()).problems.at(0).text.str(),
            "The expression type is not suitable for the context: \n   conversion failed");
}

TEST(TypeChecker, LongOperatorChainsCheckOnASmallStack) {
  std::string chain = "1";
  // Operators group to the left, so 100000 terms make a tree almost as many levels deep along the
  // first operands. The modulo keeps each term to one digit.
  for (int i = 2; i <= 100000; ++i) chain += " + " + std::to_string(i % 10);
  // Everything inside runs on the small stack, including the destruction of the program when the
  // lambda ends, so recursion by level in any of these steps would overflow it.
  FENU_Parser::testing::onSmallStackThread([&] {
    TestParserEngine engine{TestParserEngine::coreNames()};
    auto parser = FENU_Parser::newParserForText(engine, kvuStdString(chain), engine.options());
    auto program = parser->parseProgramAndBind();
    // The chain of first operands is checked in a loop, not a stack level a term.
    const ogm::ExtendableStack& stack = ogm::ExtendableStack::initThread();
    // Read after parsing and binding, so that only what the type check adds to the counter is
    // compared.
    const uint64_t entered = stack.counters().entered;
    TypeCheckContext context;
    EXPECT_TRUE(TypeChecker::checkProgramDefinition(context, *program));
    // Equal counters mean that the check never had to move on to extra stack, which would have
    // hidden a recursion.
    EXPECT_EQ(stack.counters().entered, entered);
    EXPECT_EQ(program->dataType()->GetText().str(), "Int");
  });
}

TEST(TypeChecker, TheDeepLevelsOfAChainReportAsTheShallowOnesDo) {
  // Deep in a chain a level waits without its type and makes it again for
  // its check and its report: the same variables as the copy it was given
  // (the program is '1, the outermost application '2, the innermost '41).
  std::string source = "\"a\"";
  // Forty additions on top of a String, so the clash lies at the bottom: "a" makes the innermost
  // application a String one, and the constant 1 does not fit it.
  for (int i = 1; i <= 40; ++i) source += " + " + std::to_string(i);
  Checked checked(source);
  EXPECT_FALSE(checked.ok);
  const std::vector<std::string> problems = checked.problems("Program");
  // One problem for the constant 1 and one for each of the 40 applications around it.
  ASSERT_EQ(problems.size(), 41u);
  EXPECT_EQ(problems[0],
            "The expression type is not suitable for the context: |Exp.type is: Int\nNot compatible with: String\n"
            "Before simplification: Value['41]");
  for (int k = 1; k < 40; ++k) {
    // In the innermost application the constant 1 is the second operand; in all those above, the
    // failing part is the chain below, which is the first operand.
    const std::string argument = k == 1 ? "(2)" : "(1)";
    EXPECT_EQ(problems[k], "The argument " + argument +
                               " type is not suitable for the context: |Exp.type is: (String * String -> String)\n"
                               "Not compatible with: String\nBefore simplification: Value['" +
                               std::to_string(41 - k) + "]")
        << k;
  }
  // The outermost application comes last and has no details, as nothing encloses it to add an
  // expected type.
  EXPECT_EQ(problems[40], "The argument (1) type is not suitable for the context: |");
}

TEST(TypeChecker, TheApplicationsOfAChainShareOneTypeObject) {
  // Each level of the chain waits without a type of its own and makes it
  // again on the way back; the equal types the levels settle are one object.
  Checked checked("1 + 2 + 3 + 4 + 5");
  ASSERT_TRUE(checked.ok) << checked.report();
  // Collects addresses, so equal types held in different objects would show up as more than one
  // entry.
  std::set<const FENU_DataTypes::DataTypeImp*> objects;
  int levels = 0;
  // Walks down the first operands and stops at the constant 1, which has no two sub-expressions.
  for (ExpressionImp* node = checked.program->body(); node != nullptr && node->subExpressionCount() == 2;
       node = node->subExpressions()[0], ++levels) {
    EXPECT_EQ(node->checkedType()->GetText().str(), "(Int * Int -> Int)");
    objects.insert(node->checkedType().Get());
  }
  // Five terms make four applications; the count also guards against a walk that ended early and
  // compared too little.
  EXPECT_EQ(levels, 4);
  EXPECT_EQ(objects.size(), 1u);
}

TEST(TypeCheckerThreaded, TwoThreadsCheckAtOnce) {
  constexpr int kRounds = 20;
  // Each thread writes only to its own index of ids and right, so no lock is needed; the main
  // thread reads them after joining.
  std::vector<uint32_t> ids[2];
  bool right[2] = {true, true};
  const char* sources[2] = {"{# id(1), id(\"a\") #} where { id(x) = x; }",
                            "even(4) where { even(n) = if n == 0 then true else odd(n - 1);"
                            " odd(n) = if n == 0 then false else even(n - 1); }"};
  const char* types[2] = {"Tuple[Int, String]", "Bool"};
  auto work = [&](int k) {
    // Holding on to the checkers means that the ids collected by one thread belong to checkers
    // that all exist at the same time.
    std::vector<std::unique_ptr<TypeChecker>> alive;
    TypeCheckContext context;
    for (int round = 0; round < kRounds; ++round) {
      Checked checked(sources[k]);
      // Keeps an earlier failure: once a round goes wrong, the flag stays false. No expectation is
      // evaluated inside the threads.
      right[k] = right[k] && checked.ok && checked.program->dataType()->GetText().str() == types[k];
      alive.push_back(std::make_unique<TypeChecker>(&context, nullptr));
      // These ids come from the extra checkers made here; the one used inside Checked is not
      // visible to the test.
      ids[k].push_back(alive.back()->id());
    }
  };
  std::thread first(work, 0);
  std::thread second(work, 1);
  first.join();
  second.join();
  EXPECT_TRUE(right[0]);
  EXPECT_TRUE(right[1]);
  std::set<uint32_t> distinct(ids[0].begin(), ids[0].end());
  distinct.insert(ids[1].begin(), ids[1].end());
  // 2 * 20 = 40 different ids, so no id came up twice, neither within a thread nor across the two.
  EXPECT_EQ(distinct.size(), 2u * kRounds);
  // The three lowest bits of an id are zero.
  for (uint32_t id : distinct) EXPECT_EQ(id % 8, 0u);
}

// ---- the failure report ----

TEST(TypeCheckReport, AFunctionFailingAtItsFirstArgument) {
  Checked checked(
      "f(0) where {\n"
      "  f(x) = h(1);\n"
      "  h(s) = if s == \"a\" then 1 else 2;\n"
      "}");
  EXPECT_FALSE(checked.ok);
  // Read back from the definition instead of being written out, because the type that a failed
  // check leaves behind is not what this test is about.
  const std::string fType = checked.typeText("f");
  // The report turns the recorded order round: the call comes first and the constant inside it
  // second. Only f appears, not h, which is sound by itself.
  EXPECT_EQ(checked.report(),
            "- f ( x ) : " + fType + "   [Line: 2]\n"
            "    The argument (1) type is not suitable for the context: \n"
            "        h(1)   [Line: 2]\n"
            "    The expression type is not suitable for the context: \n"
            "        1\n"
            "        Exp.type is: Int\n"
            "        Not compatible with: String\n"
            "        Before simplification: String\n");
}

// Records built by hand over hand-built definitions.
struct ReportFixture {
  // Declared before context, which is a reference into it.
  HandBuilt built;
  TypeCheckContext& context = built.context;
  std::unique_ptr<FENU_Parser::ExpressionImp> node{make::listOf({make::intConst(1)}, make::at(3, 1))};

  void problem(const char* text) { context.addProblem(node.get(), text); }
};

// Nests inner within outer and gives each a problem. The record of outer holds only the message
// about an undefined type, a follow-up of the failure in inner, so its heading is left out and
// inner is printed at the outermost level.
TEST(TypeCheckReport, AnUncheckedReferenceLeavesOutItsRecordButNotItsChildren) {
  ReportFixture f;
  FunctionDefinition* outer = make::function(f.built.module, "outer", {}, make::intConst(1));
  FunctionDefinition* inner = make::function(*outer->localContext(), "inner", {"a", "b"}, make::nameRef("a", make::at(5, 4)));
  // Names the definition from which the report starts.
  f.context.pushCheckedDefinition(outer);
  f.context.enterDefinition(outer);
  f.context.enterDefinition(inner);
  f.problem("The list type is not correct: ");
  f.problem("The list type is not correct: ");  // the same text twice: shown once
  // Ends inner and makes outer the current definition again, so the next problem is added to
  // outer's record.
  f.context.leaveDefinition(false);
  f.problem("Cannot normalize undefined expression type: ");
  f.context.leaveDefinition(false);
  EXPECT_EQ(f.context.buildFailureReport().str(),
            "- inner ( a, b ) : Undefined   [Line: 5]\n"
            "    The list type is not correct: \n"
            "        [1]   [Line: 3]\n");
}

TEST(TypeCheckReport, OnlyTheLastAttemptIsShown) {
  ReportFixture f;
  FunctionDefinition* g = make::function(f.built.module, "g", {}, make::intConst(1));
  f.context.pushCheckedDefinition(g);
  f.context.enterDefinition(g);
  f.problem("The list type is not correct: ");
  // Begins another attempt while g is still entered. The problem added before it disappears from
  // the report, and the next one still belongs to g.
  f.context.pushCheckedDefinition(f.built.program.get());
  f.problem("The result type is not suitable for the context: ");
  // Details are attached to the problem added last and printed below it in the order they were
  // added.
  f.context.addProblemDetail("first");
  f.context.addProblemDetail("second");
  f.context.leaveDefinition(false);
  // The heading has no line because the body of g was made without a position.
  EXPECT_EQ(f.context.buildFailureReport().str(),
            "- g () : Undefined\n"
            "    The result type is not suitable for the context: \n"
            "        [1]   [Line: 3]\n"
            "        first\n"
            "        second\n");
}

TEST(TypeCheckReport, DefinitionTexts) {
  HandBuilt built;
  // Lambda bodies of 40 and 41 bytes of source text.
  const std::string forty = "'" + std::string(38, 'x') + "'";
  auto* shortLambda = make::function<LambdaFunctionDefinition>(built.module, "__lambda_a", {"v"},
                                                               make::stringConst(std::string(38, 'x').c_str()));
  // With 39 characters the source text is 41 bytes, one too many. It is cut to its first 37 bytes
  // plus "...", which makes 40 again.
  auto* longLambda = make::function<LambdaFunctionDefinition>(built.module, "__lambda_b", {"v"},
                                                              make::stringConst(std::string(39, 'x').c_str()));
  auto* done = make::function(built.module, "done", {}, make::listOf({}, make::at(4, 2)));
  done->dataType() = typeOf("( -> Int )");
  // Flags of 1 make the definition count as checked, and its text then gains the ", Type:" part.
  done->setTypeFlags(1);
  NamedExpDefinition* named = make::namedExp(built.module, "n", nullptr);
  // Each definition is entered without leaving the one before, so every one gets a record, and
  // named ends up as the current one.
  for (NameDefinition* d : std::initializer_list<NameDefinition*>{shortLambda, longLambda, done, named})
    built.context.enterDefinition(d);
  // The texts are prepared record by record before definitionText is asked for them.
  for (auto& entry : built.context.records) built.context.prepareReportTexts(entry.second);

  EXPECT_EQ(built.context.definitionText(shortLambda).str(),
            "__lambda_a  ( " + forty + " ) ( v ) : Undefined");
  EXPECT_EQ(built.context.definitionText(longLambda).str(),
            "__lambda_b  ( " + forty.substr(0, 37) + "... ) ( v ) : Undefined");
  EXPECT_EQ(built.context.definitionText(done).str(), "done () : ( -> Int)   [Line: 4], Type: ( -> Int)");
  EXPECT_EQ(built.context.definitionText(named).str(), "n");
  // The program was never entered and so has no record; the answer is empty text, not a failure.
  EXPECT_EQ(built.context.definitionText(built.program.get()).str(), "");

  // A definition that succeeded is reported only when all is asked.
  DefinitionCheckRecord& record = built.context.records.at(done);
  EXPECT_EQ(built.context.recordReport(record, false).str(), "");
  // Set by hand because entering the others left named as the current definition, whereas
  // leaveDefinition acts on the current one.
  built.context.currentRecord = &record;
  built.context.currentDefinition = done;
  built.context.leaveDefinition(true);
  // With everything asked for, a successful record prints its heading followed by an OK line that
  // repeats the definition's text.
  EXPECT_EQ(built.context.recordReport(record, true).str(),
            "- done () : ( -> Int)   [Line: 4], Type: ( -> Int)\n"
            "   OK: done () : ( -> Int)   [Line: 4], Type: ( -> Int)\n");
}

}  // namespace
}  // namespace FENU_Interpreter
