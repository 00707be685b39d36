// ctest: release -- tail calls and deep stacks, which the optimised build must keep too
// Partial applications and the curried function values they evaluate to:
// layout, application to the caller's frame, copies, failures, threads and
// deep recursion through a curried value under the stack saver.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/FunctionCellFactories.h"
#include "fenucore/evaluator/FunctionCells.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/ReferenceCells.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/evaluator/tests/support/CountingSubCell.h"
#include "fenucore/evaluator/tests/support/HandGraph.h"
#include "fenucore/evaluator/tests/support/PoolProbe.h"
#include "fenucore/evaluator/tests/support/SmallStackThread.h"
#include "fenucore/evaluator/tests/support/RecordingCells.h"
#include "fenucore/memory/ExtendableStack.h"
#include "fenucore/types/DataType.h"
#include "fenucore/types/TypeCode.h"
#include "fenucore/util/Exception.h"

namespace {

using FENU_Evaluator::EvCell;
using FENU_Evaluator::EvCurriedFunctionCell;
using FENU_Evaluator::EvaluationState;
using FENU_Evaluator::StackPolicy_StackSaverOff;
using FENU_Evaluator::StackPolicy_StackSaverOn;
using fenu_test::CountingSubCell;
using fenu_test::HandGraph;
using fenu_test::RecordingCell;

// A function body that counts its calls, notes the arguments of the frame
// it runs in (payloads, and the class of each) and yields Int 1000.
class ProbeFunction : public EvCell {
 public:
  // The arguments are noted before the result is pushed, while the stack still shows the frame as
  // the call set it up.
  void evaluate() override {
    note();
    FENU_Evaluator::currentEvaluationState().pushMoved(FENU_Evaluator::EvIntegerCell(1000));
  }
  // Constructs over out without a release, so the caller must pass an empty cell.
  void evaluateTo(EvCell& out) override {
    note();
    new (&out) FENU_Evaluator::EvIntegerCell(1000);
  }
  // The result is a new pool cell that the caller must release and free.
  EvCell* evaluateToNew() override {
    note();
    return new (FENU_Evaluator::allocateCells<1>()) FENU_Evaluator::EvIntegerCell(1000);
  }
  // The record is static and outlives a test, so the fixture clears it before each one, and loops
  // clear it before each application.
  static void reset() {
    calls = 0;
    seen.clear();
    seenClasses.clear();
  }
  // The three records are plain statics without a lock, so the probe suits tests on one thread;
  // the threaded test uses a graph function instead.
  static inline uint32_t calls = 0;
  static inline std::vector<int64_t> seen;
  static inline std::vector<uintptr_t> seenClasses;

