// ctest: release -- tail calls and deep stacks, which the optimised build must keep too
// The stack-saver wrappers: each delivers what its slot delivers, on a new
// block; deep recursion through them; errors and the block limit.
#include "fenucore/evaluator/StackPolicy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/memory/ExtendableStack.h"
#include "fenucore/memory/tests/ThreadWithStack.h"

namespace {

using FENU_Evaluator::currentEvaluationState;
using FENU_Evaluator::EvCell;
using FENU_Evaluator::EvIntegerCell;
using FENU_Evaluator::StackPolicy_StackSaverOn;
using ogm::ExtendableStack;

// The null check on active() comes first because a thread may have no ExtendableStack yet; such a
// thread counts as not on a block.
bool onBlock() { return ExtendableStack::active() != nullptr && ExtendableStack::active()->currentBlock() != nullptr; }

const kvu::DateTime kPolicyWhen(kvu::DateTime::packDate(2026, 12, 15, 0), kvu::DateTime::packTime(23, 1, 2, 3));

// Answers every wrapped slot with a value of its own and notes where it ran.
class SlotCell : public EvCell {
 public:
  // Each slot that delivers an integer cell gives its own number, 11 to 13 for evaluating and 21
  // to 23 for applying, so a wrapper that ran a neighbouring slot would deliver a different text.
  void evaluate() override { push(11); }
  void evaluateTo(EvCell& out) override { write(out, 12); }
  EvCell* evaluateToNew() override { return write(*static_cast<EvCell*>(FENU_Evaluator::allocateThreadCell()), 13); }
  // The value needs more than 32 bits, so a wrapper that narrowed the result would change it.
  int64_t asInt() override { return ran(0x123456789abcLL); }
  // The sum is 0.30000000000000004 rather than 0.3, so any rounding on the way through the wrapper
  // shows in the bits.
  double asFloat() override { return ran(0.1 + 0.2); }
  bool asBool() override { return ran(true); }
  kvu::DateTime asDateTime() override { return ran(kPolicyWhen); }
  // The result depends on the incoming text, which proves that the caller's string goes in as well
  // as out: "given" becomes "given and more". The temporary from ran() lives to the end of the
  // statement, so c_str() stays valid during the assignment.
  void asString(kvu::kvuStdString& io) override { io = ran(io.str() + " and more").c_str(); }
  void apply() override { push(21); }
  void applyTo(EvCell& out) override { write(out, 22); }
  EvCell* applyToNew() override { return write(*static_cast<EvCell*>(FENU_Evaluator::allocateThreadCell()), 23); }

  // Gets one entry per slot run, in call order; the test makes a new cell for each row, so the
  // entries of different slots don't mix.
  std::vector<bool> ranOnBlock;

