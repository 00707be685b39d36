// The Meta library through the catalog of a service holding the host's
// libraries: what each function answers of hand-built graph nodes, its
// failures, and the polling wait.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "fenucore/evaluator/FunctionCellFactories.h"
#include "fenucore/libraries/meta/MetaFunctions.h"
#include "fenucore/libraries/tests/CoreGraph.h"
#include "fenucore/util/Exception.h"

namespace {

using namespace fenu_test;
using FENU_Libraries::TakenCell;

const char* kToMeta = "( Int -> MetaType )";

// The description of the cell that a MetaType call evaluates to.
std::string describedResult(EvCell& call) {
  const TakenCell value(call.evaluateToNew());
  return FENU_Evaluator::cellDescription(*value).str();
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

TEST(MetaLibrary, OffersTheEightNames) {
  CoreContext context;
  const auto& libraries = context.service->libraries().libraries();
  ASSERT_GE(libraries.size(), 2u);
  EXPECT_STREQ(libraries[1]->name(), "Meta Library");
  std::vector<std::string> names;
  for (const auto& [name, entry] : libraries[1]->functionEntries()) names.emplace_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"metaArg", "metaArgCount", "metaDefinition", "metaEvalArg",
                                             "metaGetSource", "metaGetTypeName", "metaName", "metaWaitUntil"}));
}

TEST(MetaLibrary, ArgumentCountsNamesAndFixedTexts) {
  CoreContext context;
  Functions functions;
  auto count = [&](EvCell* argument) {
    const Root cell(context.call("metaArgCount", "( Int -> Int )", {argument}));
    return cell->asInt();
  };
  EXPECT_EQ(count(integer(5)), 0);
  EXPECT_EQ(count(context.call("__operator_bin_+", kIntOp, {integer(1), integer(2)})), 2);
  EXPECT_EQ(count(functions.value(context.call("__operator_bin_+", kIntOp, {integer(1), integer(2)}))), 0);
  // A nested meta call is counted through the cell it yields: the body.
  EXPECT_EQ(count(context.call("metaDefinition", kToMeta,
                               {functions.value(context.call("__operator_bin_*", kIntOp, {argument(1), integer(3)}))})),
            2);

  const Root name(context.call("metaName", "( Int -> String )", {integer(7)}));
  kvu::kvuStdString text;
  name->asString(text);
  EXPECT_EQ(text.str(), "EvValueCell - " + FENU_Evaluator::getCellClassName(FENU_Evaluator::EvIntegerCell(7)).str() +
                            " addr:7");

  // The fixed texts never touch the argument: one that would raise is fine.
  const Root typeName(
      context.call("metaGetTypeName", "( Int -> String )", {context.call("__operator_bin_/", kIntOp, {integer(1), integer(0)})}));
  typeName->asString(text);
  EXPECT_EQ(text.str(), "Undefined");
  const Root source(context.call("metaGetSource", "( Int -> String )", {integer(1)}));
  source->asString(text);
  EXPECT_EQ(text.str(), "TODO: MetaLibrary, operator metaGetSource...");
}

