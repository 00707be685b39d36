// ctest: release -- tail calls and deep stacks, which the optimised build must keep too
// Calling function cells: frames, tail calls, dynamic calls, the stack
// saver, and small programs built by hand (fib, a tail loop, a deep sum).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/FunctionCellFactories.h"
#include "fenucore/evaluator/FunctionCells.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/evaluator/tests/support/HandGraph.h"
#include "fenucore/evaluator/tests/support/PoolProbe.h"
#include "fenucore/evaluator/tests/support/SmallStackThread.h"
#include "fenucore/evaluator/tests/support/StackProbes.h"
#include "fenucore/evaluator/tests/support/RecordingCells.h"
#include "fenucore/memory/ExtendableStack.h"
#include "fenucore/memory/StackBlockPool.h"
#include "fenucore/memory/tests/ThreadWithStack.h"

namespace {

using FENU_Evaluator::EvCell;
using FENU_Evaluator::EvIntegerCell;
using FENU_Evaluator::EvaluationState;
using FENU_Evaluator::StackPolicy_StackSaverOff;
using FENU_Evaluator::StackPolicy_StackSaverOn;
using fenu_test::CountingCell;
using fenu_test::HandGraph;
using fenu_test::RecordingCell;
using ogm::ExtendableStack;

// Where things stood on the evaluation stack, as cell indices.
struct FrameView {
  // All positions count cells from the bottom of the stack. argumentBase is the cell just below
  // the first argument and framePointer is the last argument: with three arguments from cell 5 on,
  // they are 4 and 7.
  std::size_t top = 0, framePointer = 0, argumentBase = 0, frames = 0;
  // link is the distance from the caller's frame pointer to this frame's.
  uint32_t count = 0, link = 0;
  std::vector<uint64_t> arguments;

  // Needs at least one frame on the stack, since the link of the newest frame is read by its
  // index.
  static FrameView of(EvaluationState& s) {
    FrameView v;
    v.top = s.cellsInUse();
    v.framePointer = static_cast<std::size_t>(s.framePointer() - s.begin());
    v.argumentBase = static_cast<std::size_t>(s.argumentBase() - s.begin());
    v.frames = s.frameCount();
    v.count = s.currentArgumentCount();
    v.link = s.frameLink(s.frameCount() - 1);
    // Arguments are numbered from 1. Their payloads are copied out, so the view stays valid after
    // the frame is gone.
    for (uint32_t k = 1; k <= v.count; ++k) v.arguments.push_back(s.argument(k).payload());
    return v;
  }
};

// A function body that notes the frame it runs in and yields Int 1000.
class ProbeBody : public EvCell {
 public:
  // The three overrides yield the same value through the three result paths: pushed on the
  // evaluation stack, built in the caller's cell, or returned in a newly allocated cell that the
  // caller gives back.
  void evaluate() override {
    note();
    FENU_Evaluator::currentEvaluationState().pushMoved(EvIntegerCell(1000));
  }
  void evaluateTo(EvCell& out) override {
    note();
    new (&out) EvIntegerCell(1000);
  }
  EvCell* evaluateToNew() override {
    note();
    return new (FENU_Evaluator::allocateCells<1>()) EvIntegerCell(1000);
  }
  // Shared by all instances and overwritten by each run, so a test has to read it before the next
  // call.
  static inline FrameView seen;

