// Where wrappers, cached named expressions (process and request scope),
// cached functions and their cache order, and code cells.
#include "fenucore/evaluator/CachedCells.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fenucore/evaluator/AegVisitor.h"
#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/CodeCell.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/FunctionCellFactories.h"
#include "fenucore/evaluator/NamedExpressionCells.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/ProgramMetaData.h"
#include "fenucore/evaluator/StackPolicy.h"
#include "fenucore/evaluator/TupleCells.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/evaluator/tests/support/HandGraph.h"
#include "fenucore/evaluator/tests/support/PoolProbe.h"
#include "fenucore/types/DataType.h"
#include "fenucore/types/TypeTextParser.h"

namespace {

using FENU_Evaluator::CachedValueScope;
using FENU_Evaluator::EvCell;
using FENU_Evaluator::EvFloatCell;
using FENU_Evaluator::EvIntegerCell;
using FENU_Evaluator::EvaluationState;
using fenu_test::HandGraph;

// What a counting expression does when evaluated, by its id (the payload).
struct Behaviour {
  // Counts evaluations that later fail as well. It is atomic because the threaded tests evaluate
  // on several threads.
  std::atomic<int> evaluations{0};
  // How many of the coming evaluations throw; each failure takes one off.
  std::atomic<int> throwsLeft{0};
  // Keeps an evaluation running long enough for other threads to arrive while it is unfinished.
  std::chrono::milliseconds delay{0};
  // Called on each evaluation before the value is made (null: nothing).
  std::function<void(int evaluation)> during;
};

// Indexed by the payload of a CountingExpression, so ids must stay below 8. Being global, the
// counts outlive a test and are cleared in SetUp.
std::array<Behaviour, 8> behaviours;

// Goes field by field, because a struct with atomic members cannot be assigned as a whole.
void resetBehaviours() {
  for (Behaviour& b : behaviours) {
    b.evaluations = 0;
    b.throwsLeft = 0;
    b.delay = std::chrono::milliseconds(0);
    b.during = nullptr;
  }
}

// evaluate and evaluateToNew of a test cell through its evaluateTo.
template <class Base>
class ThroughEvaluateTo : public Base {
 public:
  using Base::Base;
  // The value's content moves onto the evaluation stack, so afterwards its emptied block is freed
  // without releasing the content a second time.
  void evaluate() override {
    EvCell* value = evaluateToNew();
    FENU_Evaluator::currentEvaluationState().pushMoved(*value);
    FENU_Evaluator::freeCells<1>(value);
  }
  // The caller owns the returned cell. The block first gets an empty EvCell, which evaluateTo then
  // builds the value over.
  EvCell* evaluateToNew() override {
    EvCell* out = new (FENU_Evaluator::allocateCells<1>()) EvCell();
    this->evaluateTo(*out);
    return out;
  }
};

// An expression whose value is the Int id * 100 + the number of its
// evaluations so far, plus argument 1 of the frame when that is an Int; it
// counts every evaluation and throws while told to.
class CountingExpression : public ThroughEvaluateTo<EvCell> {
 public:
  explicit CountingExpression(uint64_t id) noexcept : ThroughEvaluateTo(id) {}

