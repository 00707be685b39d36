// The evaluation state: a new state, frames pushed, popped and replaced,
// growth, marks, the options stack, the activation of thread contexts and
// the states a thread keeps for its next thread contexts.
#include "fenucore/evaluator/EvaluationState.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/memory/ExtendableStack.h"
#include "fenucore/memory/ExtendableStackParameters.h"
#include "fenucore/memory/MemoryPoolRegistry.h"
#include "fenucore/util/ThreadId.h"

namespace {

using FENU_Evaluator::EvaluationStackMark;
using FENU_Evaluator::EvaluationState;
using FENU_Evaluator::EvaluatorOptions;
using FENU_Evaluator::ThreadContextInterface;
using fenu_test::ActiveContext;
using fenu_test::CountingCell;

void pushValues(EvaluationState& state, uint64_t firstId, int count) {
  for (int i = 0; i < count; ++i) state.pushMoved(CountingCell(firstId + i));
}

std::size_t cellIndex(const EvaluationState& state, const FENU_Evaluator::EvCell* cell) {
  return static_cast<std::size_t>(cell - state.begin());
}

TEST(EvaluationState, ANewStateHasThePlaceholderTheBaseFrameAndOneOptionsEntry) {
  ActiveContext active;
  EvaluationState& state = active.state();
  EXPECT_EQ(FENU_Evaluator::tlsCurrentEvaluationState, &state);
  EXPECT_EQ(state.cellsInUse(), 1u);
  EXPECT_EQ(state.capacity(), 10000u);
  EXPECT_EQ(state.framePointer(), state.begin());
  EXPECT_EQ(state.argumentBase(), state.begin());
  ASSERT_EQ(state.frameCount(), 1u);
  EXPECT_EQ(state.frameLink(0), 1u);
  EXPECT_EQ(state.frameArgumentCount(0), 0u);
  ASSERT_EQ(state.options().size(), 1u);
  EXPECT_EQ(state.topOptions(), EvaluatorOptions());
  EXPECT_EQ(state.getInfo().name, "ResultStack:Default");
  // Below the program context's "Prg", itself below the default service configuration's reporter.
  EXPECT_EQ(state.reporter()->prefix().str(), "DefaultSvc::Prg::Thread");
  EXPECT_EQ(FENU_Evaluator::currentMessageReporter(), state.reporter());

  EvaluatorOptions serviceOptions;
  serviceOptions.flags = 0x1010;
  serviceOptions.evaluationMode = 0x15;
  ActiveContext withService(serviceOptions);
  EXPECT_EQ(withService.state().topOptions(), serviceOptions);
}

// Frames over counting values: the payload names each value.
struct FrameCase {
  const char* name;
  int below;        // values under the frame's arguments
  uint32_t args;    // the frame's arguments, ids 1 ... args
  int above;        // values above them, ids 200 ...
  int replaceWith;  // -1: popFrame; else replaceFrame with this many new values, ids 300 ...
  std::vector<uint64_t> released;
};

TEST(EvaluationState, FramesArePoppedAndReplacedReleasingWhatTheyLeave) {
  const FrameCase cases[] = {
      {"pushFrame(0) then popFrame", 2, 0, 3, -1, {202, 201, 200}},
      {"pop: values above, then arguments, top first", 1, 3, 2, -1, {201, 200, 3, 2, 1}},
      {"replace with the same count", 0, 2, 1, 2, {1, 2, 200}},
      {"replace 3 by 1", 0, 3, 0, 1, {1, 2, 3}},
      {"replace 0 by 2", 1, 0, 0, 2, {}},
      {"frames 300 cells apart", 300, 1, 0, -1, {1}},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    ActiveContext active;
    EvaluationState& state = active.state();
    pushValues(state, 100, c.below);
    pushValues(state, 1, static_cast<int>(c.args));
    state.pushFrame(c.args);
    const uint32_t link = state.frameLink(1);
    EXPECT_EQ(link, static_cast<uint32_t>(c.below) + c.args);
    const std::size_t base = cellIndex(state, state.argumentBase());
    for (uint32_t k = 1; k <= c.args; ++k) EXPECT_EQ(state.argument(k).payload(), k);
    pushValues(state, 200, c.above);
    CountingCell::reset();
    if (c.replaceWith < 0) {
      EXPECT_EQ(state.popFrame(), 0u);
      EXPECT_EQ(CountingCell::releases, c.released);
      EXPECT_EQ(state.cellsInUse(), 1u + c.below);
      EXPECT_EQ(state.framePointer(), state.begin());
      EXPECT_EQ(state.argumentBase(), state.begin());
      EXPECT_EQ(state.frameCount(), 1u);
    } else {
      const uint32_t n = static_cast<uint32_t>(c.replaceWith);
      pushValues(state, 300, c.replaceWith);
      state.replaceFrame(n);
      EXPECT_EQ(CountingCell::releases, c.released);
      EXPECT_EQ(state.cellsInUse(), 1u + c.below + n);
      EXPECT_EQ(cellIndex(state, state.argumentBase()), base);
      EXPECT_EQ(state.framePointer(), state.argumentBase() + n);
      for (uint32_t k = 1; k <= n; ++k) EXPECT_EQ(state.argument(k).payload(), 299u + k);
      ASSERT_EQ(state.frameCount(), 2u);
      EXPECT_EQ(state.frameLink(1), link + n - c.args);
      EXPECT_EQ(state.currentArgumentCount(), n);
      state.popFrame();
      EXPECT_EQ(state.framePointer(), state.begin());
    }
    while (state.cellsInUse() > 1) state.popAndRelease();
  }
}

// Ints own nothing: the frame operations skip them and release only the
// values between them, in the same order as without the Ints.
TEST(EvaluationState, FramesOfIntsAndOwnedValuesReleaseOnlyTheOwnedOnes) {
  ActiveContext active;
  EvaluationState& state = active.state();
  const auto pushInt = [&state](int64_t v) { state.pushMoved(FENU_Evaluator::EvIntegerCell(v)); };
  // Arguments: Int 7, owned 1, Int 8, owned 2; above them an Int.
  pushInt(7);
  pushValues(state, 1, 1);
  pushInt(8);
  pushValues(state, 2, 1);
  state.pushFrame(4);
  pushInt(9);
  CountingCell::reset();
  // Replaced by three Ints: only the owned ones go, first to last.
  pushInt(10);
  pushInt(11);
  pushInt(12);
  state.replaceFrame(3);
  EXPECT_EQ(CountingCell::releases, (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(state.cellsInUse(), 4u);
  EXPECT_EQ(state.framePointer(), state.argumentBase() + 3);
  for (uint32_t k = 1; k <= 3; ++k) EXPECT_EQ(state.argument(k).payloadInt(), 9 + static_cast<int64_t>(k));
  // Ints only, replaced by an owned value and an Int: nothing released.
  pushValues(state, 3, 1);
  pushInt(13);
  state.replaceFrame(2);
  EXPECT_EQ(CountingCell::releases, (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(state.argument(1).payload(), 3u);
  EXPECT_EQ(state.argument(2).payloadInt(), 13);
  // Popped with Ints above the owned argument: it alone is released.
  pushInt(14);
  EXPECT_EQ(state.popFrame(), 0u);
  EXPECT_EQ(CountingCell::releases, (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_EQ(state.cellsInUse(), 1u);
  EXPECT_EQ(state.framePointer(), state.begin());
  EXPECT_EQ(state.argumentBase(), state.begin());
}

TEST(EvaluationState, TheBaseFrameIsNeverPopped) {
  ActiveContext active;
  EXPECT_THROW(active.state().popFrame(), std::logic_error);
  EXPECT_THROW(active.state().replaceFrame(0), std::logic_error);
  EXPECT_EQ(active.state().frameCount(), 1u);
}

TEST(EvaluationState, TheTenThousandthValueDoublesTheStackAndFramesKeepTheirCells) {
  ActiveContext active;
  EvaluationState& state = active.state();
  pushValues(state, 1, 2);
  state.pushFrame(2);
  pushValues(state, 3, 9997);  // 9999 values above the placeholder: the array is full
  ASSERT_EQ(state.cellsInUse(), 10000u);
  EXPECT_EQ(state.capacity(), 10000u);
  // The growing push copies through a local cell: afterCopy runs once.
  CountingCell::reset();
  CountingCell last(10000);
  state.pushCopy(last);
  EXPECT_EQ(CountingCell::copies, (std::vector<uint64_t>{10000}));
  EXPECT_EQ(state.capacity(), 20000u);
  EXPECT_EQ(state.topValue().payload(), 10000u);
  EXPECT_EQ(state.argument(1).payload(), 1u);
  EXPECT_EQ(state.argument(2).payload(), 2u);
  EXPECT_EQ(state.framePointer(), state.begin() + 2);
  state.reserve(100);  // never shrinks
  EXPECT_EQ(state.capacity(), 20000u);
  state.popFrame();
  EXPECT_EQ(state.cellsInUse(), 1u);
}

TEST(EvaluationState, AStackGrownToMegabytesKeepsEveryValueAndItsFrames) {
  // From 1 MiB on the array lives in a mapping that grows in place or moves
  // whole: the values, the frame pointer and the arguments must follow.
  ActiveContext active;
  EvaluationState& state = active.state();
  pushValues(state, 1, 3);
  state.pushFrame(3);
  constexpr int kValues = 1'500'000;
  pushValues(state, 100, kValues);
  ASSERT_EQ(state.cellsInUse(), 4u + kValues);
  EXPECT_GE(state.capacity(), 4u + kValues);
  for (int i = 0; i < kValues; i += 99'991) EXPECT_EQ(state.begin()[4 + i].payload(), 100u + i);
  EXPECT_EQ(state.topValue().payload(), 100u + kValues - 1);
  EXPECT_EQ(state.argument(1).payload(), 1u);
  EXPECT_EQ(state.argument(3).payload(), 3u);
  EXPECT_EQ(state.framePointer(), state.begin() + 3);
  CountingCell::reset();
  state.popFrame();
  EXPECT_EQ(CountingCell::releases.size(), static_cast<std::size_t>(kValues) + 3);
  EXPECT_EQ(state.cellsInUse(), 1u);
}

TEST(EvaluationState, AMarkReleasesWhatAnExceptionLeftAndRestoresTheFrame) {
  ActiveContext active;
  EvaluationState& state = active.state();
  pushValues(state, 1, 1);
  state.pushFrame(1);
  CountingCell::reset();
  try {
    EvaluationStackMark mark;
    pushValues(state, 10, 2);
    state.pushFrame(2);
    pushValues(state, 20, 12000);  // grows the stack on the way
    state.pushFrame(0);
    throw std::runtime_error("failed call");
  } catch (const std::runtime_error&) {
  }
  ASSERT_EQ(CountingCell::releases.size(), 12002u);
  EXPECT_EQ(CountingCell::releases.front(), 20u + 11999);
  EXPECT_EQ(CountingCell::releases.back(), 10u);
  EXPECT_EQ(state.cellsInUse(), 2u);
  EXPECT_EQ(state.frameCount(), 2u);
  EXPECT_EQ(state.argument(1).payload(), 1u);
  EXPECT_EQ(state.framePointer(), state.begin() + 1);
  state.popFrame();
}

TEST(EvaluationState, OptionsStack) {
  ActiveContext active;
  EvaluationState& state = active.state();
  EvaluatorOptions marker;
  marker.evaluationMode = 0x15 | EvaluatorOptions::kModeFixed;
  marker.modeParameter = 7;
  {
    FENU_Evaluator::ScopedEvaluatorOptions fixed(state, marker);
    EvaluatorOptions inner;
    inner.flags = 0x20;
    inner.evaluationMode = 0x23;
    inner.modeParameter = 9;
    inner.stackBlockKiB = 64;
    inner.stackThreadLimitMiB = inner.stackTotalLimitMiB = inner.stackNativeLimitKiB = 5;
    state.pushOptions(inner);
    EvaluatorOptions expected;  // the stack fields back to their defaults
    expected.flags = 0x20;
    expected.evaluationMode = marker.evaluationMode;
    expected.modeParameter = 7;
    EXPECT_EQ(state.topOptions(), expected);
    state.popOptions();
    EXPECT_EQ(state.topOptions(), marker);
  }
  ASSERT_EQ(state.options().size(), 1u);
  state.popOptions();
  state.popOptions();  // an empty stack stays empty
  EXPECT_TRUE(state.options().empty());
  state.pushOptions(marker);
  EXPECT_EQ(state.topOptions(), marker);
}

TEST(EvaluationStateThreaded, StackSettingsOfNonPositiveFieldsAttachTheThreadsExtendableStack) {
  std::thread([] {
    EvaluatorOptions options;
    options.flags = EvaluatorOptions::kStackSettings;
    options.stackBlockKiB = 0;
    options.stackThreadLimitMiB = -1;
    options.stackTotalLimitMiB = 0;
    options.stackNativeLimitKiB = -5;
    ActiveContext active(options);
    EXPECT_NE(ogm::ExtendableStack::active(), nullptr);
    if (!ogm::ExtendableStack::blocksUsed()) {
      const auto& parameters = ogm::ExtendableStackParameters::instance();
      EXPECT_EQ(parameters.blockSize(), uint64_t{1} << 20);
      EXPECT_EQ(parameters.maxBlocksPerThread(), ogm::ExtendableStackParameters::kUnlimited);
      EXPECT_EQ(parameters.nativeLimit(), 0u);
    }
  }).join();
}

TEST(ThreadContexts, ActivationSwitchesTheCurrentState) {
  ASSERT_EQ(FENU_Evaluator::tlsCurrentEvaluationState, nullptr);
  ActiveContext outer;
  auto inner = std::make_unique<ActiveContext>();
  EXPECT_EQ(ThreadContextInterface::active(), inner->context.get());
  EXPECT_EQ(FENU_Evaluator::tlsCurrentEvaluationState, &inner->state());
  // Twice on the thread, popped once: still active.
  inner->context->pushOnThread();
  inner->context->popFromThread();
  EXPECT_EQ(FENU_Evaluator::tlsCurrentEvaluationState, &inner->state());
  // A context that is not on top is not popped.
  outer.context->popFromThread();
  EXPECT_EQ(ThreadContextInterface::active(), inner->context.get());
  inner.reset();
  EXPECT_EQ(FENU_Evaluator::tlsCurrentEvaluationState, &outer.state());
  EXPECT_EQ(ThreadContextInterface::active(), outer.context.get());
}

// A context that no shared pointer owns: its weak self pointer is empty.
struct UnownedContext : ThreadContextInterface {
  UnownedContext() : ThreadContextInterface(nullptr, nullptr) {}
};

TEST(ThreadContexts, AContextWithoutOwnerIsRefusedBeforeAnythingChanges) {
  ActiveContext active;
  UnownedContext unowned;
  EXPECT_EQ(unowned.evaluationState().reporter()->prefix().str(), "Thread");
  EXPECT_THROW(unowned.pushOnThread(), std::bad_weak_ptr);
  EXPECT_EQ(ThreadContextInterface::active(), active.context.get());
  EXPECT_EQ(FENU_Evaluator::tlsCurrentEvaluationState, &active.state());
}

TEST(ThreadContexts, TheLastOwnerPoppingDestroysTheContextSafely) {
  std::shared_ptr<ThreadContextInterface> context;
  {
    ActiveContext made;  // pushed and popped by the helper
    context = made.context;
  }
  ASSERT_EQ(FENU_Evaluator::tlsCurrentEvaluationState, nullptr);
  context->pushOnThread();
  ThreadContextInterface* raw = context.get();
  context.reset();  // the thread's stack holds the last reference
  raw->popFromThread();
  EXPECT_EQ(FENU_Evaluator::tlsCurrentEvaluationState, nullptr);
  EXPECT_EQ(ThreadContextInterface::active(), nullptr);
}

// The statistics lines that stacks made on thread owner left when they
// were destroyed, since the registry's count since.
int endedStacks(uint32_t owner, std::size_t since) {
  const std::string thread = " #" + std::to_string(owner) + " ";
  int ended = 0;
  for (const std::string& line : ogm::MemoryPoolRegistry::instance().destroyedPoolStatistics(since))
    if (line.starts_with("ResultStack:Default") && line.find(thread) != std::string::npos) ++ended;
  return ended;
}

std::size_t destroyedPools() { return ogm::MemoryPoolRegistry::instance().destroyedPoolCount(); }

// Each case on a thread of its own, whose kept states start empty.
TEST(ThreadContextsThreaded, AStateIsKeptOnlyLeftAsNewAndEndedOnTheThreadThatMadeIt) {
  struct KeepCase {
    const char* name;
    void (*use)(EvaluationState&);
    bool endElsewhere;  // the last reference dropped on another thread
    bool kept;
  };
  const KeepCase cases[] = {
      {"left as new, with an options entry pushed", [](EvaluationState& s) { s.pushOptions(EvaluatorOptions()); },
       false, true},
      {"a frame pushed and popped",
       [](EvaluationState& s) {
         pushValues(s, 1, 2);
         s.pushFrame(2);
         s.popFrame();
       },
       false, true},
      {"grown, then emptied",
       [](EvaluationState& s) {
         pushValues(s, 1, 10000);
         s.releaseDownTo(s.begin() + 1);
       },
       false, false},
      {"a value left on it", [](EvaluationState& s) { pushValues(s, 1, 1); }, false, false},
      {"ended on another thread", [](EvaluationState&) {}, true, false},
  };
  for (const KeepCase& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t owner = 0;
    std::size_t before = 0;
    std::thread([&] {
      auto active = std::make_unique<ActiveContext>();
      EvaluationState* state = &active->state();
      owner = state->getInfo().ownerThread;
      EXPECT_EQ(owner, kvu::currentThreadId());
      c.use(*state);
      std::shared_ptr<ThreadContextInterface> context = active->context;
      active.reset();
      before = destroyedPools();
      if (c.endElsewhere)
        std::thread([&] { context.reset(); }).join();
      else
        context.reset();
      EXPECT_EQ(endedStacks(owner, before), c.kept ? 0 : 1);
      if (!c.kept) return;
      // The next context of the thread gets it, renewed for its own service
      // and program context.
      EvaluatorOptions options;
      options.flags = 0x1010;
      ActiveContext next(options);
      EXPECT_EQ(&next.state(), state);
      EXPECT_TRUE(next.state().leftAsNew());
      ASSERT_EQ(next.state().options().size(), 1u);
      EXPECT_EQ(next.state().topOptions(), options);
      EXPECT_EQ(next.state().service(), next.service);
      EXPECT_EQ(next.state().reporter()->prefix().str(), "DefaultSvc::Prg::Thread");
      EXPECT_EQ(FENU_Evaluator::currentMessageReporter(), next.state().reporter());
    }).join();
    // A kept state ends with its thread.
    EXPECT_EQ(endedStacks(owner, before), 1);
  }
}

TEST(ThreadContextsThreaded, AThreadKeepsTwoStates) {
  std::thread([] {
    auto contexts = std::make_unique<ActiveContext[]>(3);
    const std::size_t before = destroyedPools();
    contexts.reset();
    EXPECT_EQ(endedStacks(kvu::currentThreadId(), before), 1);
  }).join();
}

// The stacks registered now that thread owner made.
int registeredStacks(uint32_t owner) {
  int stacks = 0;
  ogm::MemoryPoolRegistry::instance().forEachPool([&](const std::string&, const ogm::MemoryPool& pool) {
    if (pool.name().starts_with("ResultStack:Default") && pool.getInfo().ownerThread == owner) ++stacks;
  });
  return stacks;
}

TEST(ThreadContextsThreaded, APreparedThreadsFirstContextTakesTheStateMadeAhead) {
  std::thread([] {
    const uint32_t self = kvu::currentThreadId();
    ThreadContextInterface::prepareThread();
    EXPECT_EQ(registeredStacks(self), 1);
    ThreadContextInterface::prepareThread();  // a state is kept already
    EXPECT_EQ(registeredStacks(self), 1);
    EvaluatorOptions options;
    options.flags = 0x1010;
    ActiveContext context(options);
    EXPECT_EQ(registeredStacks(self), 1);
    EXPECT_TRUE(context.state().leftAsNew());
    ASSERT_EQ(context.state().options().size(), 1u);
    EXPECT_EQ(context.state().topOptions(), options);
    EXPECT_EQ(context.state().service(), context.service);
    EXPECT_EQ(context.state().reporter()->prefix().str(), "DefaultSvc::Prg::Thread");
  }).join();
}

}  // namespace