 private:
  static void note() { seen = FrameView::of(FENU_Evaluator::currentEvaluationState()); }
};

// The numeric values appear in the failure traces: 0, 1 and 2 in this order.
enum class CallSlot { evaluate, evaluateTo, evaluateToNew };

// The call's result by the slot; evaluate's pushed value is checked at the
// caller's top and popped.
int64_t callBySlot(EvCell& call, CallSlot slot, EvaluationState& state, std::size_t top) {
  switch (slot) {
    case CallSlot::evaluate: {
      call.evaluate();
      // Whatever the call pushed in between, exactly one cell may remain above the caller's top.
      EXPECT_EQ(state.cellsInUse(), top + 1);
      const int64_t value = state.topValue().asInt();
      state.popAndRelease();
      return value;
    }
    case CallSlot::evaluateTo: {
      // Raw storage rather than an EvCell variable, because evaluateTo builds a cell of another
      // class in its place and the compiler must not destroy it as a plain EvCell.
      alignas(EvCell) unsigned char bytes[sizeof(EvCell)];
      EvCell* out = new (bytes) EvCell();
      call.evaluateTo(*out);
      // The object behind the old pointer has been replaced by one of another dynamic type.
      // Without launder the compiler could still assume the old one and call its virtual methods.
      out = std::launder(reinterpret_cast<EvCell*>(bytes));
      const int64_t value = out->asInt();
      // Releases the value only: the storage is a local array and must not go back to a cell pool.
      out->release();
      return value;
    }
    default: {
      EvCell* value = call.evaluateToNew();
      const int64_t result = value->asInt();
      EvCell::releaseAndFree(value);
      return result;
    }
  }
}

class FunctionCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both cells record in static data, which would otherwise still hold the entries of the test
    // before.
    CountingCell::reset();
    RecordingCell::reset();
  }
  // The caller's own frame of two arguments, 7 and 8.
  void pushCallerFrame() {
    // The arguments go on the stack first, and pushFrame then claims the top two cells as its
    // frame. A test that calls this ends with a matching popFrame.
    state().pushMoved(EvIntegerCell(7));
    state().pushMoved(EvIntegerCell(8));
    state().pushFrame(2);
  }
  EvaluationState& state() { return active.state(); }
  fenu_test::ActiveContext active;
};

// Calls a function of each arity through each result path and compares the frame seen inside the
// call with the stack before and after it. The caller's frame must be on the stack.
template <class P>
void checkFrames(EvaluationState& state) {
  ProbeBody body;
  for (uint32_t n : {0u, 1u, 3u, 16u}) {
    for (CallSlot slot : {CallSlot::evaluate, CallSlot::evaluateTo, CallSlot::evaluateToNew}) {
      CountingCell::reset();
      EvCell* call = FENU_Evaluator::newFunctionCell<P>(body, n);
      // The new call cell leaves room for its arguments, which are built in place. The ids 10, 11
      // and so on identify them in the frame and in the release record.
      for (uint32_t i = 0; i < n; ++i) new (call->payloadPointer<EvCell>() + i) CountingCell(10 + i);
      const FrameView before = FrameView::of(state);
      const std::size_t t0 = before.top;
      EXPECT_EQ(callBySlot(*call, slot, state, t0), 1000);
      const FrameView& in = ProbeBody::seen;
      SCOPED_TRACE("N = " + std::to_string(n) + ", slot " + std::to_string(static_cast<int>(slot)));
      EXPECT_EQ(in.count, n);
      EXPECT_EQ(in.argumentBase, t0 - 1);
      EXPECT_EQ(in.framePointer, t0 + n - 1);
      // The caller's last argument is the top cell at t0 - 1, so here the link equals n: a call
      // with 3 arguments has its frame pointer at t0 + 2, three cells further up.
      EXPECT_EQ(in.link, t0 + n - 1 - before.framePointer);
      EXPECT_EQ(in.frames, before.frames + 1);
      for (uint32_t k = 1; k <= n; ++k) EXPECT_EQ(in.arguments[k - 1], 10 + k - 1);
      const FrameView after = FrameView::of(state);
      EXPECT_EQ(after.top, t0);
      EXPECT_EQ(after.framePointer, before.framePointer);
      EXPECT_EQ(after.argumentBase, before.argumentBase);
      EXPECT_EQ(after.frames, before.frames);
      EXPECT_EQ(after.arguments, before.arguments);  // the caller's 7 and 8
      // Checked before the call cell itself is freed, since that releases its own argument cells
      // as well. The reset at the start of the loop body drops those entries.
      EXPECT_EQ(CountingCell::releases.size(), n);   // the frame's copies
      EvCell::releaseAndFree(call);
    }
  }
}