  // The order matters to the expected numbers. The count rises before the throw, so after one
  // failure the next value of id 1 is 102 and not 101. The throw comes before anything is written
  // to out.
  void evaluateTo(EvCell& out) override {
    Behaviour& b = behaviours[payload()];
    // Kept in a local so that evaluations started meanwhile, by another thread or from the during
    // hook, do not change the value this one produces.
    const int evaluation = ++b.evaluations;
    if (b.delay.count() > 0) std::this_thread::sleep_for(b.delay);
    if (b.during) b.during(evaluation);
    if (b.throwsLeft.load() > 0) {
      --b.throwsLeft;
      throw std::runtime_error("expression failed");
    }
    EvaluationState& state = FENU_Evaluator::currentEvaluationState();
    // The argument count is tested first, so argument 1 is read only when the current frame has
    // one. An argument of another class, such as a Float or a tuple, adds nothing.
    const bool intArgument = state.currentArgumentCount() > 0 &&
                             state.argument(1).classIdentity() == FENU_Evaluator::primitiveCellKinds().integer;
    const int64_t argument = intArgument ? state.argument(1).asInt() : 0;
    // Id 1 on its second evaluation with argument 5 gives 100 + 2 + 5 = 107, so a result tells
    // which evaluation produced it.
    new (&out) EvIntegerCell(static_cast<int64_t>(payload()) * 100 + evaluation + argument);
  }
};

EvCell* countingExpression(uint64_t id) {
  return new (FENU_Evaluator::allocateCells<1>()) CountingExpression(id);
}

// A cell whose value is three times its sub-cell's Int value, read three
// times.
class ThriceCell : public ThroughEvaluateTo<FENU_Evaluator::EvClosureCell<1, 0>> {
 public:
  // Each asInt asks the sub-cell anew, so a sub-cell that kept no value would be evaluated three
  // times and the sum would mix three different numbers.
  void evaluateTo(EvCell& out) override {
    int64_t sum = 0;
    for (int i = 0; i < 3; ++i) sum += subCell(0).asInt();
    new (&out) EvIntegerCell(sum);
  }
};
// The cell is built in a block from allocateCells<1>(), so a field added to it must not go
// unnoticed.
static_assert(sizeof(ThriceCell) == 16);

// Owns the new cell that evaluateToNew returns, so the Int is read out before the cell is
// released.
int64_t cachedValueOf(EvCell& cell) {
  EvCell* value = cell.evaluateToNew();
  const int64_t v = value->asInt();
  EvCell::releaseAndFree(value);
  return v;
}

// Takes over the given cells: their content moves to the stack and their blocks are freed, so the
// caller must not use them afterwards. The first value in the list becomes argument 1.
void pushArguments(EvaluationState& state, std::initializer_list<EvCell*> values) {
  for (EvCell* v : values) {
    state.pushMoved(*v);
    FENU_Evaluator::freeCells<1>(v);
  }
  // The frame covers the values just pushed, so it has to come after them. An empty list still
  // gets a frame, with no arguments.
  state.pushFrame(static_cast<uint32_t>(values.size()));
}

EvCell* intValue(int64_t v) { return new (FENU_Evaluator::allocateCells<1>()) EvIntegerCell(v); }
EvCell* floatValue(double v) { return new (FENU_Evaluator::allocateCells<1>()) EvFloatCell(v); }

// The body's value for the arguments, in a frame of its own.
int64_t callWith(EvCell& cached, std::initializer_list<EvCell*> arguments) {
  // The frame must stay until the value has been computed, because both the body and the cache key
  // read the arguments from it.
  EvaluationState& state = FENU_Evaluator::currentEvaluationState();
  pushArguments(state, arguments);
  const int64_t value = cachedValueOf(cached);
  state.popFrame();
  return value;
}

// Runs body on n threads, each with a thread context of the program; fails
// and ends the process when they have not all returned within the limit,
// so that a hang cannot stall the suite.
void onThreads(int n, const std::shared_ptr<FENU_Evaluator::ProgramContextInterface>& program,
               const std::function<void(int)>& body) {
  // Join has no time limit, so finished threads are counted here and the main thread polls the
  // count.
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < n; ++t)
    threads.emplace_back([&, t] {
      // The context is pushed and popped on the thread that uses it, and the thread is counted as
      // done after the pop. An exception leaving body would end the process, so bodies that expect
      // a failure catch it themselves.
      auto context = program->createThreadContext();
      context->pushOnThread();
      body(t);
      context->popFromThread();
      ++done;
    });
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (done.load() < n) {
    if (std::chrono::steady_clock::now() > limit) {
      ADD_FAILURE() << "threads still waiting after 30 s";
      // Threads that hang can be neither joined nor abandoned here, as destroying a joinable
      // std::thread ends the process anyway.
      std::abort();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (std::thread& thread : threads) thread.join();
}

// Each test gets a new fixture object and with it a new active context, while the global
// behaviours have to be reset by hand.
class CachedCells : public ::testing::Test {
 protected:
  void SetUp() override { resetBehaviours(); }
  fenu_test::ActiveContext active;
};

// ---- where wrappers ----

class RecordingMetaData : public FENU_Evaluator::ProgramMetaData::Imp {
 public:
  // Knows the type of one cell, recognised by its address, and answers false for any other.
  explicit RecordingMetaData(const EvCell* body) : body_(body) {}
  bool originDataType(EvCell& cell, FENU_DataTypes::DataType& out) override {
    if (&cell != body_) return false;
    out.assign(FENU_DataTypes::ParseDataType("( String -> Int )"));
    return true;
  }

 private:
  const EvCell* body_;
};

// Shows that a local is lazy and is kept for one call: reading it three times costs one
// evaluation, a second call costs another, and a local that is not read costs none.
TEST_F(CachedCells, WhereLocalsAreEvaluatedOncePerCallAndOnlyWhenUsed) {
  // f(x) = used + used + used where used = <counting 1>, unused = <counting 2>
  HandGraph graph;
  CountingExpression used(1), unused(2);
  EvCell* sum = new (FENU_Evaluator::allocateCells<1>()) ThriceCell();
  // The sum's one sub-cell reads local 0 through index 1; the expected 3 * 106 comes from the
  // expression with id 1 that is placed there.
  EvCell::moveTo(FENU_Evaluator::newExtendedArgumentCell(1), sum->payloadPointer<EvCell>()[0]);
  EvCell* wrapper = FENU_Evaluator::newNamedExpContextCell(sum, 2);
  auto& where = static_cast<FENU_Evaluator::EvNamedExpFunctionContextWrapper&>(*wrapper);
  EvCell::rawCopy(&where.local(0), used);
  EvCell::rawCopy(&where.local(1), unused);
  // The count is that of the locals, not of f's single argument x.
  EXPECT_EQ(wrapper->argumentCount(), 2);
  EXPECT_TRUE(wrapper->isFunctionCell());

  // Baseline for the check at the end that the calls leave nothing behind in the evaluation state.
  const std::size_t before = active.state().cellsInUse();
  EvCell* f = graph.definition();
  HandGraph::define(f, wrapper);
  using Policy = FENU_Evaluator::StackPolicy_StackSaverOff;
  EvCell* call = graph.root(HandGraph::call<Policy>(f, {HandGraph::integer(5)}));
  // The local reads the call's argument: 100 + 1 + 5, three times.
  EXPECT_EQ(call->asInt(), 3 * 106);
  // The call cell does not keep its result: asInt above ran the function once, and cachedValueOf
  // below runs it again, giving 100 + 2 + 5 = 107 for the local.
  EXPECT_EQ(behaviours[1].evaluations, 1);
  EXPECT_EQ(behaviours[2].evaluations, 0);
  EXPECT_EQ(cachedValueOf(*call), 3 * 107);  // a second call evaluates its local again
  EXPECT_EQ(behaviours[1].evaluations, 2);
  EXPECT_EQ(behaviours[2].evaluations, 0);
  EXPECT_EQ(active.state().cellsInUse(), before);  // the lazy locals went with the frames
  EXPECT_THROW(f->afterCopy(), std::runtime_error);  // f now holds the wrapper
}

// The type question is passed on for the body, and the wrapper reports the result part of the
// answer: "( String -> Int )" becomes "Int". With no metadata set, the type is "Undefined".
TEST_F(CachedCells, AWrapperCountsItsLocalsAndTakesItsTypeFromTheProgram) {
  EvCell* body = countingExpression(3);
  EvCell* wrapper = FENU_Evaluator::newNamedExpContextCell(body, 3);
  auto& where = static_cast<FENU_Evaluator::EvNamedExpFunctionContextWrapper&>(*wrapper);
  EXPECT_EQ(wrapper->argumentCount(), 3);
  FENU_DataTypes::DataType type;
  wrapper->getDataType(type);
  EXPECT_EQ(type->GetText().str(), "Undefined");
  // The recorder is given the address of the body inside the wrapper, since that is the cell it is
  // asked about.
  FENU_Evaluator::setProgramMetaData(new RecordingMetaData(&where.body()));
  wrapper->getDataType(type);
  EXPECT_EQ(type->GetText().str(), "Int");
  // Removes the metadata before the body it points at is released, so that later tests do not ask
  // it about a dead cell.
  FENU_Evaluator::setProgramMetaData(nullptr);

  struct Kinds : FENU_Evaluator::DefaultAegVisitor_Full {
    void VisitCell(EvCell&) override { kind = "cell"; }
    void VisitNamedExpFunctionContextWrapper(EvCell&) override { kind = "where"; }
    std::string kind;
  } kinds;
  wrapper->accept(kinds);
  EXPECT_EQ(kinds.kind, "where");
  EvCell::releaseAndFree(wrapper);  // the body goes with it; the empty locals are not released
}

// ---- cached named expressions ----

TEST_F(CachedCells, ANamedExpressionIsEvaluatedOnceAndAFailureKeepsNothing) {
  // The first evaluation fails and the second succeeds. The count of 2 at the end proves that the
  // later reads, through asInt and evaluate as well, used the kept value.
  behaviours[1].throwsLeft = 1;
  // The new cell takes over the expression, so releasing the cached cell is enough.
  EvCell* cached = FENU_Evaluator::newCachedNamedExpressionCell(countingExpression(1), CachedValueScope::kProcess);
  auto& cell = static_cast<FENU_Evaluator::EvCachedNamedExpressionCell&>(*cached);
  EXPECT_THROW(cachedValueOf(*cached), std::runtime_error);
  EXPECT_EQ(cell.cachedValue(), nullptr);
  EXPECT_EQ(cachedValueOf(*cached), 102);  // evaluated again, then kept
  EXPECT_EQ(cached->asInt(), 102);
  cached->evaluate();
  EXPECT_EQ(active.state().topValue().asInt(), 102);
  // evaluate left its result on the stack, so the test has to take it off again.
  active.state().popAndRelease();
  EXPECT_EQ(behaviours[1].evaluations, 2);
  EXPECT_EQ(cached->argumentCount(), 2);
  EXPECT_THROW(cached->afterCopy(), std::runtime_error);
  EvCell::releaseAndFree(cached);
}

// The 30 ms delay lets the other threads arrive while the first is still evaluating. They have to
// wait for its 101; a second evaluation would give 102.
TEST_F(CachedCells, ThreadedANamedExpressionReadByEightThreadsIsEvaluatedOnce) {
  behaviours[1].delay = std::chrono::milliseconds(30);
  EvCell* cached = FENU_Evaluator::newCachedNamedExpressionCell(countingExpression(1), CachedValueScope::kProcess);
  std::array<int64_t, 8> seen{};
  // Each thread writes its own element, and all are joined before the array is read, so no lock is
  // needed.
  onThreads(8, active.program, [&](int t) { seen[t] = cachedValueOf(*cached); });
  EXPECT_EQ(behaviours[1].evaluations, 1);
  for (int64_t v : seen) EXPECT_EQ(v, 101);
  EvCell::releaseAndFree(cached);
}

// The evaluation counter is shared by both contexts, so the second context's value is 102, and a
// repeated read within either context returns that context's own number.
TEST_F(CachedCells, RequestScopeKeepsOneValuePerProgramContext) {
  EvCell* cached = FENU_Evaluator::newCachedNamedExpressionCell(countingExpression(1), CachedValueScope::kRequest);
  auto& cell = static_cast<FENU_Evaluator::EvCachedNamedExpressionCell&>(*cached);
  EXPECT_EQ(cachedValueOf(*cached), 101);
  EXPECT_EQ(cachedValueOf(*cached), 101);
  {
    fenu_test::ActiveContext other;  // another request
    EXPECT_EQ(cachedValueOf(*cached), 102);
    EXPECT_EQ(cachedValueOf(*cached), 102);
    EXPECT_EQ(other.program->cachedValues().size(), 1u);
  }
  // With the inner context gone, the first one is current again and still has its own value.
  EXPECT_EQ(cachedValueOf(*cached), 101);
  EXPECT_EQ(behaviours[1].evaluations, 2);
  EXPECT_EQ(cell.cachedValue(), nullptr);  // nothing shared by the process
  EvCell::releaseAndFree(cached);
}

// The failure reaches just the thread that evaluated. One of the others then evaluates again and
// gets 102, which the rest read, hence one failure and two evaluations.
TEST_F(CachedCells, ThreadedRequestScopeFailureWakesTheWaitersAndTheNextComputes) {
  behaviours[1].throwsLeft = 1;
  behaviours[1].delay = std::chrono::milliseconds(30);
  EvCell* cached = FENU_Evaluator::newCachedNamedExpressionCell(countingExpression(1), CachedValueScope::kRequest);
  std::atomic<int> failures{0};
  onThreads(8, active.program, [&](int) {
    try {
      cachedValueOf(*cached);
    } catch (const std::runtime_error&) {
      ++failures;
    }
  });
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(behaviours[1].evaluations, 2);
  EXPECT_EQ(cachedValueOf(*cached), 102);
  EvCell::releaseAndFree(cached);
}

// ---- cached functions ----

class CachedFunctions : public CachedCells {
 protected:
  // The cached function does not own its body, unlike a cached named expression, so both are
  // released here, the cell that refers to the body first.
  void TearDown() override {
    EvCell::releaseAndFree(cached);
    EvCell::releaseAndFree(body);
  }
  int evaluations() const { return behaviours[1].evaluations; }

  // Declaration order counts: the base fixture's active context exists before these cells are
  // allocated, and the body before the cell that refers to it.
  EvCell* body = countingExpression(1);
  EvCell* cached = FENU_Evaluator::newCachedFunctionCell(body);
};

// The value is 100 + evaluation + first argument: (1,2) gives 102, (1,3) gives 103 and (2,2) gives
// 105. The repeated (1,3) must still give 103, where a fourth evaluation would give 105.
TEST_F(CachedFunctions, EqualArgumentsComputeOnceAndOthersAgain) {
  EXPECT_EQ(callWith(*cached, {intValue(1), intValue(2)}), 102);
  EXPECT_EQ(callWith(*cached, {intValue(1), intValue(2)}), 102);
  EXPECT_EQ(callWith(*cached, {intValue(1), intValue(3)}), 103);
  EXPECT_EQ(callWith(*cached, {intValue(2), intValue(2)}), 105);
  EXPECT_EQ(callWith(*cached, {intValue(1), intValue(3)}), 103);
  EXPECT_EQ(evaluations(), 3);
  EXPECT_EQ(static_cast<FENU_Evaluator::EvCachedFunctionCell&>(*cached).data()->entryCount(), 3u);
}

// An empty argument list is a key like any other.
TEST_F(CachedFunctions, NoArgumentsComputeOnce) {
  EXPECT_EQ(callWith(*cached, {}), 101);
  EXPECT_EQ(callWith(*cached, {}), 101);
  EXPECT_EQ(evaluations(), 1);
}

// Ordinary comparison would go wrong both ways: NaN differs from itself and would never be found
// again, while -0.0 equals 0.0 and would share an entry.
TEST_F(CachedFunctions, FloatsAreKeyedByTheirBits) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double first, second;
    int evaluations;
  };
  for (const Case& c : {Case{nan, nan, 1}, Case{nan, 1.0, 2}, Case{-0.0, 0.0, 2}, Case{2.5, 2.5, 1}}) {
    // A new cached cell for each case starts with no entries, although all of them use the
    // fixture's body.
    EvCell* fresh = FENU_Evaluator::newCachedFunctionCell(body);
    behaviours[1].evaluations = 0;
    callWith(*fresh, {floatValue(c.first)});
    callWith(*fresh, {floatValue(c.second)});
    EXPECT_EQ(evaluations(), c.evaluations) << c.first << " then " << c.second;
    EvCell::releaseAndFree(fresh);
  }
}

