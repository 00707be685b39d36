/*
 * Exercises the walks over evaluation graphs: one replaces placeholder copies by the cell finally
 * built, another asks whether a graph can reach a cell that depends on request state, such as an
 * undeterministic built-in, an SQL command or a query. The tests assemble graphs by hand from pool
 * cells, calls, tuples, arrays and a switch, run a walk, and then free the cells themselves. A
 * call can be made while its function is still a placeholder; moving a cell onto the placeholder
 * ends that build.
 */
#include "fenucore/interpreter/GraphWalks.h"

#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/ReferenceCells.h"
#include "fenucore/evaluator/TransactionCells.h"
#include "fenucore/evaluator/TupleCells.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/interpreter/GraphBuilderCalls.h"
#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/libraries/core/Conditionals.h"
#include "fenucore/libraries/core/CoreSystemLibrary.h"
#include "fenucore/types/TypeTextParser.h"
#include "fenucore/parser/AegTextVisitor.h"

namespace FENU_Interpreter {
namespace {

using FENU_Evaluator::EvCell;
using FENU_Evaluator::EvIntegerCell;
using FENU_Evaluator::subCellOf;

// An argument-less built-in whose result changes with every evaluation.
class sopTestTicks final : public FENU_Libraries::sopUndeterministicOf<sopTestTicks, FENU_Libraries::IntResult> {
 public:
  static int64_t compute(EvCell*) { return ++count; }
  // Shared by all instances and not reset between tests. The tests here only ask whether the cell
  // is found, not which number it returns.
  static inline int64_t count = 0;
};

// Constructs the integer by placement new in memory for one pool cell, so it must go back through
// the cell release functions and not through delete.
EvCell* poolCell(int64_t value) { return new (FENU_Evaluator::allocateCells<1>()) EvIntegerCell(value); }

// A placeholder (the build cache's cell for a definition) and a call of it
// with one argument, made while the definition is still being built.
struct CallOfPlaceholder {
  EvCell* placeholder = FENU_Evaluator::newUpdatableSelfProxyCell();
  EvCell* call = newCallCell(CallCellKind::Plain, *placeholder, 1, 0);