TEST_F(FunctionCalls, AFramePerCallOfEveryAritySlotAndPolicy) {
  pushCallerFrame();
  checkFrames<StackPolicy_StackSaverOff>(state());
  checkFrames<StackPolicy_StackSaverOn>(state());
  state().popFrame();
}

// The body of the running frame: pushes the recording value 30 (when
// asked) and then runs the tail call, as its last step.
class PushThenTailCall : public EvCell {
 public:
  // Packs the pointer and the flag into one payload. The lowest bit is free because a cell has
  // virtual methods and is aligned at least like a pointer.
  PushThenTailCall(EvCell* tailCall, bool pushFirst) : EvCell(reinterpret_cast<uintptr_t>(tailCall) | pushFirst) {}
  void evaluate() override {
    // This value lies above the frame's arguments when the tail call starts, so the tail call has
    // to clear it away together with them.
    if (payload() & 1) FENU_Evaluator::currentEvaluationState().pushMoved(CountingCell(30));
    // The flag bit has to be masked off before the payload is used as a pointer again.
    reinterpret_cast<EvCell*>(static_cast<uintptr_t>(payload() & ~uint64_t{1}))->evaluate();
  }
};

// The running frame has `from` counting arguments (1, 2, ...); the tail
// call passes `to` (20, 21, ...). Returns what the probe saw, with the
// owner's T0 as its top; linkBefore is the running frame's link before the
// tail call, released what the call released.
FrameView runTailCall(EvaluationState& state, uint32_t from, uint32_t to, bool pushFirst, uint32_t& linkBefore,
                      std::vector<uint64_t>& released) {
  ProbeBody probe;
  EvCell* tail = FENU_Evaluator::newTailCallFunctionCell<StackPolicy_StackSaverOff>(probe, to);
  for (uint32_t i = 0; i < to; ++i) new (tail->payloadPointer<EvCell>() + i) CountingCell(20 + i);
  PushThenTailCall body(tail, pushFirst);
  // The owner's body is what performs the tail call, so the frame being replaced is the one with
  // the owner's arguments.
  EvCell* owner = FENU_Evaluator::newFunctionCell<StackPolicy_StackSaverOff>(body, from);
  for (uint32_t i = 0; i < from; ++i) new (owner->payloadPointer<EvCell>() + i) CountingCell(1 + i);
  const std::size_t t0 = state.cellsInUse();
  const std::size_t callerFramePointer = static_cast<std::size_t>(state.framePointer() - state.begin());
  // Computed from the position the owner's frame will have, because the probe only sees the frame
  // after it was replaced. With 3 arguments above the caller's frame this is 3.
  linkBefore = static_cast<uint32_t>(t0 + from - 1 - callerFramePointer);
  owner->evaluate();
  EXPECT_EQ(state.cellsInUse(), t0 + 1);
  EXPECT_EQ(state.topValue().asInt(), 1000);
  state.popAndRelease();
  // Copied before the two cells are freed, because their own argument cells add further releases.
  released = CountingCell::releases;
  EvCell::releaseAndFree(owner);
  EvCell::releaseAndFree(tail);
  FrameView seen = ProbeBody::seen;
  seen.top = t0;  // the owner's T0, for the checks
  return seen;
}

std::vector<uint64_t> ids(std::initializer_list<uint64_t> list) { return list; }