TEST_F(CachedFunctions, NestedKeysUseTheCacheOrderAtEveryDepth) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Builds a new tuple on each call, so a hit can come only from equal contents and not from equal
  // addresses.
  auto tupleOf = [](double a, double b) {
    auto* tuple = new (FENU_Evaluator::allocateCells<1>()) FENU_Evaluator::EvDynamicTupleCell(2);
    new (&tuple->element(0)) EvFloatCell(a);
    new (&tuple->element(1)) EvFloatCell(b);
    return static_cast<EvCell*>(tuple);
  };
  callWith(*cached, {tupleOf(nan, 1.0)});
  callWith(*cached, {tupleOf(nan, 1.0)});
  EXPECT_EQ(evaluations(), 1);
  callWith(*cached, {tupleOf(-0.0, 1.0)});
  callWith(*cached, {tupleOf(0.0, 1.0)});
  // The two zeros are different keys inside a tuple too: one evaluation for the NaN tuple and one
  // for each zero.
  EXPECT_EQ(evaluations(), 3);

  EvCell* a = tupleOf(nan, 2.0);
  EvCell* b = tupleOf(nan, 2.0);
  EvCell* c = intValue(4);
  EXPECT_EQ(FENU_Evaluator::cacheOrder(*a, *b), 0);
  EXPECT_NE(FENU_Evaluator::cacheOrder(*a, *c), 0);  // the class first
  // Swapping the operands must flip the sign, or the order could not be used to search sorted
  // keys.
  EXPECT_EQ(FENU_Evaluator::cacheOrder(*a, *c), -FENU_Evaluator::cacheOrder(*c, *a));
  for (EvCell* cell : {a, b, c}) EvCell::releaseAndFree(cell);
}