 private:
  static void note() {
    EvaluationState& s = FENU_Evaluator::currentEvaluationState();
    ++calls;
    // The argument lists describe the latest call, whereas calls adds up until reset.
    seen.clear();
    seenClasses.clear();
    for (uint32_t k = 1; k <= s.currentArgumentCount(); ++k) {
      // Takes the raw payload whatever the class, so the number is meaningful for Ints; for a held
      // function value the class list is the one to compare.
      seen.push_back(s.argument(k).payloadInt());
      seenClasses.push_back(s.argument(k).classIdentity());
    }
  }
};

struct StackView {
  std::size_t top, framePointer, argumentBase, frames;
  bool operator==(const StackView&) const = default;
  static StackView of(EvaluationState& s) {
    // Positions are offsets from the start of the stack, not addresses, so two views stay
    // comparable even if the stack's memory was exchanged in between.
    return {s.cellsInUse(), static_cast<std::size_t>(s.framePointer() - s.begin()),
            static_cast<std::size_t>(s.argumentBase() - s.begin()), s.frameCount()};
  }
};

// The three ways to deliver the result of an application: on the evaluation stack, in a cell of
// the caller, or in a new pool cell.
enum class Apply { apply, applyTo, applyToNew };

// Applies f to the current frame by the slot and checks the stack balance
// that library callers rely on.
void applyBySlot(EvCell& f, Apply how, EvaluationState& state) {
  const StackView before = StackView::of(state);
  switch (how) {
    case Apply::apply: {
      // This slot leaves its result on the stack, so the top is one higher until the result is
      // popped; the frame itself must still be there.
      f.apply();
      StackView after = StackView::of(state);
      EXPECT_EQ(after.top, before.top + 1);
      EXPECT_EQ(state.topValue().asInt(), 1000);
      state.popAndRelease();
      after = StackView::of(state);
      EXPECT_EQ(after, before);
      // The balance was compared above after popping, so the common check at the end is skipped.
      return;
    }
    case Apply::applyTo: {
      // Raw storage has no destructor, so the result written into it must be released by hand.
      alignas(EvCell) unsigned char bytes[sizeof(EvCell)];
      f.applyTo(*new (bytes) EvCell());
      // applyTo builds an object of another class in the same bytes; launder is needed to reach
      // that object instead of the empty cell made before.
      EvCell* out = std::launder(reinterpret_cast<EvCell*>(bytes));
      EXPECT_EQ(out->asInt(), 1000);
      out->release();
      break;
    }
    default: {
      EvCell* out = f.applyToNew();
      EXPECT_EQ(out->asInt(), 1000);
      // A result in a pool cell needs both steps, releasing what it holds and giving the cell
      // back.
      EvCell::releaseAndFree(out);
    }
  }
  EXPECT_EQ(StackView::of(state), before);
}

class CurriedFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    // All three helpers keep static records, which would otherwise carry over from the test
    // before.
    ProbeFunction::reset();
    RecordingCell::reset();
    CountingSubCell::reset();
  }
  EvaluationState& state() { return active.state(); }
  // A frame of the given Int arguments, as a caller of a function value
  // pushes it.
  void pushFrame(std::initializer_list<int64_t> arguments) {
    // The arguments go first and pushFrame then claims that many cells from the top as the frame,
    // so the count must match what was pushed.
    for (int64_t a : arguments) state().pushMoved(FENU_Evaluator::EvIntegerCell(a));
    state().pushFrame(static_cast<uint32_t>(arguments.size()));
  }
  // The curried value of a partial application of the probe, in a new pool
  // cell owned by the caller.
  template <class P>
  EvCell* curried(std::initializer_list<EvCell*> arguments) {
    EvCell* application =
        HandGraph::partialApplication<P>(HandGraph::functionReference(&probe), arguments);
    // The value has a block of its own, so the partial application can be freed right after and
    // the value still works.
    EvCell* value = application->evaluateToNew();
    EvCell::releaseAndFree(application);
    return value;
  }
  // Function references hold the address of this member, so values made from it must not outlive
  // the fixture. Declared before the context, it is destroyed after it.
  ProbeFunction probe;
  fenu_test::ActiveContext active;
};