TEST_F(FunctionCalls, ATailCallReplacesTheRunningFrameInPlace) {
  pushCallerFrame();
  uint32_t link = 0;
  struct Case {
    uint32_t from, to;
    bool pushFirst;
    std::vector<uint64_t> releasedByTheTailCall;
  } cases[] = {{3, 1, false, ids({1, 2, 3})},
               {0, 2, false, ids({})},
               {2, 2, false, ids({1, 2})},
               {2, 1, true, ids({1, 2, 30})}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    CountingCell::reset();
    std::vector<uint64_t> released;
    const FrameView seen = runTailCall(state(), c.from, c.to, c.pushFirst, link, released);
    EXPECT_EQ(seen.count, c.to);
    EXPECT_EQ(seen.argumentBase, seen.top - 1);  // unchanged
    EXPECT_EQ(seen.framePointer, seen.top - 1 + c.to);
    // Both sides are signed because the frame can shrink: going from 3 arguments to 1 changes the
    // link by -2, which would wrap in uint32_t.
    EXPECT_EQ(static_cast<int64_t>(seen.link) - link, static_cast<int64_t>(c.to) - c.from);
    for (uint32_t k = 1; k <= c.to; ++k) EXPECT_EQ(seen.arguments[k - 1], 20 + k - 1);
    // The old arguments (and what lay above them) go first, in increasing
    // order; the owner's pop releases the new ones.
    std::vector<uint64_t> expected = c.releasedByTheTailCall;
    // A pop releases from the top down. For 2 arguments replaced by 1 with a value pushed first,
    // the whole record is 1, 2, 30, 20.
    for (uint32_t k = c.to; k >= 1; --k) expected.push_back(20 + k - 1);
    EXPECT_EQ(released, expected);
  }
  state().popFrame();
}

// A function value whose application throws.
class ThrowingFunction : public EvCell {
 public:
  // Every result path fails in the same way, so the clean-up of a call can be tested for each of
  // them.
  void evaluate() override { throw FENU_Evaluator::EvException(17, 1); }
  void evaluateTo(EvCell&) override { throw FENU_Evaluator::EvException(17, 1); }
  EvCell* evaluateToNew() override { throw FENU_Evaluator::EvException(17, 1); }
};

TEST_F(FunctionCalls, ADynamicCallEvaluatesItsArgumentsBeforeItsFunctionValue) {
  pushCallerFrame();
  HandGraph graph;
  EvCell* twice = graph.definition();
  // The function adds its two arguments, so 5 and 6 give the 11 checked below.
  HandGraph::define(twice, HandGraph::add(HandGraph::argument(1), HandGraph::argument(2)));
  for (CallSlot slot : {CallSlot::evaluate, CallSlot::evaluateTo, CallSlot::evaluateToNew}) {
    RecordingCell::reset();
    // The recording ids show the order of evaluation: the function value has 9 but is written
    // first, and must still come after the arguments 1 and 2.
    EvCell* call = graph.root(HandGraph::dynamicCall<StackPolicy_StackSaverOff>(
        HandGraph::recording(9, FENU_Evaluator::newFunctionReferenceCell(twice)),
        {HandGraph::recording(1, HandGraph::integer(5)), HandGraph::recording(2, HandGraph::integer(6))}));
    // Taken once the graph is complete: the cell the pool would hand out next is the one the call
    // will use for its function value F.
    void* next = fenu_test::nextOfPool(1);
    const std::size_t t0 = state().cellsInUse();
    EXPECT_EQ(callBySlot(*call, slot, state(), t0), 11);
    EXPECT_EQ(RecordingCell::order(), ids({1, 2, 9}));
    // F went back (the result of evaluateToNew, given back after it, is
    // handed out first).
    void* first = fenu_test::takeFromPool(1);
    void* second = fenu_test::takeFromPool(1);
    // The pool hands out the cell given back last. With evaluateToNew that is the result, freed
    // after F, so F is found second.
    EXPECT_EQ(slot == CallSlot::evaluateToNew ? second : first, next);
    // Given back in reverse order, so the pool hands the cells out in the same order as before the
    // check.
    fenu_test::giveToPool(1, second);
    fenu_test::giveToPool(1, first);
    EXPECT_EQ(state().cellsInUse(), t0);
  }
  state().popFrame();
}