 private:
  template <class T>
  T ran(T value) {
    ranOnBlock.push_back(onBlock());
    return value;
  }
  void push(int64_t v) { currentEvaluationState().pushMoved(EvIntegerCell(ran(v))); }
  EvCell* write(EvCell& out, int64_t v) { return new (&out) EvIntegerCell(ran(v)); }
};

// Compares doubles exactly: std::to_string on the double itself would print 0.300000 and hide a
// difference in the last bits.
std::string bits(double x) {
  uint64_t b;
  std::memcpy(&b, &x, 8);
  return std::to_string(b);
}

// Reads the value before releasing the cell, and removes what the slot pushed so that the state's
// height is the same before and after a row.
std::string popTop() {
  FENU_Evaluator::EvaluationState& state = currentEvaluationState();
  const std::string text = std::to_string(state.topValue().asInt());
  state.popAndRelease();
  return text;
}

std::string takeNew(EvCell* cell) {
  const std::string text = std::to_string(cell->asInt());
  EvCell::releaseAndFree(cell);
  return text;
}

TEST(StackSaverWrappers, EachDeliversWhatItsSlotDeliversOnANewBlock) {
  using W = StackPolicy_StackSaverOn;
  // Both calls turn their result into text, so slots with different return types fit one table and
  // one comparison.
  struct Row {
    const char* slot;
    std::function<std::string(SlotCell&)> direct, wrapped;
  };
  // The slot builds its cell in raw storage of one cell's size, and std::launder is needed to
  // reach an object created in those bytes.
  auto out = [](EvCell& cell, auto slot) {
    alignas(EvCell) unsigned char bytes[16];
    slot(cell, *reinterpret_cast<EvCell*>(bytes));
    return std::to_string(std::launder(reinterpret_cast<EvCell*>(bytes))->asInt());
  };
  auto io = [](EvCell& cell, auto slot) {
    kvu::kvuStdString text("given");
    slot(cell, text);
    return text.str();
  };
  const Row rows[] = {
      {"evaluate", [](SlotCell& c) { c.evaluate(); return popTop(); }, [](SlotCell& c) { W::evaluate(c); return popTop(); }},
      {"evaluateTo", [&](SlotCell& c) { return out(c, [](EvCell& x, EvCell& o) { x.evaluateTo(o); }); },
       [&](SlotCell& c) { return out(c, [](EvCell& x, EvCell& o) { W::evaluateTo(x, o); }); }},
      {"evaluateToNew", [](SlotCell& c) { return takeNew(c.evaluateToNew()); },
       [](SlotCell& c) { return takeNew(W::evaluateToNew(c)); }},
      {"asInt", [](SlotCell& c) { return std::to_string(c.asInt()); }, [](SlotCell& c) { return std::to_string(W::asInt(c)); }},
      {"asFloat", [](SlotCell& c) { return bits(c.asFloat()); }, [](SlotCell& c) { return bits(W::asFloat(c)); }},
      {"asBool", [](SlotCell& c) { return std::to_string(c.asBool()); }, [](SlotCell& c) { return std::to_string(W::asBool(c)); }},
      {"asDateTime", [](SlotCell& c) { return std::to_string(c.asDateTime().toPacked()); },
       [](SlotCell& c) { return std::to_string(W::asDateTime(c).toPacked()); }},
      {"asString", [&](SlotCell& c) { return io(c, [](EvCell& x, kvu::kvuStdString& s) { x.asString(s); }); },
       [&](SlotCell& c) { return io(c, [](EvCell& x, kvu::kvuStdString& s) { W::asString(x, s); }); }},
      {"apply", [](SlotCell& c) { c.apply(); return popTop(); }, [](SlotCell& c) { W::apply(c); return popTop(); }},
      {"applyTo", [&](SlotCell& c) { return out(c, [](EvCell& x, EvCell& o) { x.applyTo(o); }); },
       [&](SlotCell& c) { return out(c, [](EvCell& x, EvCell& o) { W::applyTo(x, o); }); }},
      {"applyToNew", [](SlotCell& c) { return takeNew(c.applyToNew()); },
       [](SlotCell& c) { return takeNew(W::applyToNew(c)); }},
  };
  fenu_test::ActiveContext active;
  ExtendableStack::initThread();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.slot);
    SlotCell cell;
    // Taken before either call, so an equal height at the end shows that neither the direct nor
    // the wrapped call left a cell behind.
    const std::size_t height = active.state().cellsInUse();
    const std::string direct = row.direct(cell);
    const std::string wrapped = row.wrapped(cell);
    EXPECT_EQ(wrapped, direct);
    // The direct call ran first, on the thread's own stack, and the wrapped one second, on a
    // block.
    EXPECT_EQ(cell.ranOnBlock, (std::vector<bool>{false, true}));
    EXPECT_EQ(active.state().cellsInUse(), height);
    EXPECT_FALSE(onBlock());
  }
}

// Counts down through itself, checking the stack at every level as
// stack-saver cells do; the bottom gives 0.5 (or 0 pushed), or throws. The
// payload is the depth times 2, plus 1 for a throw at the bottom.
class RecursiveCell : public EvCell {
 public:
  RecursiveCell(uint64_t depth, bool throwAtBottom) : EvCell(depth * 2 + (throwAtBottom ? 1 : 0)) {}

  double asFloat() override {
    // This check has to come before the recursion. Once the mark is passed, the wrapper runs this
    // same slot again on a new block, and that second run does the level's work.
    if (ogm::stackLowMarkPassed()) return StackPolicy_StackSaverOn::asFloat(*this);
    if (depth() == 0) {
      if ((payload() & 1) != 0) throw FENU_Evaluator::EvException(18, 3, "bottom");
      return 0.5;
    }
    // Taking 2 off lowers the depth by one and keeps the throw bit: 7 is depth 3 with a throw,
    // then 5, 3 and 1, where the depth is 0 and the bit is still set.
    RecursiveCell next(payload() - 2);
    // The addition after the call keeps this frame alive, so it can't become a tail call. Depth n
    // gives n + 0.5.
    return hidden(next)->asFloat() + 1.0;
  }