  CallOfPlaceholder() { EvCell::moveTo(poolCell(1), *subCellOf(*call, 0)); }
  ~CallOfPlaceholder() {
    EvCell::releaseAndFree(call);
    // A finished build has put an ordinary cell in the placeholder's memory, which is released
    // like any other. If it is still a proxy, only its one cell of pool memory is given back.
    if (dynamic_cast<FENU_Evaluator::EvUpdatableSelfProxyCell*>(placeholder) == nullptr) {
      EvCell::releaseAndFree(placeholder);
    } else {
      FENU_Evaluator::freeCells<1>(placeholder);
    }
  }
  // The single argument takes index 0, so the called function's cell follows at index 1.
  EvCell& body() { return *subCellOf(*call, 1); }
};

TEST(GraphWalks, CollapseTurnsProxyCopiesIntoTheBuiltCell) {
  CallOfPlaceholder graph;
  EXPECT_THROW(collapseSelfProxies(*graph.call), std::logic_error);  // still being built
  ASSERT_NE(dynamic_cast<FENU_Evaluator::EvUpdatableSelfProxyCell*>(&graph.body()), nullptr);

  // The integer moves into the placeholder's own memory, so the address that the call was made
  // with now leads to the finished cell.
  EvCell::moveTo(poolCell(42), *graph.placeholder);  // the build ends
  collapseSelfProxies(*graph.call);
  auto* body = dynamic_cast<EvIntegerCell*>(&graph.body());
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->value(), 42);
}

TEST(GraphWalks, RecursionThroughAPlaceholderEnds) {
  // f(x) = f(1): the placeholder ends up holding the call of itself.
  EvCell* placeholder = FENU_Evaluator::newUpdatableSelfProxyCell();
  EvCell* call = newCallCell(CallCellKind::TailCall, *placeholder, 1, 0);
  EvCell::moveTo(poolCell(1), *subCellOf(*call, 0));
  EXPECT_TRUE(reachesRequestState(*call));  // a build in progress counts as reaching one
  // Closes the cycle: the placeholder now holds a call whose body is a proxy for that same
  // placeholder. Both walks below must notice that they have been here before, or they would not
  // end.
  EvCell::moveTo(call, *placeholder);

  // The build is over and nothing on the cycle depends on request state, so the answer changes
  // from true to false.
  EXPECT_FALSE(reachesRequestState(*placeholder));
  collapseSelfProxies(*placeholder);
  EXPECT_EQ(subCellOf(*placeholder, 1)->classIdentity(), placeholder->classIdentity());
  // The call was moved into the placeholder, so this one release covers both; the pointer call
  // must not be released as well.
  EvCell::releaseAndFree(placeholder);
}

TEST(GraphWalks, RequestStateIsFoundThroughCallsTuplesAndReferences) {
  struct Case {
    const char* what;
    // A factory, so that a leaf is created only when its case runs; it is then moved into that
    // case's graph.
    EvCell* (*leaf)();
    bool reaches;
  } cases[] = {
      {"a constant", [] { return poolCell(7); }, false},
      {"an undeterministic built-in",
       [] { return static_cast<EvCell*>(new (FENU_Evaluator::allocateCells<1>()) sopTestTicks()); }, true},
      {"an SQL command", [] { return FENU_Evaluator::newSQLCommandCell(kvu::kvuStdString("delete from t")); },
       true},
      {"a query",
       [] {
         return FENU_Evaluator::newQueryCell(kvu::kvuStdString("select a from t"), {},
                                             FENU_DataTypes::DataType(FENU_DataTypes::ParseDataType(
                                                 "List[Map[String][String]]")));
       },
       true},
  };
  for (const Case& c : cases) {
    // (7, g(leaf)) where g is a built function whose cell the call borrows.
    CallOfPlaceholder g;
    // The function body becomes the constant 3, which leaves the argument as the one place where
    // request state can come from.
    EvCell::moveTo(poolCell(3), *g.placeholder);
    // The constructor already put the integer 1 into this slot, so it is released before the leaf
    // is moved over it.
    subCellOf(*g.call, 0)->release();
    EvCell::moveTo(c.leaf(), *subCellOf(*g.call, 0));
    EvCell* tuple = FENU_Evaluator::newStaticTupleCell(2);
    EvCell::moveTo(poolCell(7), *subCellOf(*tuple, 0));
    // The tuple gets only a reference to the call. The call stays with g, whose destructor frees
    // it after the tuple has been released.
    EvCell::moveTo(FENU_Evaluator::newFunctionReferenceCell(g.call), *subCellOf(*tuple, 1));
    EXPECT_EQ(reachesRequestState(*tuple), c.reaches) << c.what;
    EvCell::releaseAndFree(tuple);
  }
}

TEST(GraphWalks, EachDistinctCellIsWalkedOnceWhateverTheExpectedCount) {
  // Elements i and n + i of the array refer to the same Int cell: the walk
  // goes behind a reference once per distinct one, so each Int is visited
  // once only while the table keeps every cell through its growth.
  constexpr std::size_t n = 1000;
  std::vector<EvCell*> targets;
  std::vector<EvCell*> references;
  for (std::size_t i = 0; i < n; ++i) targets.push_back(poolCell(static_cast<int64_t>(i)));
  for (int copy = 0; copy < 2; ++copy)
    for (EvCell* target : targets) references.push_back(FENU_Evaluator::newFunctionReferenceCell(target));
  EvCell* array = FENU_Evaluator::newArrayCellFromCells(references, true);
  // The count of 1000 integers must come out the same for an expected count of 0, of 10 and of
  // 2001.
  for (std::size_t expected : {std::size_t{0}, std::size_t{10}, 2 * n + 1}) {
    std::size_t integers = 0;
    walkGraph(
        *array,
        [&integers](EvCell& cell) {
          if (dynamic_cast<EvIntegerCell*>(&cell) != nullptr) ++integers;
          // Returning false lets the walk go on; the test depends on that to count all the
          // integers.
          return false;
        },
        expected);
    EXPECT_EQ(integers, n) << "expected " << expected;
  }
  // The array holds references only, so the integers behind them are released separately, once
  // nothing points to them any more.
  EvCell::releaseAndFree(array);
  for (EvCell* target : targets) EvCell::releaseAndFree(target);
}

TEST(GraphWalks, RequestStateIsFoundInsideASwitchsCasesAndResults) {
  fenu_test::ActiveContext core({}, 0, {&FENU_Libraries::CoreSystemLibrary::create});
  // Selector, lists of case values, results, and the type of the switch's value, matching what the
  // builder is fed below.
  const FENU_DataTypes::DataType type(
      FENU_DataTypes::ParseDataType("( Int * List[List[Int]] * List[Int] -> Int )"));
  auto ticks = [] { return static_cast<EvCell*>(new (FENU_Evaluator::allocateCells<1>()) sopTestTicks()); };
  struct Case {
    const char* what;
    bool tickingCase;
    bool tickingResult;
    bool reaches;
  } cases[] = {
      {"constants only", false, false, false},
      {"in a case value", true, false, true},
      {"in a result", false, true, true},
  };
  for (const Case& c : cases) {
    // switch 1 { case 2: 20; default: 30 }
    FENU_Libraries::SwitchBuilder builder(core.service->libraries().catalog(), type);
    builder.setSelector(poolCell(1));
    builder.addCaseValue(0, c.tickingCase ? ticks() : poolCell(2));
    builder.addResult(c.tickingResult ? ticks() : poolCell(20));
    builder.addResult(poolCell(30));
    EvCell* cell = builder.finish(1);
    // Selector 1 does not match case 2, so a run would yield 30. A ticking result of the case not
    // taken still counts, because the walk asks what can be reached and not what one evaluation
    // would choose.
    EXPECT_EQ(reachesRequestState(*cell), c.reaches) << c.what;
    EvCell::releaseAndFree(cell);
  }
}

}  // namespace
}  // namespace FENU_Interpreter