TEST_F(FunctionCalls, AFailingDynamicCallGivesItsFunctionValueBack) {
  pushCallerFrame();
  ThrowingFunction throwing;
  for (CallSlot slot : {CallSlot::evaluate, CallSlot::evaluateTo, CallSlot::evaluateToNew}) {
    CountingCell::reset();
    EvCell* reference = FENU_Evaluator::newFunctionReferenceCell(&throwing);
    EvCell* call = FENU_Evaluator::newDynamicFunctionCell<StackPolicy_StackSaverOn>(*reference, 2);
    // Frees only the storage of the reference, without releasing its value, which the call cell
    // now holds.
    FENU_Evaluator::freeCells<1>(reference);
    new (call->payloadPointer<EvCell>()) CountingCell(1);
    new (call->payloadPointer<EvCell>() + 1) CountingCell(2);
    const FrameView before = FrameView::of(state());
    void* next = fenu_test::nextOfPool(1);
    {
      // The mark restores the stack at the end of this block. Inside it the failed call's frame is
      // still there, which separates what the call cleans up itself from what is left to the mark.
      FENU_Evaluator::EvaluationStackMark mark(state());
      EXPECT_THROW(callBySlot(*call, slot, state(), before.top), FENU_Evaluator::EvException);
      EXPECT_EQ(fenu_test::nextOfPool(1), next);  // F is back before the mark acts
      EXPECT_EQ(state().frameCount(), before.frames + 1);
    }
    const FrameView after = FrameView::of(state());
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.frames, before.frames);
    EXPECT_EQ(after.framePointer, before.framePointer);
    // The mark releases the arguments from the top down, whereas a tail call releases the old ones
    // in increasing order. The call's own cells are freed only after this check.
    EXPECT_EQ(CountingCell::releases, ids({2, 1}));  // the mark, top first
    EvCell::releaseAndFree(call);
  }
  state().popFrame();
}

using fenu_test::plainFib;

// Builds fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2) from cells and evaluates it. With dynamic
// set, the recursive calls go through a function value, while the first call stays direct.
template <class P>
int64_t fibThroughCells(int64_t n, bool dynamic) {
  HandGraph graph;
  // The definition exists before it has a body, so the body can refer to it. define then closes
  // the recursion.
  EvCell* fib = graph.definition();
  auto recursive = [&](int64_t minus) {
    EvCell* argument = HandGraph::sub(HandGraph::argument(1), HandGraph::integer(minus));
    if (dynamic)
      return HandGraph::dynamicCall<P>(FENU_Evaluator::newFunctionReferenceCell(fib), {argument});
    return HandGraph::call<P>(fib, {argument});
  };
  HandGraph::define(fib, HandGraph::conditional(HandGraph::lessThan(HandGraph::argument(1), HandGraph::integer(2)),
                                                HandGraph::argument(1), HandGraph::add(recursive(1), recursive(2))));
  EvCell* main = graph.root(HandGraph::call<P>(fib, {HandGraph::integer(n)}));
  return main->asInt();
}

TEST_F(FunctionCalls, FibThroughTheFactoriesIsPlainFib) {
  const int64_t expected = plainFib(20);
  EXPECT_EQ(fibThroughCells<StackPolicy_StackSaverOff>(20, false), expected);
  EXPECT_EQ(fibThroughCells<StackPolicy_StackSaverOn>(20, false), expected);
  EXPECT_EQ(fibThroughCells<StackPolicy_StackSaverOff>(20, true), expected);
  // One cell is in use even at rest, so 1 and not 0 means that nothing was left behind.
  EXPECT_EQ(state().cellsInUse(), 1u);
}

using fenu_test::Snapshot;
using fenu_test::StackNote;