  void evaluate() override {
    if (ogm::stackLowMarkPassed()) return StackPolicy_StackSaverOn::evaluate(*this);
    FENU_Evaluator::EvaluationState& state = currentEvaluationState();
    if (depth() == 0) return state.pushMoved(EvIntegerCell(0));
    RecursiveCell next(payload() - 2);
    hidden(next)->evaluate();
    // The level below leaves exactly one cell, which is replaced by its value plus one: depth 2
    // pushes 0, then 1, then 2. The state therefore stays flat however deep the C++ stack goes.
    const int64_t value = state.topValue().asInt();
    state.popAndRelease();
    state.pushMoved(EvIntegerCell(value + 1));
  }

 private:
  // Takes the encoded payload as it is, unlike the public constructor, which takes a depth and
  // encodes it.
  explicit RecursiveCell(uint64_t payload) : EvCell(payload) {}
  uint64_t depth() const { return payload() / 2; }
  // The next level with its type hidden from the optimiser, so that every
  // level is a real call.
  static EvCell* hidden(EvCell& cell) {
    EvCell* p = &cell;
    asm volatile("" : "+r"(p));
    return p;
  }
};

// The recursion's state lives in the payload alone; a field added here would make the cell larger
// than 16 bytes.
static_assert(sizeof(RecursiveCell) == 16);

TEST(StackSaverWrappers, AMillionDeepRecursionOnASmallThreadContinuesOnBlocks) {
  // The thread has 256 KiB, while a million 16-byte cells alone need 16 MB, so the recursion can't
  // finish without blocks.
  ogm::testing::runOnThread(256 << 10, [] {
    fenu_test::ActiveContext active;
    ExtendableStack& stack = ExtendableStack::initThread();
    constexpr uint64_t kDepth = 1000000;
    RecursiveCell top(kDepth, false);
    // Every partial sum up to 1000000.5 is exact in a double, so plain equality is right.
    EXPECT_EQ(top.asFloat(), 0.5 + kDepth);
    const uint64_t entered = stack.counters().entered;
    EXPECT_GT(entered, 1u);
    top.evaluate();
    EXPECT_EQ(active.state().topValue().asInt(), static_cast<int64_t>(kDepth));
    active.state().popAndRelease();
    EXPECT_GT(stack.counters().entered, entered);
    EXPECT_EQ(stack.counters().inUse, 0u);
    EXPECT_EQ(stack.currentBlock(), nullptr);

    // Thrown at the bottom, the error reaches the top with its type and text.
    RecursiveCell failing(kDepth / 4, true);
    // Even a quarter of the depth needs 4 MB for the cells alone, so the exception has to unwind
    // across blocks.
    try {
      failing.asFloat();
      ADD_FAILURE() << "no error";
    } catch (const FENU_Evaluator::EvException& e) {
      EXPECT_EQ(e.code, 2018);
      EXPECT_EQ(std::string(e.what()), "Non-existing record attribute access [bottom]! [err 2018:3]");
    }
    // Unwinding must give the blocks back just as a normal return does.
    EXPECT_EQ(stack.counters().inUse, 0u);
    EXPECT_EQ(stack.currentBlock(), nullptr);
  });
}

// Nests wrapper calls: every level enters one more block.
class NestingCell : public EvCell {
 public:
  using EvCell::EvCell;
  // Payload n enters n blocks and runs n + 1 slots, since the outermost call is direct. The count
  // goes up first, so it covers exactly the slots that were entered.
  int64_t asInt() override {
    ++slotsRun;
    if (payload() == 0) return 7;
    NestingCell inner(payload() - 1);
    return StackPolicy_StackSaverOn::asInt(inner);
  }
  // Static because each level is a new cell; it has to be reset between runs.
  static inline int slotsRun = 0;
};

TEST(StackSaverWrappers, AtTheThreadsBlockLimitTheSlotIsNotRun) {
  // The limit of four blocks can be set only before blocks are used, so after the tests above in
  // the same process this one is skipped.
  if (!ExtendableStack::configure(0, 0, 4, 0, 0, 0)) GTEST_SKIP() << "blocks were used in this process already";
  ogm::testing::runOnThread(1 << 20, [] {
    NestingCell four(4);
    // Payloads 3, 2, 1 and 0 each run on a block of their own, which just reaches the limit.
    EXPECT_EQ(four.asInt(), 7);
    NestingCell::slotsRun = 0;
    NestingCell five(5);
    try {
      five.asInt();
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Cannot allocate a new stack block! Extendable stack limit for thread is reached!");
    }
    EXPECT_EQ(NestingCell::slotsRun, 5);  // the sixth slot, on the refused block, never ran
    // The four blocks entered before the refusal are given back as the error passes through them.
    EXPECT_EQ(ExtendableStack::active()->counters().inUse, 0u);
  });
}

}  // namespace
