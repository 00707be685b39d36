// iterate, iterateBy, repeatUntil, return and aside with function values of
// hand-built definitions: the values visited, the order of effects, and no
// cell kept when the function raises.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "fenucore/evaluator/tests/support/PoolProbe.h"
#include "fenucore/libraries/tests/CoreGraph.h"

namespace {

using namespace fenu_test;

// Sub-cell 0's Int value, noted in order; raises at the call given.
class Noted final : public FENU_Evaluator::EvClosureCell<1, 0> {
 public:
  // All four overrides go through note(), so a value is recorded whichever way the surrounding
  // operator asks for it, and one request gives one entry.
  EvCell* evaluateToNew() override { return integer(note()); }
  // Constructs the result in place in out. If note() raises, no cell has been constructed there.
  void evaluateTo(EvCell& out) override { new (&out) FENU_Evaluator::EvIntegerCell(note()); }
  int64_t asInt() override { return note(); }
  bool asBool() override { return note() != 0; }

  // Shared by all Noted cells, so the order is kept across different functions and graphs. It must
  // be cleared before each run that is to be checked.
  static inline std::vector<int64_t> seen;
  static inline std::size_t raiseAt = 0;  // 0: never

 private:
  // The value is recorded before the check, so the call that raises is counted too. With raiseAt
  // at 3, two calls return, the third makes the size 3 and throws. The comparison is for equality,
  // so a fourth call would pass again.
  int64_t note() {
    const int64_t v = subCell(0).asInt();
    seen.push_back(v);
    if (seen.size() == raiseAt) throw std::runtime_error("raised at this step");
    return v;
  }
};

// Wraps a cell so that reading it leaves a trace. The wrapper comes from the one-cell blocks that
// the raise tests count with poolInUse<1>().
EvCell* noted(EvCell* value) { return CoreContext::fill(new (FENU_Evaluator::allocateCells<1>()) Noted(), {value}); }


// fn(acc, i) = acc + i, with i noted.
EvCell* addingFunction(const CoreContext& context, Functions& functions) {
  // Just the second argument is wrapped, so the record lists the values visited and not the
  // accumulator.
  return functions.value(context.call("__operator_bin_+", kIntOp, {argument(1), noted(argument(2))}));
}

// For each range both the result and the list of visited values are checked; a sum alone could
// hide a wrong order.
TEST(Iteration, IterateAndIterateByVisitTheirRanges) {
  CoreContext context;
  Functions functions;
  struct Case {
    int64_t from, to, step;  // step 0 for iterate
    bool by;
    std::vector<int64_t> visited;
  };
  // The end is visited if a step lands on it: 2 to 7 by 2 stops at 6 because 8 is past 7. Step 0
  // counts by one, and a step leading away from the end visits just the start, as 1 to 10 by -3
  // does. In the last two rows the value after the end does not fit in an Int, so the loop has to
  // stop without relying on it.
  const Case cases[] = {
      {1, 5, 0, false, {1, 2, 3, 4, 5}},
      {3, 3, 0, false, {3}},
      {5, 1, 0, false, {5, 4, 3, 2, 1}},
      {2, 7, 2, true, {2, 4, 6}},
      {10, 1, -3, true, {10, 7, 4, 1}},
      {1, 10, 0, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {1, 10, -3, true, {1}},
      {10, 1, 3, true, {10}},
      {3, 3, -5, true, {3}},
      {INT64_MAX - 2, INT64_MAX, 2, true, {INT64_MAX - 2, INT64_MAX}},
      {INT64_MIN + 1, INT64_MIN, 0, false, {INT64_MIN + 1, INT64_MIN}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to) + " by " + std::to_string(c.step));
    Noted::seen.clear();
    Root cell(c.by ? context.call("iterateBy", "( Int * Int * Int * Int * ( Int * Int -> Int ) -> Int )",
                                  {integer(100), integer(c.from), integer(c.to), integer(c.step),
                                   addingFunction(context, functions)})
                   : context.call("iterate", "( Int * Int * Int * ( Int * Int -> Int ) -> Int )",
                                  {integer(100), integer(c.from), integer(c.to), addingFunction(context, functions)}));
    int64_t sum = 100;
    // Adds as unsigned because the row near INT64_MAX goes past the largest Int, and signed
    // overflow is undefined in C++. The result wraps, as the Int operator's must. For 1 to 5 it
    // gives 100 + 15 = 115.
    for (int64_t v : c.visited) sum = static_cast<int64_t>(static_cast<uint64_t>(sum) + static_cast<uint64_t>(v));
    const std::size_t before = context.state().cellsInUse();
    cell->evaluate();
    // The result is one cell on the evaluation stack; accumulators and arguments of the steps must
    // be gone. The assertion guards the read of the top value.
    ASSERT_EQ(context.state().cellsInUse(), before + 1);
    EXPECT_EQ(context.state().topValue().asInt(), sum);
    // Takes the result off again so that the next case starts from the same stack height.
    context.state().popAndRelease();
    EXPECT_EQ(Noted::seen, c.visited);
  }
  // The accumulator passes first: fn(fn(zero, 1), 2) with fn(a, i) = a * 10 + i.
  Root digits(
      context.call("iterate", "( Int * Int * Int * ( Int * Int -> Int ) -> Int )",
                   {integer(7), integer(1), integer(3),
                    functions.value(context.call(
                        "__operator_bin_+", kIntOp,
                        {context.call("__operator_bin_*", kIntOp, {argument(1), integer(10)}), argument(2)}))}));
  // The steps are 7, then 71, 712 and 7123. Swapped arguments would give a different number, which
  // a plain sum could not show.
  EXPECT_EQ(digits->asInt(), 7123);
}

// Checks a run with several applications and one whose start value already fulfils the condition.
TEST(Iteration, RepeatUntilTestsBeforeEachApplication) {
  CoreContext context;
  Functions functions;
  const char* type = "( Int * ( Int -> Int ) * ( Int -> Bool ) -> Int )";
  // Notes its argument, so the record has one entry for each application; the condition is not
  // noted. Both lambdas build a fresh function value for each graph.
  auto doubling = [&] {
    return functions.value(context.call("__operator_bin_*", kIntOp, {noted(argument(1)), integer(2)}));
  };
  auto above100 = [&] {
    return functions.value(context.call("__operator_bin_>", "( Int * Int -> Bool )", {argument(1), integer(100)}));
  };
  Noted::seen.clear();
  // 64 is not above 100, so it is doubled once more; 128 is, and ends the loop. That makes seven
  // applications, on 1 up to 64, and 128 itself does not appear in the record.
  EXPECT_EQ(Root(context.call("repeatUntil", type, {integer(1), doubling(), above100()}))->asInt(), 128);
  EXPECT_EQ(Noted::seen, (std::vector<int64_t>{1, 2, 4, 8, 16, 32, 64}));
  Noted::seen.clear();
  // 500 passes the test at once and comes back unchanged, without a single application.
  EXPECT_EQ(Root(context.call("repeatUntil", type, {integer(500), doubling(), above100()}))->asInt(), 500);
  EXPECT_TRUE(Noted::seen.empty());
}

TEST(Iteration, ReturnAndAsideKeepTheOrderOfEffects) {
  CoreContext context;
  Functions functions;
  Noted::seen.clear();
  Root returned(context.call("return", "( Int * Int -> Int )", {noted(integer(1)), noted(integer(2))}));
  // The first argument is evaluated for its effect and its value dropped; the second is the
  // result.
  EXPECT_EQ(returned->asInt(), 2);
  EXPECT_EQ(Noted::seen, (std::vector<int64_t>{1, 2}));

  Noted::seen.clear();
  Root aside(context.call("aside", "( Int * ( Int -> Int ) -> Int )",
                          {noted(integer(5)), functions.value(context.call("__operator_bin_+", kIntOp,
                                                                           {noted(argument(1)), integer(1)}))}));
  // Taken before the run so that the value of fn, 6, which aside throws away, would be noticed if
  // it stayed on the stack.
  const std::size_t before = context.state().cellsInUse();
  aside->evaluate();
  EXPECT_EQ(context.state().topValue().asInt(), 5);
  context.state().popAndRelease();
  EXPECT_EQ(context.state().cellsInUse(), before);
  // One 5 comes from evaluating x and one from fn reading its argument. Evaluating x anew for fn
  // would add a third.
  EXPECT_EQ(Noted::seen, (std::vector<int64_t>{5, 5})) << "x, then fn(x) once";
}

// A function that is one Int operator over its arguments and literals is
// computed on the Ints themselves: each operand from the right argument or
// literal, and a raise leaves the stack, frames and pools as they were.
TEST(Iteration, AnOperatorOverTheArgumentsComputesAsItsCell) {
  CoreContext context;
  Functions functions;
  const char* type = "( Int * Int * Int * ( Int * Int -> Int ) -> Int )";
  struct Case {
    const char* name;
    const char* op;
    int first, second;  // the argument of each operand, 0 for the literal 3
    int64_t (*expected)(int64_t s, int64_t i);
  };
  // The swapped and repeated operands show whether each one is taken from the right place. For i -
  // s the accumulator goes 100, -99, 101, -98, 102. The last two rows ignore s, so just the final
  // step counts: 3 % 4 is 3 and 4 << 4 is 64.
  const Case cases[] = {
      {"s + i", "__operator_bin_+", 1, 2, [](int64_t s, int64_t i) { return s + i; }},
      {"i - s", "__operator_bin_-", 2, 1, [](int64_t s, int64_t i) { return i - s; }},
      {"s * 3", "__operator_bin_*", 1, 0, [](int64_t s, int64_t) { return s * 3; }},
      {"3 % i", "__operator_bin_%", 0, 2, [](int64_t, int64_t i) { return 3 % i; }},
      {"i << i", "__operator_bin_<<", 2, 2, [](int64_t, int64_t i) { return i << i; }},
  };
  // Turns the case's operand numbers into cells: 1 is the accumulator, 2 the loop value and 0 the
  // literal.
  auto operand = [](int k) { return k == 0 ? integer(3) : argument(static_cast<int16_t>(k)); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t s = 100;
    // Repeats the loop in plain C++ over the same range 1 to 4, so the expected value does not
    // depend on the library.
    for (int64_t i = 1; i <= 4; ++i) s = c.expected(s, i);
    Root cell(context.call("iterate", type,
                           {integer(100), integer(1), integer(4),
                            functions.value(context.call(c.op, kIntOp, {operand(c.first), operand(c.second)}))}));
    EXPECT_EQ(cell->asInt(), s);
  }
  // i / s from s = 0: division by zero at the first step.
  Root raising(context.call(
      "iterate", type,
      {integer(0), integer(1), integer(4),
       functions.value(context.call("__operator_bin_/", kIntOp, {argument(2), argument(1)}))}));
  const uint64_t cells = poolInUse<1>();
  const std::size_t used = context.state().cellsInUse(), frames = context.state().frameCount();
  EXPECT_ANY_THROW(raising->evaluate());
  // The second way to evaluate returns a new cell instead of using the stack. Should it not raise,
  // releaseAndFree still disposes of that cell.
  EXPECT_ANY_THROW(EvCell::releaseAndFree(raising->evaluateToNew()));
  EXPECT_EQ(poolInUse<1>(), cells);
  EXPECT_EQ(context.state().cellsInUse(), used);
  EXPECT_EQ(context.state().frameCount(), frames);
}

// Blocks in use in the calling thread's pool of N cells.
TEST(Iteration, AFunctionThatRaisesLeavesNoCellBehind) {
  // Raises in the middle of iterate, repeatUntil and aside and checks that the stack, the frames
  // and the cell pool return to their state before the call.
  CoreContext context;
  Functions functions;
  Root iterate(context.call("iterate", "( Int * Int * Int * ( Int * Int -> Int ) -> Int )",
                            {integer(0), integer(1), integer(10), addingFunction(context, functions)}));
  Root repeat(context.call(
      "repeatUntil", "( Int * ( Int -> Int ) * ( Int -> Bool ) -> Int )",
      {integer(1), functions.value(context.call("__operator_bin_*", kIntOp, {noted(argument(1)), integer(2)})),
       functions.value(context.call("__operator_bin_>", "( Int * Int -> Bool )", {argument(1), integer(100)}))}));
  Root aside(
      context.call("aside", "( Int * ( Int -> Int ) -> Int )", {integer(5), functions.value(noted(argument(1)))}));
  // Counted after the three graphs are built, so their own cells belong to the baseline.
  const uint64_t cells = poolInUse<1>();
  const std::size_t used = context.state().cellsInUse(), frames = context.state().frameCount();
  for (EvCell* cell : {iterate.get(), repeat.get(), aside.get()}) {
    // The loops fail at their third step, with two already done: iterate at i = 3, repeatUntil at
    // the value 4. aside applies its function once, so there just the first call can raise.
    Noted::raiseAt = cell == aside.get() ? 1 : 3;
    Noted::seen.clear();
    EXPECT_THROW(cell->evaluate(), std::runtime_error);
    // The raise depends on the length of the record. Without clearing it the next call would make
    // the size 4, pass by 3 and not raise.
    Noted::seen.clear();
    EXPECT_THROW(EvCell::releaseAndFree(cell->evaluateToNew()), std::runtime_error);
    EXPECT_EQ(poolInUse<1>(), cells);
    EXPECT_EQ(context.state().cellsInUse(), used);
    EXPECT_EQ(context.state().frameCount(), frames);
  }
  // raiseAt is shared by all Noted cells and would make later tests in the same process raise.
  Noted::raiseAt = 0;
}

}  // namespace