// The loop is loop(i, sum) = i < 1 ? sum : loop(i - 1, sum + i). For n = 3 it passes (3, 0), (2,
// 3), (1, 5) and (0, 6), and 6 is 3 * 4 / 2.
template <class P>
void runTailLoop(EvaluationState& state, int64_t n) {
  HandGraph graph;
  EvCell* loop = graph.definition();
  // Wraps the read of the running sum, so the stacks are measured while the next arguments are
  // being computed, when the old frame is still in place.
  EvCell* noted = new (FENU_Evaluator::allocateCells<1>()) StackNote();
  EvCell::moveTo(HandGraph::argument(2), noted->payloadPointer<EvCell>()[0]);
  HandGraph::define(loop, HandGraph::conditional(
                              HandGraph::frameNoted(HandGraph::lessThan(HandGraph::argument(1), HandGraph::integer(1))),
                              HandGraph::argument(2),
                              HandGraph::tailCall<P>(loop, {HandGraph::sub(HandGraph::argument(1), HandGraph::integer(1)),
                                                            HandGraph::add(noted, HandGraph::argument(1))})));
  EvCell* main = graph.root(HandGraph::call<P>(loop, {HandGraph::integer(n), HandGraph::integer(0)}));
  // The step count and the native frame spread outlive a run, so both are reset right before the
  // measured one.
  StackNote::steps = 0;
  fenu_test::threadFrameSpread().reset();
  main->evaluate();
  EXPECT_EQ(state.topValue().asInt(), n * (n + 1) / 2);
  state.popAndRelease();
  // The note runs once for each tail call and not in the final pass, where the condition holds and
  // the sum is read without it.
  EXPECT_EQ(StackNote::steps, static_cast<uint64_t>(n));
  // Step 10 is the reference, by which time the loop has settled. From there on the snapshot must
  // not change at all.
  EXPECT_EQ(StackNote::atStep10, StackNote::last) << "the evaluation stack or the frame stack grew";
  // A leak of one byte a step would add at least 100,000 bytes over the shorter of the two loops,
  // far beyond this bound.
  EXPECT_LT(fenu_test::threadFrameSpread().spread(), 512u) << "the native stack grew";
}