void checkApplications(EvaluationState& state, const std::function<EvCell*(std::initializer_list<EvCell*>)>& make) {
  struct Case {
    std::string what;
    // A factory rather than a cell, so each case builds its value when its turn comes and frees it
    // itself.
    std::function<EvCell*()> value;
    std::vector<int64_t> frame;
    std::vector<int64_t> called;
  } cases[] = {
      {"f(_, 5, _) to x, y", [&] { return make({HandGraph::missing(1), HandGraph::integer(5), HandGraph::missing(2)}); },
       {11, 12}, {11, 5, 12}},
      {"f(10, _) to 20", [&] { return make({HandGraph::integer(10), HandGraph::missing(1)}); }, {20}, {10, 20}},
      {"extra frame arguments stay", [&] { return make({HandGraph::integer(10), HandGraph::missing(1)}); },
       {20, 21, 22, 23}, {10, 20}},
      {"f(_, _) swapped positions", [&] { return make({HandGraph::missing(2), HandGraph::missing(1)}); }, {1, 2},
       {2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EvCell* value = c.value();
    // The held arguments do not change by an application.
    const std::vector<unsigned char> heldBefore(
        value->payloadPointer<unsigned char>(),
        value->payloadPointer<unsigned char>() + 16 * (c.called.size() + 1));
    // The bytes saved above cover the held arguments and the function cell after them, 16 bytes
    // each: three arguments make 64 bytes.
    for (int64_t a : c.frame) state.pushMoved(FENU_Evaluator::EvIntegerCell(a));
    state.pushFrame(static_cast<uint32_t>(c.frame.size()));
    // apply comes first and again last, so the value is also used after the other slots have run
    // on the same frame.
    for (Apply how : {Apply::apply, Apply::applyTo, Apply::applyToNew, Apply::apply}) {
      ProbeFunction::reset();
      applyBySlot(*value, how, state);
      EXPECT_EQ(ProbeFunction::calls, 1u) << "one call per application";
      // Fixed arguments keep their place and open ones take the frame argument they name: with 5
      // held in the middle, frame 11, 12 arrives as 11, 5, 12.
      EXPECT_EQ(ProbeFunction::seen, c.called);
    }
    // One frame served all four applications, so it is popped once, here.
    state.popFrame();
    // An application must fill a copy of the arguments; writing into the held block would spoil
    // the next use and every other holder.
    EXPECT_EQ(std::vector<unsigned char>(value->payloadPointer<unsigned char>(),
                                         value->payloadPointer<unsigned char>() + 16 * (c.called.size() + 1)),
              heldBefore);
    EvCell::releaseAndFree(value);
  }
}

TEST_F(CurriedFunctions, ApplicationsFillTheOpenPositionsFromTheCallersFrame) {
  const StackView start = StackView::of(state());
  // The two policies give different value classes, so the same cases run through each.
  checkApplications(state(),
                    [this](std::initializer_list<EvCell*> a) { return curried<StackPolicy_StackSaverOff>(a); });
  checkApplications(state(),
                    [this](std::initializer_list<EvCell*> a) { return curried<StackPolicy_StackSaverOn>(a); });
  EXPECT_EQ(StackView::of(state()), start);
}

#ifndef NDEBUG
TEST_F(CurriedFunctions, DebugBuildsRefuseAnOpenPositionBeyondTheFrame) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EvCell* value =
      curried<StackPolicy_StackSaverOff>({HandGraph::missing(1), HandGraph::integer(5), HandGraph::missing(2)});
  // One argument is too few for a value whose second open position reads argument 2.
  pushFrame({11});
  // The crash happens in a child process, so this process still has the frame and the value to
  // give back. The pattern looks for the asserted name in the message.
  EXPECT_DEATH(value->apply(), "frameArguments");
  state().popFrame();
  EvCell::releaseAndFree(value);
}
#endif

TEST_F(CurriedFunctions, HeldCurriedValuesArePushedNotApplied) {
  EvCell* inner = curried<StackPolicy_StackSaverOff>({HandGraph::integer(7), HandGraph::missing(1)});
  const uintptr_t innerClass = inner->classIdentity();
  // A reference into the shared block, so later reads see the live count; it stays valid as long
  // as inner holds the block.
  const auto& innerCount =
      static_cast<EvCurriedFunctionCell<2, StackPolicy_StackSaverOff>*>(inner)->closureData().count;
  // The outer value holds a copy of the inner one (one more holder).
  EvCell* outer = curried<StackPolicy_StackSaverOff>({HandGraph::missing(1), HandGraph::integer(0)});
  EvCell* held = outer->payloadPointer<EvCell>();
  // The Int 0 in the second argument is released before the cell is overwritten with the curried
  // value.
  held[1].release();
  // rawCopy duplicates the bits alone; afterCopy registers the new holder. Without it two cells
  // would share the block at a count of 1 and the second release would hit a freed block.
  EvCell::rawCopy(&held[1], *inner)->afterCopy();
  EXPECT_EQ(innerCount.load(), 2u);
  pushFrame({3});
  ProbeFunction::reset();
  // The outer value calls the probe with 3 and the inner value, so a single call is expected.
  applyBySlot(*outer, Apply::applyToNew, state());
  EXPECT_EQ(ProbeFunction::calls, 1u) << "the inner value is not called";
  ASSERT_EQ(ProbeFunction::seenClasses.size(), 2u);
  // The probe sees the curried class itself in argument 2, which shows that a held function value
  // is passed along and not evaluated to a result.
  EXPECT_EQ(ProbeFunction::seenClasses[1], innerClass);
  EXPECT_EQ(innerCount.load(), 2u) << "the frame's copy is released with the frame";
  state().popFrame();
  EvCell::releaseAndFree(outer);
  // Freeing the outer value releases its held cells too, which brings the count back from 2 to 1.
  EXPECT_EQ(innerCount.load(), 1u);
  EvCell::releaseAndFree(inner);
}

TEST_F(CurriedFunctions, CopyToMakesAnIndependentDeepCopy) {
  using Curried = EvCurriedFunctionCell<2, StackPolicy_StackSaverOn>;
  EvCell* inner = curried<StackPolicy_StackSaverOn>({HandGraph::integer(7), HandGraph::missing(1)});
  EvCell* value = curried<StackPolicy_StackSaverOn>({HandGraph::missing(1), HandGraph::integer(0)});
  EvCell* held = value->payloadPointer<EvCell>();
  held[1].release();
  EvCell::rawCopy(&held[1], *inner)->afterCopy();
  // From here the nested value is kept alive by the held cell alone, so a copy that shared it
  // would show a count above 1.
  EvCell::releaseAndFree(inner);
  // Each round frees a different one of the pair first, so both the copy and the original are
  // proved to work without the other.
  for (bool releaseOriginalFirst : {true, false}) {
    EvCell* original = value->evaluateToNew();  // one more holder of value's block
    // copyTo gets an empty pool cell as its target.
    EvCell* copy = new (FENU_Evaluator::allocateCells<1>()) EvCell();
    original->copyTo(*copy);
    EXPECT_TRUE(copy->sameClassAs(*original));
    // The class is equal but the identity is not: a copy by evaluation would share the block, a
    // deep copy has a new one.
    EXPECT_NE(copy->compareIdentity(*original), 0);
    EXPECT_EQ(static_cast<Curried*>(copy)->closureData().count.load(), 1u);
    // The held curried value is copied deeply too.
    EvCell& heldCopy = copy->payloadPointer<EvCell>()[1];
    EXPECT_NE(heldCopy.payload(), held[1].payload());
    EXPECT_EQ(static_cast<Curried*>(&heldCopy)->closureData().count.load(), 1u);
    EvCell* survivor = releaseOriginalFirst ? copy : original;
    EvCell::releaseAndFree(releaseOriginalFirst ? original : copy);
    pushFrame({5});
    ProbeFunction::reset();
    applyBySlot(*survivor, Apply::apply, state());
    // Applying the survivor after the other is gone reads its block, which would fail if the two
    // had shared memory.
    EXPECT_EQ(ProbeFunction::seen.at(0), 5);
    EXPECT_EQ(ProbeFunction::seenClasses.at(1), held[1].classIdentity());
    state().popFrame();
    EvCell::releaseAndFree(survivor);
  }
  EvCell::releaseAndFree(value);
}

TEST_F(CurriedFunctions, TypedResultsAreRefusedAndTheValueIsAMetaTypedValue) {
  EvCell* value =
      curried<StackPolicy_StackSaverOff>({HandGraph::missing(1), HandGraph::integer(5), HandGraph::missing(2)});
  const std::size_t top = state().cellsInUse();
  // Each typed request must raise the same error with its own sub-code; reaching the line after
  // the call means nothing was raised.
  auto expectRefusal = [&](int subCode, auto&& typed) {
    try {
      typed();
      ADD_FAILURE() << "sub-code " << subCode << " not raised";
    } catch (const kvu::Exception& e) {
      EXPECT_EQ(e.code, 9);
      EXPECT_EQ(e.subCode, subCode);
      // The message ends in both codes, for example [err 9:21] for the Int request.
      EXPECT_EQ(std::string(e.what()), "Typed function reference evaluation! [err 9:" + std::to_string(subCode) + "]");
    }
  };
  expectRefusal(21, [&] { value->asInt(); });
  expectRefusal(22, [&] { value->asFloat(); });
  expectRefusal(23, [&] { value->asBool(); });
  expectRefusal(24, [&] { value->asDateTime(); });
  kvu::kvuStdString text("kept");
  // The refusal must come before anything is written, so the caller's text stays as it was.
  expectRefusal(25, [&] { value->asString(text); });
  EXPECT_STREQ(text.c_str(), "kept");
  EXPECT_EQ(state().cellsInUse(), top);
  EXPECT_EQ(ProbeFunction::calls, 0u);
  // Three arguments and the function cell behind them make 4, so the count is that of the held
  // cells and not of the open positions.
  EXPECT_EQ(value->argumentCount(), 4);
  EXPECT_FALSE(value->isFunctionCell());
  EXPECT_TRUE(value->isFrameIndependent());
  FENU_DataTypes::DataType type;
  value->getDataType(type);
  EXPECT_EQ(type->GetTypeCode(), FENU_DataTypes::tcMetaType);
  // evaluate, evaluateTo and evaluateToNew are copies: more holders.
  const auto& count = static_cast<EvCurriedFunctionCell<3, StackPolicy_StackSaverOff>*>(value)->closureData().count;
  value->evaluate();
  alignas(EvCell) unsigned char bytes[sizeof(EvCell)];
  // The cell lies in raw bytes, so its share of the block must be released explicitly below.
  value->evaluateTo(*new (bytes) EvCell());
  EvCell* fresh = value->evaluateToNew();
  // The holders are the value itself, the stack cell, the cell in the raw bytes and the fresh pool
  // cell.
  EXPECT_EQ(count.load(), 4u);
  EXPECT_EQ(state().topValue().payload(), value->payload());
  EXPECT_EQ(fresh->payload(), value->payload());
  state().popAndRelease();
  std::launder(reinterpret_cast<EvCell*>(bytes))->release();
  EvCell::releaseAndFree(fresh);
  // The three copies are released and the original is the last holder again.
  EXPECT_EQ(count.load(), 1u);
  EvCell::releaseAndFree(value);
}

template <class P>
void checkLayout(EvaluationState& state, ProbeFunction& probe) {
  using Curried = EvCurriedFunctionCell<2, P>;
  // Recording cells are wrapped around the function (9) and the arguments (1 and 2), so the order
  // in which they are evaluated can be read afterwards.
  EvCell* application = HandGraph::partialApplication<P>(
      HandGraph::recording(9, HandGraph::functionReference(&probe)),
      {HandGraph::recording(1, HandGraph::integer(10)), HandGraph::recording(2, HandGraph::missing(1))});
  // Cleared once the graph is built, so the record shows the evaluation alone.
  RecordingCell::reset();
  const std::size_t top = state.cellsInUse();
  application->evaluate();
  EXPECT_EQ(state.cellsInUse(), top + 1);
  EXPECT_EQ(RecordingCell::order(), (std::vector<uint64_t>{9, 1, 2})) << "the function first";
  EvCell& value = state.topValue();
  EXPECT_EQ(typeid(value), typeid(Curried));
  // The held cells lie in a row, arguments first and the function reference last: index 0 is Int
  // 10, 1 the open position, 2 the function.
  EvCell* held = value.payloadPointer<EvCell>();
  EXPECT_EQ(typeid(held[0]), typeid(FENU_Evaluator::EvIntegerCell));
  EXPECT_EQ(held[0].payloadInt(), 10);
  EXPECT_EQ(typeid(held[1]), typeid(FENU_Evaluator::EvCurriedArgumentCell));
  EXPECT_EQ(static_cast<FENU_Evaluator::EvCurriedArgumentCell&>(held[1]).index(), 1);
  EXPECT_EQ(typeid(held[2]), typeid(FENU_Evaluator::EvFunctionReferenceCell));
  // The reference carries the probe's address, so the function is pointed at and not copied.
  EXPECT_EQ(held[2].payloadPointer<EvCell>(), &probe);
  EXPECT_EQ(static_cast<Curried&>(value).closureData().count.load(), 1u);
  // Each evaluation makes a block of its own.
  EvCell* second = application->evaluateToNew();
  EXPECT_NE(second->payload(), value.payload());
  EXPECT_EQ(static_cast<Curried*>(second)->closureData().count.load(), 1u);
  EvCell::releaseAndFree(second);
  // This ends the value on the stack, so the references into it must not be used from here on.
  state.popAndRelease();
  EvCell::releaseAndFree(application);
}

TEST_F(CurriedFunctions, APartialApplicationOfTwoArgumentsMakesItsCurriedValue) {
  checkLayout<StackPolicy_StackSaverOff>(state(), probe);
  checkLayout<StackPolicy_StackSaverOn>(state(), probe);
}

TEST_F(CurriedFunctions, OnAndOffApplicationsDifferOnlyInTheClassOfTheirValue) {
  EvCell* off = curried<StackPolicy_StackSaverOff>({HandGraph::integer(10), HandGraph::missing(1)});
  EvCell* on = curried<StackPolicy_StackSaverOn>({HandGraph::integer(10), HandGraph::missing(1)});
  EXPECT_FALSE(off->sameClassAs(*on));
  // Three cells are compared: two arguments and the function reference after them.
  for (unsigned i = 0; i < 3; ++i) {
    EvCell& a = off->payloadPointer<EvCell>()[i];
    EvCell& b = on->payloadPointer<EvCell>()[i];
    EXPECT_TRUE(a.sameClassAs(b));
    // The placeholder's serial differs; its position does not.
    EXPECT_EQ(a.payload() & 0xFFFF, b.payload() & 0xFFFF);
  }
  EvCell::releaseAndFree(off);
  EvCell::releaseAndFree(on);
}

TEST_F(CurriedFunctions, APartialApplicationIntoAFullStackGrowsItFirst) {
  // Built before the stack is filled, so the one push under test is that of the evaluated value.
  EvCell* application = HandGraph::partialApplication<StackPolicy_StackSaverOff>(
      HandGraph::functionReference(&probe), {HandGraph::integer(10), HandGraph::missing(1)});
  // Taken before the filling, since the test pushes a whole stack of Ints and does not pop them
  // itself.
  FENU_Evaluator::EvaluationStackMark mark(state());
  while (state().top() != state().capacityEnd()) state().pushMoved(FENU_Evaluator::EvIntegerCell(1));
  const std::size_t full = state().capacity();
  application->evaluate();
  // A full stack doubles: from 1000 cells it would go to 2000, with 1001 in use after the value is
  // pushed.
  EXPECT_EQ(state().capacity(), 2 * full);
  EXPECT_EQ(state().cellsInUse(), full + 1);
  EXPECT_EQ(typeid(state().topValue()), typeid(EvCurriedFunctionCell<2, StackPolicy_StackSaverOff>));
  EvCell::releaseAndFree(application);
}

// Raises from every evaluating slot.
class ThrowingCell : public EvCell {
 public:
  // Each slot throws before touching the stack, the target or the pool, so whatever is left
  // afterwards comes from the cell that called it.
  void evaluate() override { throw std::runtime_error("refused"); }
  void evaluateTo(EvCell&) override { throw std::runtime_error("refused"); }
  EvCell* evaluateToNew() override { throw std::runtime_error("refused"); }
};

enum class Slot { evaluate, evaluateTo, evaluateToNew };

// The two blocks the pool hands out next; the pool is left as it was.
std::set<void*> nextTwoOfPool(unsigned cells) {
  // Two blocks are taken so that a single lost or extra block shows up in the comparison.
  void* first = fenu_test::takeFromPool(cells);
  void* second = fenu_test::takeFromPool(cells);
  // Given back in reverse, so the block taken first is handed out first again.
  fenu_test::giveToPool(cells, second);
  fenu_test::giveToPool(cells, first);
  // A set ignores the order, because a failed evaluation may give its blocks back in another order
  // than it took them.
  return {first, second};
}

TEST_F(CurriedFunctions, AFailingPartialApplicationLeavesNothingOfItsOwnBehind) {
  // With three slots for each failing place, six failures are run in all.
  for (bool functionFails : {true, false}) {
    for (Slot slot : {Slot::evaluate, Slot::evaluateTo, Slot::evaluateToNew}) {
      SCOPED_TRACE(std::string(functionFails ? "function" : "argument") + " fails, slot " +
                   std::to_string(static_cast<int>(slot)));
      CountingSubCell::reset();
      // f(1, failing or 2, _), the function value a counting value or failing.
      EvCell* function = functionFails ? static_cast<EvCell*>(new (FENU_Evaluator::allocateCells<1>()) ThrowingCell())
                                       : new (FENU_Evaluator::allocateCells<1>()) CountingSubCell(3);
      // The argument that fails is the second, so the first has been copied by then and must be
      // undone.
      EvCell* second = functionFails ? static_cast<EvCell*>(new (FENU_Evaluator::allocateCells<1>()) CountingSubCell(2))
                                     : new (FENU_Evaluator::allocateCells<1>()) ThrowingCell();
      EvCell* application = HandGraph::partialApplication<StackPolicy_StackSaverOn>(
          function, {new (FENU_Evaluator::allocateCells<1>()) CountingSubCell(1), second, HandGraph::missing(1)});
      // Looked at after the graph is built, so its own cells do not disturb the comparison. The
      // value's block has 5 cells: three arguments, the function and one more.
      const std::set<void*> nextCells = nextTwoOfPool(1), nextBlocks = nextTwoOfPool(5);
      const std::size_t top = state().cellsInUse();
      alignas(EvCell) unsigned char bytes[sizeof(EvCell)];
      // Starts as a plain empty cell, so its class tells afterwards whether the failure left
      // something in it.
      EvCell* out = new (bytes) EvCell();
      EXPECT_THROW(
          {
            if (slot == Slot::evaluate)
              application->evaluate();
            else if (slot == Slot::evaluateTo)
              application->evaluateTo(*out);
            else
              application->evaluateToNew();
          },
          std::runtime_error);
      EXPECT_EQ(nextTwoOfPool(1), nextCells) << "the holder and F went back";
      EXPECT_EQ(nextTwoOfPool(5), nextBlocks) << "the curried block went back";
      // A failing evaluation must not leave a cell pushed, not even in the slot that delivers on
      // the stack.
      EXPECT_EQ(state().cellsInUse(), top);
      EXPECT_EQ(typeid(*std::launder(reinterpret_cast<EvCell*>(bytes))), typeid(EvCell)) << "out holds nothing";
      // Every copy made was released once.
      EXPECT_EQ(CountingSubCell::copies(), CountingSubCell::releases());
      if (!functionFails) {
        // The function value is copied once when evaluated and once more into the block, and both
        // copies belong to the failed attempt.
        EXPECT_EQ(CountingSubCell::copiesOf(3), 2u);  // F, then the value's share
      }
      // The application is intact after the failure and is freed normally.
      EvCell::releaseAndFree(application);
    }
  }
}

TEST_F(CurriedFunctions, AFailingDeepCopyLeavesNothingInTheTarget) {
  EvCell* value = curried<StackPolicy_StackSaverOff>({HandGraph::integer(10), HandGraph::missing(1)});
  EvCell* held = value->payloadPointer<EvCell>();
  // Both held arguments are swapped for counting cells, each old one released before its place is
  // reused.
  held[0].release();
  new (&held[0]) CountingSubCell(4);
  held[1].release();
  new (&held[1]) CountingSubCell(5);
  // The first argument copies well and the second refuses, so the failure strikes with the new
  // block half filled.
  CountingSubCell::refuseCopyOf.store(5);
  // A block for two arguments has 4 cells, one fewer than for three; the same address afterwards
  // shows it went back.
  void* nextBlock = fenu_test::nextOfPool(4);
  alignas(EvCell) unsigned char bytes[sizeof(EvCell)];
  EXPECT_THROW(value->copyTo(*new (bytes) EvCell()), std::runtime_error);
  EXPECT_EQ(typeid(*std::launder(reinterpret_cast<EvCell*>(bytes))), typeid(EvCell));
  EXPECT_EQ(fenu_test::nextOfPool(4), nextBlock);
  EXPECT_EQ(CountingSubCell::copiesOf(4), 1u);
  // The one copy made before the refusal is released again, while the original's own cell is
  // untouched.
  EXPECT_EQ(CountingSubCell::releasesOf(4), 1u);
  // The refusal is static, so it is switched off before other code copies a cell numbered 5.
  CountingSubCell::refuseCopyOf.store(-1);
  EvCell::releaseAndFree(value);
}

// The stand-in of a library function that applies a function value to each
// of 1 .. n and sums the Int results.
int64_t applyToEach(EvCell& f, int64_t n) {
  EvaluationState& state = FENU_Evaluator::currentEvaluationState();
  int64_t sum = 0;
  // Each round pushes one argument and its frame and pops them again, so the stack does not grow
  // with n. For add(10, _) and n = 3 the sum is 11 + 12 + 13 = 36.
  for (int64_t i = 1; i <= n; ++i) {
    state.pushMoved(FENU_Evaluator::EvIntegerCell(i));
    state.pushFrame(1);
    sum += f.applyAsInt();
    state.popFrame();
  }
  return sum;
}

TEST(CurriedFunctionsThreaded, OneCurriedValueAppliedAndReleasedOnEightThreads) {
  CountingSubCell::reset();
  constexpr int kThreads = 8;
  constexpr int64_t n = 100'000;
  std::vector<EvCell*> copies;
  {
    fenu_test::ActiveContext active;
    HandGraph graph;
    // The definition exists before its body, so that references to it can be made first.
    EvCell* add = graph.definition();
    HandGraph::define(add, HandGraph::add(HandGraph::argument(1), HandGraph::argument(2)));
    // add(10, _), 10 held as a counting value.
    EvCell* application = graph.root(HandGraph::partialApplication<StackPolicy_StackSaverOff>(
        HandGraph::functionReference(add),
        {new (FENU_Evaluator::allocateCells<1>()) CountingSubCell(10), HandGraph::missing(1)}));
    EvCell* value = application->evaluateToNew();
    // These copies share one block and one count, so the threads contend for the same counter.
    for (int t = 0; t < kThreads; ++t) copies.push_back(value->evaluateToNew());
    // With the original released, the threads hold the last shares, and whichever finishes last
    // frees the block.
    EvCell::releaseAndFree(value);
    std::vector<std::thread> threads;
    std::vector<int64_t> sums(kThreads);
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        // The evaluation state belongs to a thread, so each one needs a context of its own before
        // applying anything.
        fenu_test::ActiveContext own;
        // Each thread writes its own element of a vector that no longer changes size, so no lock
        // is needed; the sums are read after the joins.
        sums[t] = applyToEach(*copies[t], n);
        EvCell::releaseAndFree(copies[t]);
      });
    // The threads use the graph's function, so they must end before the graph and the context
    // leave the scope.
    for (std::thread& thread : threads) thread.join();
    // 10 * 100000 + 100000 * 100001 / 2 = 5001050000, which needs 64 bits.
    for (int64_t sum : sums) EXPECT_EQ(sum, 10 * n + n * (n + 1) / 2);
    // Each application copied 10 into its frame and released it; the
    // block's own 10 was released once, by the last holder.
    EXPECT_EQ(CountingSubCell::copiesOf(10), 1u + kThreads * n);
    // 8 threads with 100000 applications each make 800000, plus the block's own cell: 800001.
    EXPECT_EQ(CountingSubCell::releasesOf(10), 1u + kThreads * n);
  }
}