// The outer evaluation has number 1 and gives 108; the inner one has number 2 and gives 109. The
// last call returning 108 shows that the inner result did not take the entry.
TEST_F(CachedFunctions, ABodyCallingItselfWithTheSameArgumentsDoesNotWaitForItself) {
  // The body's first evaluation calls the cached function again with the
  // same argument; the inner call runs uncached.
  behaviours[1].during = [this](int evaluation) {
    // Recursing on the first evaluation alone stops the inner call from calling itself without
    // end.
    if (evaluation == 1) callWith(*cached, {intValue(7)});
  };
  EXPECT_EQ(callWith(*cached, {intValue(7)}), 101 + 7);
  EXPECT_EQ(evaluations(), 2);
  EXPECT_EQ(callWith(*cached, {intValue(7)}), 101 + 7);  // the outer value was kept
  EXPECT_EQ(evaluations(), 2);
}

// The thread whose evaluation fails keeps 0 in its slot of seen, which the loop below skips. The
// next evaluation is number 2, so the others get 100 + 2 + 3 = 105.
TEST_F(CachedFunctions, ThreadedAThrowingBodyReleasesItsWaitersAndTheNextCallComputes) {
  behaviours[1].throwsLeft = 1;
  behaviours[1].delay = std::chrono::milliseconds(30);
  std::atomic<int> failures{0};
  std::array<int64_t, 8> seen{};
  onThreads(8, active.program, [&](int t) {
    try {
      seen[t] = callWith(*cached, {intValue(3)});
    } catch (const std::runtime_error&) {
      ++failures;
    }
  });
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(evaluations(), 2);
  for (int64_t v : seen)
    if (v != 0) {
      EXPECT_EQ(v, 102 + 3);
    }
  EXPECT_EQ(callWith(*cached, {intValue(3)}), 105);
  EXPECT_EQ(evaluations(), 2);
}

