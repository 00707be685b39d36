// ctest: release -- tail calls and deep stacks, which the optimised build must keep too
// Typed results of calls: the five typed operations of the plain, tail-call
// and dynamic call cells, the refusal of partial applications, the forced
// stack saver, and tail loops asked for an Int or a String.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/FunctionCellFactories.h"
#include "fenucore/evaluator/FunctionCells.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/evaluator/tests/support/HandGraph.h"
#include "fenucore/evaluator/tests/support/RecordingCells.h"
#include "fenucore/evaluator/tests/support/StackProbes.h"
#include "fenucore/memory/ExtendableStack.h"
#include "fenucore/memory/tests/ThreadWithStack.h"
#include "fenucore/util/Exception.h"

namespace {

using FENU_Evaluator::EvCell;
using FENU_Evaluator::EvaluationState;
using FENU_Evaluator::StackPolicy_StackSaverOff;
using FENU_Evaluator::StackPolicy_StackSaverOn;
using fenu_test::HandGraph;
using fenu_test::RecordingCell;
using ogm::ExtendableStack;

enum class Typed { asInt, asFloat, asBool, asDateTime, asString };
constexpr Typed kTyped[] = {Typed::asInt, Typed::asFloat, Typed::asBool, Typed::asDateTime, Typed::asString};

const char* name(Typed t) {
  static const char* const names[] = {"asInt", "asFloat", "asBool", "asDateTime", "asString"};
  return names[static_cast<int>(t)];
}

// The typed operation's result as text, so that all five compare alike.
std::string typedResult(EvCell& cell, Typed t) {
  switch (t) {
    case Typed::asInt:
      return std::to_string(cell.asInt());
    case Typed::asFloat:
      return std::to_string(cell.asFloat());
    case Typed::asBool:
      return cell.asBool() ? "true" : "false";
    case Typed::asDateTime:
      return std::to_string(cell.asDateTime().toPacked());
    default: {
      kvu::kvuStdString text("the caller's old text");
      cell.asString(text);
      return text.c_str();
    }
  }
}

// A value of the kind that t delivers, in a new pool cell.
EvCell* valueFor(Typed t) {
  void* cell = FENU_Evaluator::allocateCells<1>();
  switch (t) {
    case Typed::asInt:
      return new (cell) FENU_Evaluator::EvIntegerCell(1000);
    case Typed::asFloat:
      return new (cell) FENU_Evaluator::EvFloatCell(2.5);
    case Typed::asBool:
      return new (cell) FENU_Evaluator::EvBoolCell(true);
    case Typed::asDateTime:
      return new (cell) FENU_Evaluator::EvDateTimeCell(kvu::DateTime(0x00123456u, 0x80001234u));
    default:
      return new (cell) FENU_Evaluator::EvStringCell(std::string_view("a result long enough to live on the heap"));
  }
}

// A function body that notes the frame it runs in, then forwards every
// operation to the value in its sub-cell 0.
class ValueBody : public FENU_Evaluator::EvClosureCell<1, 0> {
 public:
  explicit ValueBody(EvCell* value) { EvCell::moveTo(value, subCell(0)); }

  // The slot the body was asked through: a typed one, or -1 for the value
  // slots.
  void evaluate() override { return note(-1).evaluate(); }
  void evaluateTo(EvCell& out) override { return note(-1).evaluateTo(out); }
  EvCell* evaluateToNew() override { return note(-1).evaluateToNew(); }
  int64_t asInt() override { return note(0).asInt(); }
  double asFloat() override { return note(1).asFloat(); }
  bool asBool() override { return note(2).asBool(); }
  kvu::DateTime asDateTime() override { return note(3).asDateTime(); }
  void asString(kvu::kvuStdString& io) override { return note(4).asString(io); }

  static inline int seenSlot = -2;
  static inline uint32_t seenCount = 0;
  static inline std::vector<int64_t> seenArguments;

