// ctest: release -- tail calls and deep stacks, which the optimised build must keep too
// if and switch: only the chosen branch is evaluated, the switch's building
// steps and their failures, and tail loops through both in constant stacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "fenucore/evaluator/FunctionCellFactories.h"
#include "fenucore/evaluator/StackPolicy.h"
#include "fenucore/evaluator/tests/support/CountingSubCell.h"
#include "fenucore/libraries/core/Conditionals.h"
#include "fenucore/libraries/tests/CoreGraph.h"
#include "fenucore/util/Exception.h"

namespace {

using namespace fenu_test;
using FENU_Libraries::SwitchBuilder;

// Sub-cell 0's value, with every evaluation counted (all operations).
class Counted final : public FENU_Evaluator::EvClosureCell<1, 0> {
 public:
  // Each override adds one and forwards the same operation to the sub-cell, so the count tells how
  // often the wrapped value was asked for, whichever of these views was used.
  void evaluateTo(EvCell& out) override {
    ++count;
    subCell(0).evaluateTo(out);
  }
  EvCell* evaluateToNew() override {
    ++count;
    return subCell(0).evaluateToNew();
  }
  bool asBool() override {
    ++count;
    return subCell(0).asBool();
  }
  int64_t asInt() override {
    ++count;
    return subCell(0).asInt();
  }
  // Shared by all Counted cells, so a test sets it to zero before it relies on it.
  static inline int count = 0;
};

// Makes the cell first and then fills its single sub-cell with value, which belongs to the new
// cell from then on.
EvCell* counted(EvCell* value) {
  return CoreContext::fill(new (FENU_Evaluator::allocateCells<1>()) Counted(), {value});
}

// A cell whose every evaluation raises.
class Raising final : public FENU_Evaluator::EvCell {
 public:
  void evaluateTo(EvCell&) override { throw std::runtime_error("raised"); }
  EvCell* evaluateToNew() override { throw std::runtime_error("raised"); }
  int64_t asInt() override { throw std::runtime_error("raised"); }
  void asString(kvu::kvuStdString&) override { throw std::runtime_error("raised"); }
};

// Put where a branch or case value must not be evaluated: a test that passes has not touched it.
EvCell* raising() { return new (FENU_Evaluator::allocateCells<1>()) Raising(); }

const char* kIfInt = "( Bool * Int * Int -> Int )";

TEST(If, EvaluatesTheConditionOnceAndOnlyTheChosenBranch) {
  CoreContext context;
  Counted::count = 0;
  // The branch not chosen raises, so reaching the result 4 proves that it was left alone.
  Root taken(context.call("__sopSystemIF", kIfInt, {counted(boolean(true)), integer(4), raising()}));
  EXPECT_EQ(taken->asInt(), 4);
  EXPECT_EQ(Counted::count, 1);
  kvu::kvuStdString out;
  taken->asString(out);
  EXPECT_EQ(out.str(), "4");
  EXPECT_EQ(taken->asFloat(), 4.0);
  Root value(taken->evaluateToNew());
  EXPECT_EQ(value->asInt(), 4);
  // Four evaluations of the call have run: asInt, asString, asFloat and evaluateToNew, each asking
  // the condition once. Reading value adds nothing, as it is a finished result.
  EXPECT_EQ(Counted::count, 4);

  Root other(context.call("__sopSystemIF", kIfInt, {boolean(false), integer(4), raising()}));
  // Here the raising branch is the chosen one, and its error must come out of the if unchanged.
  EXPECT_THROW(other->asInt(), std::runtime_error);
  Root strings(
      context.call("__sopSystemIF", "( Bool * String * String -> String )", {boolean(false), raising(), text("else")}));
  strings->asString(out);
  EXPECT_EQ(out.str(), "else");
}

// A switch over Int cases: groups of case values, results, the default last.
EvCell* buildSwitch(const CoreContext& context, EvCell* selector,
                    std::initializer_list<std::initializer_list<EvCell*>> groups,
                    std::initializer_list<EvCell*> results) {
  // Feeds the builder in its order: selector, case values by group, results, finish. Result g
  // belongs to group g and the last result is the default, so n groups need n + 1 results.
  SwitchBuilder builder(context.catalog(), signature("( Int * List[List[Int]] * List[Int] -> Int )"));
  builder.setSelector(selector);
  int32_t g = 0;
  for (const auto& group : groups) {
    // An empty group adds no value, but g still advances after it. Otherwise the later groups
    // would be paired with the wrong results.
    for (EvCell* value : group) builder.addCaseValue(g, value);
    ++g;
  }
  for (EvCell* result : results) builder.addResult(result);
  // The number of groups is passed explicitly because empty groups leave no trace in the builder.
  return builder.finish(groups.size());
}

TEST(Switch, ChoosesTheFirstMatchingGroupOrTheDefault) {
  CoreContext context;
  struct Case {
    int64_t selector;
    int64_t result;
  };
  // 1 and 2 fall in the first group, 3 and 4 in the third, and 5 in none, which gives the default
  // 99. The result 15 of the empty group must not appear.
  for (const Case& c : {Case{1, 10}, Case{2, 10}, Case{3, 20}, Case{4, 20}, Case{5, 99}}) {
    SCOPED_TRACE(c.selector);
    Counted::count = 0;
    // Groups {1, 2}, {}, {3, 4, 3}: the empty group is never chosen; 3
    // matches its first value.
    Root cell(buildSwitch(context, counted(integer(c.selector)),
                          {{integer(1), integer(2)}, {}, {integer(3), integer(4), integer(3)}},
                          {integer(10), integer(15), integer(20), integer(99)}));
    EXPECT_EQ(cell->asInt(), c.result);
    // The selector is compared with up to five case values, yet it must be evaluated just once.
    EXPECT_EQ(Counted::count, 1) << "the selector once";
    const std::size_t before = context.state().cellsInUse();
    cell->evaluate();
    EXPECT_EQ(context.state().topValue().asInt(), c.result);
    context.state().popAndRelease();
    // Evaluation onto the stack may leave its result and nothing else: after the pop the count is
    // back where it was.
    EXPECT_EQ(context.state().cellsInUse(), before);
  }
  // Equal values in two groups: the earlier group.
  Root twice(buildSwitch(context, integer(7), {{integer(7)}, {integer(7)}}, {integer(1), integer(2), integer(0)}));
  EXPECT_EQ(twice->asInt(), 1);
  // No case value at all.
  Root none(buildSwitch(context, integer(7), {}, {integer(42)}));
  EXPECT_EQ(none->asInt(), 42);
}

TEST(Switch, CasesAfterTheMatchAreNotEvaluatedAndOneBeforeItEndsTheSwitch) {
  CoreContext context;
  // The first value matches, so the raising one behind it in the same group is not reached.
  Root after(buildSwitch(context, integer(1), {{integer(1), raising()}}, {integer(10), integer(0)}));
  EXPECT_EQ(after->asInt(), 10);
  // Case values are tried in order, so the raising one comes first and its error ends the switch,
  // although the next value would match.
  Root before(buildSwitch(context, integer(1), {{raising(), integer(1)}}, {integer(10), integer(0)}));
  {
    FENU_Evaluator::EvaluationStackMark mark(context.state());
    EXPECT_THROW(before->asInt(), std::runtime_error);
  }
  // A raising result is the chosen branch's error.
  Root result(buildSwitch(context, integer(2), {{integer(1)}}, {integer(10), raising()}));
  EXPECT_THROW(result->asInt(), std::runtime_error);
}

// Runs build and expects a kvu::Exception with code 11 and the given sub-code. A build that
// succeeds is reported as a failure; an exception of another type passes through and fails the
// test.
void expectBuildFailure(int subCode, const std::function<void()>& build) {
  try {
    build();
    ADD_FAILURE() << "built";
  } catch (const kvu::Exception& e) {
    EXPECT_EQ(e.code, 11);
    EXPECT_EQ(e.subCode, subCode);
  }
}

TEST(Switch, BuildingFailsWithItsSubCodesAndLeavesNoCell) {
  CoreContext context;
  CountingSubCell::reset();
  // Makes a cell whose releases are counted under its id. The ids differ from one another so that
  // a lost or doubly released part can be named.
  auto tracked = [](uint64_t id) { return new (FENU_Evaluator::allocateCells<1>()) CountingSubCell(id); };
  // One group with two results is valid; with one or three it is not.
  EvCell* valid = buildSwitch(context, integer(1), {{integer(1)}}, {integer(1), integer(2)});
  EvCell::releaseAndFree(valid);
  // Sub-code 22 is for a wrong number of results. One group needs two, its own and the default;
  // here there is one, and in the next case three.
  expectBuildFailure(22, [&] { buildSwitch(context, tracked(1), {{tracked(2)}}, {tracked(3)}); });
  expectBuildFailure(22, [&] {
    buildSwitch(context, tracked(4), {{tracked(5)}}, {tracked(6), tracked(7), tracked(8)});
  });
  // A null result has its own sub-code, 21. The cells 9, 10 and 11 were already handed over by
  // then and must be released with the unfinished cell.
  expectBuildFailure(21, [&] { buildSwitch(context, tracked(9), {{tracked(10)}}, {tracked(11), nullptr}); });
  // Case values are added before results, so this fails at the null value and the builder has
  // received just the selector.
  expectBuildFailure(2, [&] { buildSwitch(context, tracked(12), {{nullptr}}, {tracked(13)}); });
  expectBuildFailure(2, [&] { buildSwitch(context, nullptr, {}, {tracked(14)}); });
  // Every part handed over before the failure is given up with the cell.
  for (uint64_t id : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) EXPECT_EQ(CountingSubCell::releasesOf(id), 1u) << id;
  EvCell::releaseAndFree(tracked(13));
  EvCell::releaseAndFree(tracked(14));
  // A catalog without a switch.
  FENU_Evaluator::UnifiedLibrary empty;
  // The constructor itself fails here, so the missing switch is noticed before any part is handed
  // over.
  expectBuildFailure(2, [&] { SwitchBuilder(empty, signature("( Int * List[List[Int]] * List[Int] -> Int )")); });
}

TEST(Switch, ACopySharesTheCasesAndOutlivesTheOriginal) {
  CoreContext context;
  EvCell* original = buildSwitch(context, integer(3), {{integer(3)}}, {text("three"), text("other")});
  // A reference into data that the original and its copy share. It stays valid after the
  // original's release because the copy still holds one reference.
  auto& data = static_cast<FENU_Libraries::sopSystemSwitch*>(original)->switchData();
  EvCell* copy = EvCell::rawCopy(FENU_Evaluator::allocateCells<1>(), *original);
  copy->afterCopy();
  EXPECT_EQ(data.referenceCount(), 2);
  EvCell::releaseAndFree(original);
  EXPECT_EQ(data.referenceCount(), 1);
  kvu::kvuStdString out;
  copy->asString(out);
  EXPECT_EQ(out.str(), "three");
  EvCell::releaseAndFree(copy);
}

// Notes the evaluation stack and the native frame at each step of a loop.
struct Snapshot {
  // Compared as a whole: a growth in the cells in use, the capacity or the frame count makes two
  // snapshots differ.
  std::size_t used = 0, capacity = 0, frames = 0;
  bool operator==(const Snapshot&) const = default;
};
class StackNote final : public FENU_Evaluator::EvClosureCell<1, 0> {
 public:
  // Sits inside the argument n - 1 of the recursive call, so it runs once per round, then passes
  // the value of n through.
  int64_t asInt() override {
    const auto& s = FENU_Evaluator::currentEvaluationState();
    const Snapshot now{s.cellsInUse(), s.capacity(), s.frameCount()};
    // The address of this call's own frame shows how deep the native stack is. The distance
    // between the lowest and the highest address seen is the growth over the loop.
    const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    lowest = std::min(lowest, frame);
    highest = std::max(highest, frame);
    // The tenth step is the reference point, so what the first rounds set up does not count as
    // growth.
    if (++steps == 10) atStep10 = now;
    last = now;
    return subCell(0).asInt();
  }
  static void reset() {
    steps = 0;
    // The extremes start at the opposite ends of the address range, so the first step replaces
    // both.
    lowest = ~uintptr_t{0};
    highest = 0;
  }
  static inline uint64_t steps = 0;
  static inline uintptr_t lowest = 0, highest = 0;
  static inline Snapshot atStep10, last;
};

// loop(n) = <condition n < 1> then 0 else loop(n - 1), the recursive call in
// tail position, through if or switch.
template <bool kSwitch>
void countDown(CoreContext& context, int64_t n) {
  using P = FENU_Evaluator::StackPolicy_StackSaverOff;
  // The proxy stands for the function before its body exists, so that the recursive call can refer
  // to it. The body is moved in once it is built.
  EvCell* loop = FENU_Evaluator::newUpdatableSelfProxyCell();
  EvCell* noted = CoreContext::fill(new (FENU_Evaluator::allocateCells<1>()) StackNote(), {argument(1)});
  // A tail call with the single argument n - 1. An ordinary call here would hold a frame for each
  // round.
  EvCell* step = CoreContext::fill(FENU_Evaluator::newTailCallFunctionCell<P>(*loop, 1),
                                   {context.call("__operator_bin_-", "( Int * Int -> Int )", {noted, integer(1)})});
  EvCell* body;
  if constexpr (kSwitch) {
    // switch n < 1 of true -> 0, default loop(n - 1)
    SwitchBuilder builder(context.catalog(), signature("( Bool * List[List[Bool]] * List[Int] -> Int )"));
    builder.setSelector(context.call("__operator_bin_<", "( Int * Int -> Bool )", {argument(1), integer(1)}));
    builder.addCaseValue(0, boolean(true));
    builder.addResult(integer(0));
    builder.addResult(step);
    // One group, true, and two results: 0 for the group and the recursive call as the default.
    body = builder.finish(1);
  } else {
    body = context.call(
        "__sopSystemIF", kIfInt,
        {context.call("__operator_bin_<", "( Int * Int -> Bool )", {argument(1), integer(1)}), integer(0), step});
  }
  EvCell::moveTo(body, *loop);
  // The first call from outside is an ordinary one; only the recursive call in the body is a tail
  // call.
  Root main(CoreContext::fill(FENU_Evaluator::newFunctionCell<P>(*loop, 1), {integer(n)}));
  StackNote::reset();
  EXPECT_EQ(main->asInt(), 0);
  // The argument n - 1 is evaluated for n down to 1 but not for 0, where the condition holds, so
  // there are exactly n steps.
  EXPECT_EQ(StackNote::steps, static_cast<uint64_t>(n));
  // Step 10 and the last of a million steps must see the same stack sizes.
  EXPECT_EQ(StackNote::atStep10, StackNote::last) << "the evaluation stack or the frame stack grew";
  // A million nested native calls would spread over far more than 1024 bytes. A loop that returns
  // to the same depth in each round stays within them.
  EXPECT_LT(StackNote::highest - StackNote::lowest, 1024u) << "the native stack grew";
  EvCell::releaseAndFree(loop);
}

TEST(If, ATailRecursiveCountdownRunsInConstantStacks) {
  CoreContext context;
  countDown<false>(context, 1'000'000);
}

TEST(Switch, ATailRecursiveCountdownRunsInConstantStacks) {
  CoreContext context;
  countDown<true>(context, 1'000'000);
}

}  // namespace