TEST(MetaLibrary, DefinitionsArgumentsAndEvaluatedParameters) {
  CoreContext context;
  Functions functions;
  // A call cell of a two-argument function whose body is a * b.
  EvCell* definition = functions.define(context.call("__operator_bin_*", kIntOp, {argument(1), argument(2)}));
  const Root ofCall(context.call("metaDefinition", kToMeta, {FENU_Evaluator::newFunctionCell<FENU_Evaluator::StackPolicy_StackSaverOff>(*definition, 2)}));
  EXPECT_TRUE(contains(describedResult(*ofCall), "sopIntMul")) << describedResult(*ofCall);

  // A reference's body is taken before references are followed: the
  // referred cell itself.
  const Root ofReference(context.call(
      "metaDefinition", kToMeta, {functions.value(context.call("__operator_bin_-", kIntOp, {integer(9), integer(4)}))}));
  EXPECT_TRUE(contains(describedResult(*ofReference), "sopIntSub"));

  // metaArg: sub-cell i, the index ignored for a cell that is no closure,
  // EvException 2 past the sub-cells.
  auto argOf = [&](EvCell* cell, int64_t i) { return context.call("metaArg", "( Int * Int -> MetaType )", {cell, integer(i)}); };
  const Root second(argOf(context.call("__operator_bin_+", kIntOp, {integer(1), integer(2)}), 1));
  const TakenCell two(second->evaluateToNew());
  EXPECT_EQ(two->asInt(), 2);
  const Root constant(argOf(integer(9), 5));
  const TakenCell nine(constant->evaluateToNew());
  EXPECT_EQ(nine->asInt(), 9);
  for (int64_t outside : {2, -1}) {
    const Root past(argOf(context.call("__operator_bin_+", kIntOp, {integer(1), integer(2)}), outside));
    try {
      TakenCell ignored(past->evaluateToNew());
      ADD_FAILURE() << "index " << outside << " was accepted";
    } catch (const kvu::Exception& error) {
      EXPECT_EQ(error.code, 2002);
    }
  }

  // metaEvalArg of a parameter: the value the call received.
  const Root evalArg(context.call("metaEvalArg", kToMeta, {argument(1)}));
  FENU_Evaluator::EvaluationState& state = context.state();
  state.pushMoved(FENU_Evaluator::EvIntegerCell(42));
  state.pushFrame(1);
  const TakenCell passed(evalArg->evaluateToNew());
  state.popFrame();
  EXPECT_EQ(passed->asInt(), 42);
}

TEST(MetaLibrary, TypedReadingsOfMetaTypeResultsRaise) {
  CoreContext context;
  struct Case {
    const char* name;
    const char* signature;
    bool withIndex;
    int first;
  };
  const Case cases[] = {{"metaArg", "( Int * Int -> MetaType )", true, 22},
                        {"metaDefinition", kToMeta, false, 31},
                        {"metaEvalArg", kToMeta, false, 31}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Root cell(c.withIndex ? context.call(c.name, c.signature, {integer(1), integer(0)})
                                : context.call(c.name, c.signature, {integer(1)}));
    const std::function<void()> readings[] = {
        [&] { cell->asInt(); },      [&] { cell->asFloat(); },
        [&] { cell->asBool(); },     [&] { cell->asDateTime(); },
        [&] {
          kvu::kvuStdString text;
          cell->asString(text);
        }};
    for (int i = 0; i < 5; ++i) {
      try {
        readings[i]();
        ADD_FAILURE() << "reading " << i << " did not raise";
      } catch (const kvu::Exception& error) {
        EXPECT_EQ(error.code, 9);
        EXPECT_EQ(error.subCode, c.first + i);
      }
    }
  }
}

// A condition that counts its tests and holds from the given test on (0:
// never).
class CountedCondition final : public FENU_Evaluator::EvCell {
 public:
  bool asBool() override { return ++tests == holdsFrom; }
  static inline int tests = 0;
  static inline int holdsFrom = 0;
};

TEST(MetaLibrary, WaitUntilTestsAtOnceAndGivesUpAfterTheTimeout) {
  CoreContext context;
  Functions functions;
  auto wait = [&](int64_t interval, int64_t timeout) {
    const Root cell(context.call(
        "metaWaitUntil", "( Int * Int * ( -> Bool ) -> Bool )",
        {integer(interval), integer(timeout), functions.value(new (FENU_Evaluator::allocateCells<1>()) CountedCondition())}));
    return cell->asBool();
  };
  using Clock = std::chrono::steady_clock;
  CountedCondition::tests = 0;
  CountedCondition::holdsFrom = 1;
  Clock::time_point start = Clock::now();
  EXPECT_TRUE(wait(1000, 5000));
  EXPECT_EQ(CountedCondition::tests, 1);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));

  CountedCondition::tests = 0;
  CountedCondition::holdsFrom = 0;
  start = Clock::now();
  EXPECT_FALSE(wait(10, 100));
  // The timeout counts whole millisecond ticks, so up to one tick less may
  // have passed on the steady clock.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(99));
  // About 100 / 10 + 1 tests; sleeps only run long.
  EXPECT_GE(CountedCondition::tests, 3);
  EXPECT_LE(CountedCondition::tests, 12);

  // A timeout of 0 answers after one test.
  CountedCondition::tests = 0;
  EXPECT_FALSE(wait(0, 0));
  EXPECT_EQ(CountedCondition::tests, 1);
}

}  // namespace