TEST(CurriedFunctionsDeep, RecursionThroughACurriedValueContinuesOnStackBlocks) {
  // Set as the last step of the work on the other thread, so a body that stopped early is noticed
  // here.
  bool ran = false;
  ASSERT_TRUE(fenu_test::onSmallStackThread([&] {
    fenu_test::ActiveContext active;
    // The extendable stack belongs to the thread, so it is set up inside the thread that recurses.
    ogm::ExtendableStack& stack = ogm::ExtendableStack::initThread();
    // Read beforehand, so the later comparison counts just the moves to stack blocks made by this
    // recursion.
    const uint64_t entered = stack.counters().entered;
    // The depth is chosen together with the small thread stack, so the recursion has to leave it.
    constexpr int64_t n = 20'000;
    using On = StackPolicy_StackSaverOn;
    // g(n, z) = if n < 1 then z else n + (g(_, 0))(n - 1)
    HandGraph graph;
    // Made without a body first, because the body refers back to g.
    EvCell* g = graph.definition();
    // Each level builds a new curried value g(_, 0) and applies it to n - 1, so the recursion
    // passes through a function value and not a direct call.
    EvCell* step = HandGraph::dynamicCall<On>(
        HandGraph::partialApplication<On>(HandGraph::functionReference(g),
                                          {HandGraph::missing(1), HandGraph::integer(0)}),
        {HandGraph::sub(HandGraph::argument(1), HandGraph::integer(1))});
    HandGraph::define(g, HandGraph::conditional(HandGraph::lessThan(HandGraph::argument(1), HandGraph::integer(1)),
                                                HandGraph::argument(2), HandGraph::add(HandGraph::argument(1), step)));
    EvCell* main = graph.root(HandGraph::call<On>(g, {HandGraph::integer(n), HandGraph::integer(0)}));
    // The levels add n, n - 1, ... 1 and end with z = 0: for n = 2 that is 2 + 1 + 0 = 3, for
    // 20000 it is 200010000.
    EXPECT_EQ(main->asInt(), n * (n + 1) / 2);
    EXPECT_GT(stack.counters().entered, entered) << "the curried value's check moved to blocks";
    // Each block entered on the way down has been left again on the way back.
    EXPECT_EQ(stack.counters().inUse, 0u);
    // One cell is the resting level of a context, so no argument of the 20000 levels remained.
    EXPECT_EQ(active.state().cellsInUse(), 1u);
    ran = true;
  }));
  EXPECT_TRUE(ran);
}

}  // namespace
