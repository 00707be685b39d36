// A small program built as the graph builder builds it, through the cell
// factories and the catalog of a service, and run as a program job.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/EvaluatorJob.h"
#include "fenucore/evaluator/FunctionCellFactories.h"
#include "fenucore/evaluator/NamedExpressionCells.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/StackPolicy.h"
#include "fenucore/evaluator/tests/CollectionMakers.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/evaluator/tests/TestLibraries.h"
#include "fenucore/evaluator/tests/support/TestOperatorLibrary.h"

namespace {

using FENU_Evaluator::EvCell;
using EndToEndPolicy = FENU_Evaluator::StackPolicy_StackSaverOn;
namespace ev = FENU_Evaluator;

// Sub-cell i of a cell with a block of sub-cells becomes the i-th pool cell
// (moved in).
EvCell* withSubCells(EvCell* cell, std::initializer_list<EvCell*> cells) {
  EXPECT_NE(cell, nullptr);
  EvCell* block = cell->payloadPointer<EvCell>();
  for (EvCell* sub : cells) EvCell::moveTo(sub, *block++);
  return cell;
}

EvCell* integer(int64_t v) { return new (ev::allocateCells<1>()) FENU_Evaluator::EvIntegerCell(v); }

EvCell* binary(const char* op, EvCell* a, EvCell* b) {
  const char* type = op[0] == '<' ? "( Int * Int -> Bool )" : "( Int * Int -> Int )";
  return withSubCells(ev::newBinaryOperatorCell(op, fenu_test::signature(type)), {a, b});
}

EvCell* conditional(EvCell* condition, EvCell* then, EvCell* otherwise) {
  return withSubCells(ev::newSystemIfSwitchCell('?', fenu_test::signature("( Bool * Int * Int -> Int )")),
                      {condition, then, otherwise});
}

EvCell* call(EvCell* definition, std::initializer_list<EvCell*> arguments) {
  return withSubCells(ev::newFunctionCell<EndToEndPolicy>(*definition, static_cast<uint32_t>(arguments.size())), arguments);
}

using fenu_test::plainFib;

TEST(EndToEnd, AProgramBuiltThroughTheFactoriesRunsAsAJobAndPrintsItsValue) {
  fenu_test::ActiveContext active({}, 0, {fenu_test::createTestOperatorLibrary});
  std::vector<EvCell*> definitions;

  // fib(n) = if n < 2 then n else fib(n - 1) + fib(n - 2)
  EvCell* fib = definitions.emplace_back(ev::newUpdatableSelfProxyCell());
  EvCell::moveTo(conditional(binary("<", ev::newArgumentCell(1), integer(2)), ev::newArgumentCell(1),
                             binary("+", call(fib, {binary("-", ev::newArgumentCell(1), integer(1))}),
                                    call(fib, {binary("-", ev::newArgumentCell(1), integer(2))}))),
                 *fib);

  // g(n) = y + y where y = fib(n) - 1: the local expression belongs to the
  // builder's table, the wrapper holds a raw copy of it.
  EvCell* g = definitions.emplace_back(ev::newUpdatableSelfProxyCell());
  EvCell* y = definitions.emplace_back(binary("-", call(fib, {ev::newArgumentCell(1)}), integer(1)));
  EvCell* body = ev::newNamedExpContextCell(
      binary("+", ev::newExtendedArgumentCell(1), ev::newExtendedArgumentCell(1)), 1);
  EvCell::rawCopy(&static_cast<FENU_Evaluator::EvNamedExpContextWrapper*>(body)->local(0), *y);
  EvCell::moveTo(body, *g);

  // main = [fib(15), g(10), if 3 < 2 then 1 else 0, 40 - 2]
  EvCell* main = ev::newListLiteralCell(
      {call(fib, {integer(15)}), call(g, {integer(10)}),
       conditional(binary("<", integer(3), integer(2)), integer(1), integer(0)), binary("-", integer(40), integer(2))},
      false);

  FENU_Evaluator::EvaluationJobResult record;
  FENU_Evaluator::runEvaluationJob(*active.service, record, *main, {});
  ASSERT_NE(record.result, nullptr) << record.errorText.c_str();
  const std::string expected =
      "[" + std::to_string(plainFib(15)) + ", " + std::to_string(2 * (plainFib(10) - 1)) + ", 0, 38]";
  EXPECT_STREQ(fenu_test::textOf(*record.result).c_str(), expected.c_str());
  EvCell::releaseAndFree(record.result);

  EvCell::releaseAndFree(main);
  for (auto it = definitions.rbegin(); it != definitions.rend(); ++it) EvCell::releaseAndFree(*it);
}

}  // namespace