TEST_F(CachedFunctions, ThreadedEightThreadsHitOneEntry) {
  // Fills the entry before the threads start, so that all their calls are hits on 100 + 1 + 9 =
  // 110.
  callWith(*cached, {intValue(9)});
  std::atomic<int> wrong{0};
  onThreads(8, active.program, [&](int) {
    for (int i = 0; i < 200; ++i)
      if (callWith(*cached, {intValue(9)}) != 110) ++wrong;
  });
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(evaluations(), 1);
}

// A memo tied to the body's address would survive the rebuild and answer 102. The right answer
// comes from the new body: 200 + 1 + 1 = 202.
TEST_F(CachedCells, ARebuiltGraphInTheSameBlocksStartsWithAnEmptyMemo) {
  EvCell* body = countingExpression(1);
  EvCell* cached = FENU_Evaluator::newCachedFunctionCell(body);
  EXPECT_EQ(callWith(*cached, {intValue(1)}), 102);
  EvCell::releaseAndFree(cached);
  // The body is freed last, so its block is the one handed out next.
  EvCell::releaseAndFree(body);

  void* reused = fenu_test::nextOfPool(1);
  EvCell* rebuilt = countingExpression(2);
  // An assertion that stops the test, since without the same address the rest would prove nothing.
  ASSERT_EQ(static_cast<void*>(rebuilt), reused);  // the new body lands where the old one was
  EvCell* again = FENU_Evaluator::newCachedFunctionCell(rebuilt);
  EXPECT_EQ(callWith(*again, {intValue(1)}), 202);
  EXPECT_EQ(static_cast<FENU_Evaluator::EvCachedFunctionCell&>(*again).body(), rebuilt);
  EvCell::releaseAndFree(again);
  EvCell::releaseAndFree(rebuilt);
}