 private:
  EvCell& note(int slot) {
    seenSlot = slot;
    EvaluationState& s = FENU_Evaluator::currentEvaluationState();
    seenCount = s.currentArgumentCount();
    seenArguments.clear();
    for (uint32_t k = 1; k <= seenCount; ++k) seenArguments.push_back(s.argument(k).payloadInt());
    return subCell(0);
  }
};

struct TypedStackView {
  std::size_t top, framePointer, argumentBase, frames;
  uint32_t count;
  bool operator==(const TypedStackView&) const = default;
  static TypedStackView of(EvaluationState& s) {
    return {s.cellsInUse(), static_cast<std::size_t>(s.framePointer() - s.begin()),
            static_cast<std::size_t>(s.argumentBase() - s.begin()), s.frameCount(), s.currentArgumentCount()};
  }
};

enum class CallKind { plain, tail, dynamic };

template <class P>
EvCell* makeCall(CallKind kind, EvCell& body, uint32_t n) {
  EvCell* call;
  if (kind == CallKind::plain) {
    call = FENU_Evaluator::newFunctionCell<P>(body, n);
  } else if (kind == CallKind::tail) {
    call = FENU_Evaluator::newTailCallFunctionCell<P>(body, n);
  } else {
    EvCell* reference = FENU_Evaluator::newFunctionReferenceCell(&body);
    call = FENU_Evaluator::newDynamicFunctionCell<P>(*reference, n);
    FENU_Evaluator::freeCells<1>(reference);
  }
  // Argument i is the Int 100 + i, recorded as i.
  for (uint32_t i = 0; i < n; ++i)
    EvCell::moveTo(HandGraph::recording(i, HandGraph::integer(100 + i)), call->payloadPointer<EvCell>()[i]);
  return call;
}

// The call's result through evaluate, as text of the kind t.
std::string evaluatedResult(EvCell& call, Typed t, EvaluationState& state) {
  call.evaluate();
  const std::string text = typedResult(state.topValue(), t);
  state.popAndRelease();
  return text;
}

template <class P>
void checkTypedSlots(EvaluationState& state) {
  for (CallKind kind : {CallKind::plain, CallKind::tail, CallKind::dynamic}) {
    for (uint32_t n : {0u, 16u}) {
      for (Typed t : kTyped) {
        SCOPED_TRACE(std::string(name(t)) + " kind " + std::to_string(static_cast<int>(kind)) + " N " +
                     std::to_string(n));
        ValueBody body(valueFor(t));
        EvCell* call = makeCall<P>(kind, body, n);
        std::vector<uint64_t> inOrder;
        for (uint32_t i = 0; i < n; ++i) inOrder.push_back(i);
        // A tail call runs in a frame of its own (one argument, 7), whose
        // owner (here the test) pops it.
        if (kind == CallKind::tail) {
          state.pushMoved(FENU_Evaluator::EvIntegerCell(7));
          state.pushFrame(1);
        }
        const TypedStackView before = TypedStackView::of(state);
        std::string expected;
        if (kind == CallKind::tail) {
          call->evaluate();
          state.popFrameMovingResult();
          expected = typedResult(state.topValue(), t);
          state.popAndRelease();
          state.pushMoved(FENU_Evaluator::EvIntegerCell(7));
          state.pushFrame(1);
        } else {
          expected = evaluatedResult(*call, t, state);
        }
        RecordingCell::reset();
        ValueBody::seenArguments.clear();
        EXPECT_EQ(typedResult(*call, t), expected);
        // Plain and tail calls hand the typed request down; a dynamic call
        // applies the function value and takes its value off the stack.
        EXPECT_EQ(ValueBody::seenSlot, kind == CallKind::dynamic ? -1 : static_cast<int>(t));
        EXPECT_EQ(RecordingCell::order(), inOrder) << "each argument once, in order";
        EXPECT_EQ(ValueBody::seenCount, n);
        for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(ValueBody::seenArguments[i], 100 + i);
        const TypedStackView after = TypedStackView::of(state);
        if (kind == CallKind::tail) {
          // As replaceFrame left it: the frame now holds the N arguments.
          EXPECT_EQ(after.frames, before.frames);
          EXPECT_EQ(after.argumentBase, before.argumentBase);
          EXPECT_EQ(after.count, n);
          EXPECT_EQ(after.top, before.argumentBase + 1 + n);
          EXPECT_EQ(after.framePointer, before.argumentBase + n);
          state.popFrame();
        } else {
          EXPECT_EQ(after, before);
        }
        EvCell::releaseAndFree(call);
        body.release();
      }
    }
  }
}

class TypedCalls : public ::testing::Test {
 protected:
  void SetUp() override { RecordingCell::reset(); }
  EvaluationState& state() { return active.state(); }
  fenu_test::ActiveContext active;
};

TEST_F(TypedCalls, EveryKindSlotAndPolicyDeliversEvaluatesResultWithTheStacksRestored) {
  const TypedStackView start = TypedStackView::of(state());
  checkTypedSlots<StackPolicy_StackSaverOff>(state());
  checkTypedSlots<StackPolicy_StackSaverOn>(state());
  EXPECT_EQ(TypedStackView::of(state()), start);
}

TEST_F(TypedCalls, APlainCallReturningItsOwnStringArgumentDeliversItIntact) {
  HandGraph graph;
  EvCell* second = graph.definition();
  HandGraph::define(second, HandGraph::argument(2));
  for (bool tail : {false, true}) {
    EvCell* call = graph.root(
        tail ? HandGraph::tailCall<StackPolicy_StackSaverOff>(
                   second, {HandGraph::string("the first argument"), HandGraph::string("the second, a long string")})
             : HandGraph::call<StackPolicy_StackSaverOff>(
                   second, {HandGraph::string("the first argument"), HandGraph::string("the second, a long string")}));
    if (tail) state().pushFrame(0);
    kvu::kvuStdString text("old");
    call->asString(text);
    if (tail) state().popFrame();  // releases the arguments only now
    EXPECT_STREQ(text.c_str(), "the second, a long string");
    EXPECT_EQ(state().cellsInUse(), 1u);
  }
}

TEST_F(TypedCalls, ADynamicAsStringHandsOverACopyAndPutsTheTopBack) {
  HandGraph graph;
  EvCell* second = graph.definition();
  HandGraph::define(second, HandGraph::argument(2));
  EvCell* call = graph.root(HandGraph::dynamicCall<StackPolicy_StackSaverOn>(
      HandGraph::functionReference(second),
      {HandGraph::integer(1), HandGraph::string("a result that the stack value owns")}));
  const std::size_t top = state().cellsInUse();
  // The old body is freed and the stack value released (the leak check
  // and the use-after-free check of ASan see both); the text is io's own.
  kvu::kvuStdString text("an old text that the caller's string owned");
  call->asString(text);
  EXPECT_EQ(state().cellsInUse(), top);
  EXPECT_STREQ(text.c_str(), "a result that the stack value owns");
  // Int and Bool leave the top where it was too.
  EvCell* first = graph.definition();
  HandGraph::define(first, HandGraph::argument(1));
  EvCell* dynamicFirst = graph.root(
      HandGraph::dynamicCall<StackPolicy_StackSaverOff>(HandGraph::functionReference(first), {HandGraph::integer(41)}));
  EXPECT_EQ(dynamicFirst->asInt(), 41);
  EXPECT_TRUE(dynamicFirst->asBool());
  EXPECT_EQ(state().cellsInUse(), top);
}

template <class P>
void checkRefusals(EvaluationState& state) {
  for (uint32_t n : {1u, 16u}) {
    EvCell* application = FENU_Evaluator::newPartialApplicationCell<P>(n);
    EvCell* block = application->payloadPointer<EvCell>();
    for (uint32_t i = 0; i < n; ++i) EvCell::moveTo(HandGraph::recording(i, HandGraph::integer(i)), block[i]);
    EvCell::moveTo(HandGraph::recording(20, HandGraph::integer(0)), block[n]);
    const std::size_t top = state.cellsInUse();
    int subCode = 11;
    for (Typed t : kTyped) {
      RecordingCell::reset();
      try {
        typedResult(*application, t);
        ADD_FAILURE() << name(t) << " did not raise";
      } catch (const kvu::Exception& e) {
        EXPECT_EQ(e.code, 9);
        EXPECT_EQ(e.subCode, subCode);
        EXPECT_EQ(std::string(e.what()),
                  "Typed function reference evaluation! [err 9:" + std::to_string(subCode) + "]");
      }
      EXPECT_TRUE(RecordingCell::order().empty()) << "nothing evaluated";
      EXPECT_EQ(state.cellsInUse(), top);
      ++subCode;
    }
    EvCell::releaseAndFree(application);
  }
}

TEST_F(TypedCalls, APartialApplicationRefusesEveryTypedResultBeforeEvaluatingAnything) {
  checkRefusals<StackPolicy_StackSaverOff>(state());
  checkRefusals<StackPolicy_StackSaverOn>(state());
}

using fenu_test::Snapshot;
using fenu_test::StackNote;

// loop(n, acc) = if n < 1 then acc else loop(n - 1, next), asked through
// asInt (next = acc + n) or asString (next = acc, a string).
template <class P>
void runTypedTailLoop(EvaluationState& state, int64_t n, bool asString) {
  HandGraph graph;
  EvCell* loop = graph.definition();
  EvCell* counter = new (FENU_Evaluator::allocateCells<1>()) StackNote();
  EvCell::moveTo(HandGraph::argument(1), counter->payloadPointer<EvCell>()[0]);
  EvCell* next = asString ? HandGraph::argument(2) : HandGraph::add(HandGraph::argument(2), HandGraph::argument(1));
  HandGraph::define(loop, HandGraph::conditional(
                              HandGraph::frameNoted(HandGraph::lessThan(HandGraph::argument(1), HandGraph::integer(1))),
                              HandGraph::argument(2),
                              HandGraph::tailCall<P>(loop, {HandGraph::sub(counter, HandGraph::integer(1)), next})));
  EvCell* start = asString ? HandGraph::string("the accumulated text, on the heap") : HandGraph::integer(0);
  EvCell* main = graph.root(HandGraph::call<P>(loop, {HandGraph::integer(n), start}));
  StackNote::steps = 0;
  fenu_test::threadFrameSpread().reset();
  if (asString) {
    kvu::kvuStdString text;
    main->asString(text);
    EXPECT_STREQ(text.c_str(), "the accumulated text, on the heap");
  } else {
    EXPECT_EQ(main->asInt(), n * (n + 1) / 2);
  }
  EXPECT_EQ(state.cellsInUse(), 1u);
  EXPECT_EQ(StackNote::steps, static_cast<uint64_t>(n));
  EXPECT_EQ(StackNote::atStep10, StackNote::last) << "the evaluation stack or the frame stack grew";
  EXPECT_LT(fenu_test::threadFrameSpread().spread(), 512u) << "the native stack grew";
}

// The stacks are measured at every step, so a growth of even a byte a step
// shows long before the end; a million steps would also overflow the native
// stack of a thread with any growth of 8 bytes a step or more.
TEST_F(TypedCalls, AMillionStepTailLoopThroughAsIntAndAsStringRunsInConstantStacks) {
  runTypedTailLoop<StackPolicy_StackSaverOff>(state(), 1'000'000, false);
  runTypedTailLoop<StackPolicy_StackSaverOff>(state(), 1'000'000, true);
  runTypedTailLoop<StackPolicy_StackSaverOn>(state(), 100'000, false);
  runTypedTailLoop<StackPolicy_StackSaverOn>(state(), 100'000, true);
}

// A body that raises.
class ThrowingBody : public EvCell {
 public:
  int64_t asInt() override { throw FENU_Evaluator::EvException(17, 1); }
  double asFloat() override { throw FENU_Evaluator::EvException(17, 1); }
  bool asBool() override { throw FENU_Evaluator::EvException(17, 1); }
  kvu::DateTime asDateTime() override { throw FENU_Evaluator::EvException(17, 1); }
  void asString(kvu::kvuStdString&) override { throw FENU_Evaluator::EvException(17, 1); }
};

using fenu_test::belowTheLowMark;

// Run in a process of its own (the native limit can be set only before any
// block was used); the number of failed checks, each told on stderr.
int forcedTypedStackSaverChecks() {
  int failures = 0;
  auto check = [&](bool ok, const std::string& what) {
    if (!ok) {
      std::fprintf(stderr, "failed: %s\n", what.c_str());
      ++failures;
    }
  };
  if (!ExtendableStack::configure(64 << 10, 64 << 10, 0, 0, 0, 0)) return 100;
  ogm::testing::runOnThread(1 << 20, [&] {
    fenu_test::ActiveContext active;
    EvaluationState& state = active.state();
    ExtendableStack& stack = ExtendableStack::initThread();
    HandGraph graph;
    EvCell* second = graph.definition();
    HandGraph::define(second, HandGraph::argument(2));
    EvCell* failing = graph.definition();
    HandGraph::define(failing, new (FENU_Evaluator::allocateCells<1>()) ThrowingBody());
    EvCell* throwing = graph.root(HandGraph::call<StackPolicy_StackSaverOn>(failing, {HandGraph::integer(1)}));
    auto run = [&] {
      for (Typed t : kTyped) {
        for (bool tail : {false, true}) {
          const std::string what = std::string(name(t)) + (tail ? " (tail)" : "");
          // second(x, v) with v of the kind asked for, both recorded.
          std::initializer_list<EvCell*> arguments = {HandGraph::recording(1, HandGraph::integer(5)),
                                                      HandGraph::recording(2, valueFor(t))};
          EvCell* call = graph.root(tail ? HandGraph::tailCall<StackPolicy_StackSaverOn>(second, arguments)
                                         : HandGraph::call<StackPolicy_StackSaverOn>(second, arguments));
          EvCell* value = valueFor(t);
          const std::string expected = typedResult(*value, t);
          EvCell::releaseAndFree(value);
          RecordingCell::reset();
          const uint64_t entered = stack.counters().entered;
          if (tail) state.pushFrame(0);
          check(typedResult(*call, t) == expected, what + ": the result on a block");
          if (tail) state.popFrame();
          check(RecordingCell::evaluationsOf(1) == 1 && RecordingCell::evaluationsOf(2) == 1,
                what + ": arguments once");
          check(stack.counters().entered == entered + 1, what + ": one block entered");
        }
        FENU_Evaluator::EvaluationStackMark mark(state);
        try {
          typedResult(*throwing, t);
          check(false, std::string(name(t)) + ": the error passes");
        } catch (const FENU_Evaluator::EvException& e) {
          check(e.code == 2017, std::string(name(t)) + ": the error keeps its type and code");
        }
      }
    };
    belowTheLowMark(run);
    check(stack.counters().inUse == 0, "no block in use afterwards");
    check(state.cellsInUse() == 1, "the stack as before");
  });
  return failures;
}

TEST(TypedCallsStackSaver, BelowTheLowMarkEveryTypedResultMovesToANewBlockAsAWhole) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(forcedTypedStackSaverChecks()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
