// Debug mode through the Core library's debug functions: switching and
// reading it, the argument passed through, one bit per service shared by
// its programs and threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "fenucore/evaluator/ServiceInterface.h"
#include "fenucore/evaluator/ThreadContextInterface.h"
#include "fenucore/libraries/BuiltinCells.h"
#include "fenucore/libraries/tests/CoreGraph.h"

namespace {

using namespace fenu_test;
using FENU_Libraries::TakenCell;

// Exercises the debug functions by building call cells from the catalog and evaluating them, then
// looking at the mode through debugIsOn and debugState. Both helpers build a fresh cell for each
// reading, evaluate it on the thread context active on the calling thread, and release it. The
// tests cover the order of argument and switch, the value passed through, the sharing of the mode
// between programs of one service, and concurrent switching.
bool debugIsOn(const CoreContext& context) {
  const Root cell(context.call("debugIsOn", "( -> Bool )", {}));
  return cell->asBool();
}

// Evaluates the call to a value cell first and reads the text from that. The text is null, not
// merely empty, while the mode is off.
kvu::kvuStdString debugState(const CoreContext& context) {
  const Root cell(context.call("debugState", "( -> String )", {}));
  const TakenCell value(cell->evaluateToNew());
  kvu::kvuStdString text;
  value->asString(text);
  return text;
}

TEST(DebugFunctions, SwitchAfterTheArgumentAndReport) {
  CoreContext context;
  EXPECT_FALSE(debugIsOn(context));
  EXPECT_TRUE(debugState(context).isNull());
  struct Case {
    const char* name;
    bool before;
    bool after;
  };
  // debugOn(debugIsOn()) / debugOff(debugIsOn()) from both states: the
  // argument sees the mode before the switch.
  const Case cases[] = {{"debugOn", false, true}, {"debugOn", true, true}, {"debugOff", true, false},
                        {"debugOff", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.before ? " from on" : " from off"));
    // Sets the starting mode directly on the service, so a case does not depend on what the
    // previous one left behind.
    context.service->setDebugMode(c.before);
    const Root cell(context.call(c.name, "( Bool -> Bool )", {context.call("debugIsOn", "( -> Bool )", {})}));
    // The call returns the argument's value, and the argument reads the mode. For debugOn from off
    // this is false although the mode is on right afterwards; a switch made before the argument
    // was evaluated would give true.
    EXPECT_EQ(cell->asBool(), c.before);
    EXPECT_EQ(debugIsOn(context), c.after);
    const kvu::kvuStdString state = debugState(context);
    if (c.after)
      EXPECT_EQ(state.str(), "...debug...");
    else
      EXPECT_TRUE(state.isNull());
  }
}

TEST(DebugFunctions, TheArgumentPassesUnchanged) {
  CoreContext context;
  // A list value, through evaluate onto the stack.
  const Root onList(context.call("debugOn", "( List[Int] -> List[Int] )",
                                 {FENU_Evaluator::newListLiteralCell({integer(1), integer(2)}, true)}));
  onList->evaluate();
  kvu::kvuStdString text;
  context.state().topValue().toText(text, false);
  context.state().popAndRelease();
  EXPECT_EQ(text.str(), "[1, 2]");
  // A function value: the same reference.
  EvCell* definition = FENU_Evaluator::newUpdatableSelfProxyCell();
  EvCell::moveTo(integer(3), *definition);
  const Root offFunction(
      context.call("debugOff", "( ( -> Int ) -> ( -> Int ) )", {FENU_Evaluator::newFunctionReferenceCell(definition)}));
  {
    const TakenCell value(offFunction->evaluateToNew());
    // The payload still points to the same definition, so the reference was handed on and the
    // function behind it was not evaluated to 3.
    EXPECT_EQ(value->payloadPointer<EvCell>(), definition);
  }
  // The list call above had switched the mode on, so finding it off shows that debugOff took
  // effect for a function value too.
  EXPECT_FALSE(debugIsOn(context));
  EvCell::releaseAndFree(definition);

  // An argument that raises leaves the mode alone.
  const Root raising(context.call("debugOn", "( Int -> Int )",
                                  {context.call("__operator_bin_/", "( Int * Int -> Int )", {integer(1), integer(0)})}));
  // The division by zero raises while the argument is evaluated, before the switch. The mode was
  // off at this point, so a switch made too early would be seen below.
  EXPECT_ANY_THROW(raising->asInt());
  EXPECT_FALSE(debugIsOn(context));
}

TEST(DebugFunctions, OneBitPerServiceSetFromItsOptions) {
  FENU_Evaluator::EvaluatorOptions options;
  options.flags = FENU_Evaluator::EvaluatorOptions::kDebugMode;
  CoreContext context(options);
  EXPECT_TRUE(debugIsOn(context));
  // A second program of the same service sees a change made by the first.
  const Root off(context.call("debugOff", "( Int -> Int )", {integer(0)}));
  // Evaluated only for its effect on the mode; the value is the argument 0.
  off->asInt();
  auto program = context.service->createProgramContext(nullptr, FENU_Evaluator::ProgramConfiguration());
  auto other = program->createThreadContext();
  // From here on evaluation uses the second program's thread context. The first context still
  // supplies the catalog from which the cells are made.
  other->pushOnThread();
  EXPECT_FALSE(debugIsOn(context));
  const Root on(context.call("debugOn", "( Int -> Int )", {integer(0)}));
  on->asInt();
  // Back to the first program's context, so that the next reading checks the opposite direction: a
  // change made under the second program.
  other->popFromThread();
  EXPECT_TRUE(debugIsOn(context));
  // Another service keeps its own bit.
  CoreContext separate;
  EXPECT_FALSE(debugIsOn(separate));
}

TEST(DebugFunctions, ThreadedTogglesOfOneService) {
  CoreContext context;
  constexpr int kThreads = 4;
  constexpr int kRounds = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop goes on changing t. The context can be
    // captured by reference since the threads are joined before it goes out of scope.
    threads.emplace_back([&context, t] {
      // Each thread evaluates on a thread context of its own; only the program and its service are
      // shared.
      auto threadContext = context.program->createThreadContext();
      threadContext->pushOnThread();
      {
        const Root on(context.call("debugOn", "( Int -> Int )", {integer(t)}));
        const Root off(context.call("debugOff", "( Int -> Int )", {integer(t)}));
        const Root read(context.call("debugIsOn", "( -> Bool )", {}));
        for (int i = 0; i < kRounds; ++i) {
          // Neighbouring threads switch in opposite directions in the same round: with i = 0,
          // threads 0 and 2 call debugOn, 1 and 3 debugOff. Either way the call must return its
          // own argument t.
          EXPECT_EQ(((t + i) % 2 == 0 ? on : off)->asInt(), t);
          // The value is not compared, because another thread may switch the mode at any moment.
          read->asBool();
        }
      }
      // The inner block ends first, so the cells are released while the thread context is still
      // active.
      threadContext->popFromThread();
    });
  }
  for (std::thread& thread : threads) thread.join();
  // With all threads joined the mode is predictable again, and both settings must still be seen.
  context.service->setDebugMode(true);
  EXPECT_TRUE(debugIsOn(context));
  context.service->setDebugMode(false);
  EXPECT_FALSE(debugIsOn(context));
}

}  // namespace