TEST_F(CachedCells, CopiesOfACachedFunctionShareTheMemo) {
  EvCell* body = countingExpression(1);
  EvCell* cached = FENU_Evaluator::newCachedFunctionCell(body);
  alignas(EvCell) unsigned char bytes[sizeof(EvCell)];
  // rawCopy duplicates the cell's contents, and afterCopy then makes the copy a holder of the memo
  // in its own right. Both steps are needed before the original is released.
  EvCell* copy = EvCell::rawCopy(bytes, *cached);
  copy->afterCopy();
  EXPECT_EQ(callWith(*copy, {intValue(1)}), 102);
  EvCell::releaseAndFree(cached);
  EXPECT_EQ(callWith(*copy, {intValue(1)}), 102);  // the copy keeps the memo alive
  EXPECT_EQ(behaviours[1].evaluations, 1);
  // The copy lives in local storage, so it is released but its memory is not given to the pool.
  copy->release();
  EvCell::releaseAndFree(body);
}

// ---- code cells ----

TEST_F(CachedCells, ACodeCellCarriesItsTextAndCannotBeEvaluatedOrCopied) {
  EvCell* code = FENU_Evaluator::newCodeCell("it's <b>");
  kvu::kvuStdString text;
  code->toText(text, true);
  EXPECT_EQ(text.str(), "it's <b>");
  // The source form adds quotes and escapes the apostrophe with a backslash, while the markup
  // characters stay as they are.
  code->toSourceText(text, 0);
  EXPECT_EQ(text.str(), "'it\\'s <b>'");
  // A try block instead of EXPECT_THROW, because the exception's two codes are checked as well.
  try {
    code->evaluateToNew();
    FAIL() << "a code cell evaluated";
  } catch (const kvu::Exception& error) {
    EXPECT_EQ(error.code, 9);
    EXPECT_EQ(error.subCode, 23);
  }
  EXPECT_THROW(code->evaluate(), kvu::Exception);
  EXPECT_THROW(code->afterCopy(), std::runtime_error);
  EvCell::releaseAndFree(code);
}

}  // namespace