// The stacks are measured at every step: a growth of even a byte a step
// shows long before the end.
TEST_F(FunctionCalls, AMillionStepTailLoopRunsInConstantStacks) {
  runTailLoop<StackPolicy_StackSaverOff>(state(), 1'000'000);
  runTailLoop<StackPolicy_StackSaverOn>(state(), 100'000);
}

TEST(FunctionCallsDeep, ASumOfDepth200000ContinuesOnStackBlocksUnderTheStackSaver) {
  // Set as the last step on the other thread, so a body that ended early cannot pass unnoticed.
  bool ran = false;
  ASSERT_TRUE(fenu_test::onSmallStackThread([&] {
    fenu_test::ActiveContext active;
    // Gives this thread an extendable stack. Without it the stack saver has no blocks to continue
    // on.
    ExtendableStack& stack = ExtendableStack::initThread();
    const uint64_t entered = stack.counters().entered;
    constexpr int64_t n = 200'000;
    HandGraph graph;
    EvCell* sum = graph.sum<StackPolicy_StackSaverOn>();
    EvCell* main = graph.root(HandGraph::call<StackPolicy_StackSaverOn>(sum, {HandGraph::integer(n)}));
    EXPECT_EQ(main->asInt(), n * (n + 1) / 2);
    // The first check shows that the native stack was really left, the second that each block was
    // given back while the recursion returned.
    EXPECT_GT(stack.counters().entered, entered);
    EXPECT_EQ(stack.counters().inUse, 0u);
    EXPECT_EQ(active.state().cellsInUse(), 1u);
    ran = true;
  }));
  EXPECT_TRUE(ran);
}

TEST(FunctionCallsStackSaver, WithoutAnExtendableStackOnBehavesAsOff) {
  // Runs on a new thread because an extendable stack belongs to a thread, and this one must not
  // have any.
  std::thread([] {
    ASSERT_EQ(ExtendableStack::active(), nullptr);
    fenu_test::ActiveContext active;
    // The thread has no stack object with counters of its own, so the pool shared by the process
    // is asked whether a block was entered.
    const uint64_t entered = ogm::StackBlockPool::instance().counters().entered;
    EXPECT_EQ(fibThroughCells<StackPolicy_StackSaverOn>(15, false), plainFib(15));
    EXPECT_EQ(ogm::StackBlockPool::instance().counters().entered, entered);
  }).join();
}

using fenu_test::belowTheLowMark;

// The checks of the forced stack saver; run in a process of their own
// (the native limit can be set only before any block was used). Returns
// the number of failed checks, each told on stderr.
int forcedStackSaverChecks() {
  // The count becomes the exit code of the process, which is why the checks do not use the EXPECT
  // macros here.
  int failures = 0;
  auto check = [&](bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "failed: %s\n", what);
      ++failures;
    }
  };
  // Has to come before anything that could use a block. The separate return value 100 tells a
  // refused configuration apart from a few failed checks.
  if (!ExtendableStack::configure(64 << 10, 64 << 10, 0, 0, 0, 0)) return 100;
  ogm::testing::runOnThread(1 << 20, [&] {
    fenu_test::ActiveContext active;
    ExtendableStack& stack = ExtendableStack::initThread();
    HandGraph graph;
    EvCell* add = graph.definition();
    HandGraph::define(add, HandGraph::add(HandGraph::argument(1), HandGraph::argument(2)));
    EvCell* failing = graph.definition();
    HandGraph::define(failing, new (FENU_Evaluator::allocateCells<1>()) ThrowingFunction());
    EvCell* call = graph.root(HandGraph::call<StackPolicy_StackSaverOn>(
        add, {HandGraph::recording(1, HandGraph::integer(5)), HandGraph::recording(2, HandGraph::integer(6))}));
    EvCell* tail = graph.root(HandGraph::tailCall<StackPolicy_StackSaverOn>(
        add, {HandGraph::recording(3, HandGraph::integer(7)), HandGraph::recording(4, HandGraph::integer(8))}));
    EvCell* throwing = graph.root(HandGraph::call<StackPolicy_StackSaverOn>(failing, {HandGraph::integer(1)}));
    // Runs as a whole near the end of the native stack, so each saved call inside it has to move
    // to a block.
    auto run = [&] {
      EvaluationState& state = active.state();
      for (CallSlot slot : {CallSlot::evaluate, CallSlot::evaluateTo, CallSlot::evaluateToNew}) {
        RecordingCell::reset();
        const uint64_t entered = stack.counters().entered;
        check(callBySlot(*call, slot, state, state.cellsInUse()) == 11, "the result on a block");
        // If the arguments were evaluated on the native stack and again on the block, these counts
        // would be 2.
        check(RecordingCell::evaluationsOf(1) == 1 && RecordingCell::evaluationsOf(2) == 1, "arguments once");
        // Exactly one: the arguments and the body are evaluated on the block the call has entered
        // and take no further one.
        check(stack.counters().entered == entered + 1, "one block entered");
        // A tail call in a frame of its own.
        state.pushFrame(0);
        tail->evaluate();
        check(state.topValue().asInt() == 15, "the tail call's result");
        // Removes the frame but keeps the result on top, which the next line then drops.
        state.popFrameMovingResult();
        state.popAndRelease();
        check(RecordingCell::evaluationsOf(3) == 1 && RecordingCell::evaluationsOf(4) == 1, "tail arguments once");
      }
      // The failing call leaves its frame on the evaluation stack, and the mark removes it when
      // run returns.
      FENU_Evaluator::EvaluationStackMark mark(state);
      try {
        throwing->asInt();
        check(false, "the error passes");
      } catch (const FENU_Evaluator::EvException& e) {
        // The exception is thrown on a block and caught on the native stack. Catching it by its
        // class shows that the type survived the way; the number 17 given to the constructor reads
        // as code 2017.
        check(e.code == 2017, "the error keeps its type and code");
      }
    };
    belowTheLowMark(run);
    check(stack.counters().inUse == 0, "no block in use afterwards");
    check(stack.currentBlock() == nullptr, "back on the native stack");
  });
  return failures;
}

TEST(FunctionCallsStackSaver, BelowTheLowMarkACallMovesToANewBlockAsAWhole) {
  // This style starts the test program again for the statement, so the checks run in a process in
  // which no other test has used a block.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(forcedStackSaverChecks()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
