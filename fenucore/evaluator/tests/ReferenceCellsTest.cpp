// Argument, reference and proxy cells: identities, frames, lazy locals,
// self proxies and their collapse, texts, errors and kinds.
#include "fenucore/evaluator/ReferenceCells.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fenucore/evaluator/AegVisitor.h"
#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/ProgramMetaData.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/evaluator/tests/support/HandGraph.h"
#include "fenucore/evaluator/tests/support/PoolProbe.h"
#include "fenucore/evaluator/tests/support/RecordingCells.h"
#include "fenucore/types/DataType.h"
#include "fenucore/types/TypeTextParser.h"

namespace {

using FENU_Evaluator::EvCell;
using FENU_Evaluator::EvIntegerCell;
using FENU_Evaluator::EvaluationState;
using fenu_test::HandGraph;
using fenu_test::RecordingCell;

// A raw copy of a cell in storage of the test's own.
struct CellImage {
  // The storage is a plain byte array, so no cell destructor runs when the image goes out of
  // scope. The alignment is needed because the bytes are used as a cell.
  alignas(EvCell) unsigned char bytes[sizeof(EvCell)];
  // A raw copy is made without afterCopy, so the image has not been announced as another holder of
  // what the cell refers to. The source must therefore outlive the image.
  explicit CellImage(const EvCell& cell) { EvCell::rawCopy(bytes, cell); }
  // The cell was written into a byte array, so std::launder is needed to get a pointer to that
  // object from the array's address.
  EvCell& cell() { return *std::launder(reinterpret_cast<EvCell*>(bytes)); }
};

// Pushes Int arguments and a frame of them on the active state.
void pushFrameOf(EvaluationState& state, std::initializer_list<int64_t> values) {
  // The values are pushed left to right, and argument positions count from 1: after {7, 8},
  // position 2 reads 8.
  for (int64_t v : values) state.pushMoved(EvIntegerCell(v));
  // The frame's size must equal the number of cells just pushed. Each call needs a matching
  // popFrame before the test ends.
  state.pushFrame(static_cast<uint32_t>(values.size()));
}

// The framework builds a new fixture for each test, so each one starts with its own active context
// and with the recording cells reset. Evaluation counts therefore never carry over from an earlier
// test.
class ReferenceCells : public ::testing::Test {
 protected:
  void SetUp() override { RecordingCell::reset(); }
  fenu_test::ActiveContext active;
};

TEST_F(ReferenceCells, ArgumentCellsMadeApartDifferAndTheirCopiesAreTheSame) {
  EvCell* a = FENU_Evaluator::newArgumentCell(1);
  EvCell* b = FENU_Evaluator::newArgumentCell(1);
  // The position sits in the low 16 bits and a running number above them. Two cells made one after
  // the other for position 1 thus differ by exactly 0x10000, which is what keeps their identities
  // apart.
  EXPECT_EQ(b->payload() - a->payload(), 0x10000u);
  EXPECT_EQ(a->payload() & 0xFFFF, 1u);
  EXPECT_NE(a->compareIdentity(*b), 0);
  // A copy carries the same payload, running number included, and so compares as the same
  // argument.
  CellImage copy(*a);
  EXPECT_EQ(a->compareIdentity(copy.cell()), 0);
  // Position -1 must come back as -1 and not as 0xFFFF, so index() has to read the packed position
  // as a signed number.
  EvCell* negative = FENU_Evaluator::newArgumentCell(-1);
  EXPECT_EQ(static_cast<FENU_Evaluator::EvArgumentCell*>(negative)->index(), -1);
  for (EvCell* cell : {a, b, negative}) EvCell::releaseAndFree(cell);
}

TEST_F(ReferenceCells, ArgumentCellsReadTheCurrentFrame) {
  EvaluationState& state = active.state();
  pushFrameOf(state, {7, 8});
  EvCell* second = FENU_Evaluator::newArgumentCell(2);
  EXPECT_EQ(second->asInt(), 8);
  EXPECT_TRUE(second->asBool());
  // evaluate() leaves its result on top of the state's stack, and the caller must pop it.
  // evaluateToNew() instead returns a cell of its own that the caller must release and free.
  second->evaluate();
  EXPECT_EQ(state.topValue().asInt(), 8);
  state.popAndRelease();
  EvCell* value = second->evaluateToNew();
  EXPECT_EQ(value->asInt(), 8);
  EvCell::releaseAndFree(value);
  // A frame within: the arguments are the inner frame's.
  pushFrameOf(state, {1, 2, 3});
  // The cell stores a position and not a value: the same cell gives 2 under {1, 2, 3} and 8 again
  // once the inner frame is popped.
  EXPECT_EQ(second->asInt(), 2);
  state.popFrame();
  EXPECT_EQ(second->asInt(), 8);
  state.popFrame();
  EvCell::releaseAndFree(second);
}

TEST_F(ReferenceCells, AMissingArgumentEvaluatedTwiceGivesTwoCurriedArgumentsOfItsPosition) {
  EvaluationState& state = active.state();
  pushFrameOf(state, {40, 41, 42});
  // Position 3 of {40, 41, 42} is 42. Each evaluation makes a curried argument with a payload of
  // its own, so the two results have the same value but different identities.
  EvCell* missing = FENU_Evaluator::newMissingArgumentCell(3);
  EvCell* first = missing->evaluateToNew();
  EvCell* second = missing->evaluateToNew();
  EXPECT_NE(dynamic_cast<FENU_Evaluator::EvCurriedArgumentCell*>(first), nullptr);
  EXPECT_NE(first->payload(), second->payload());
  EXPECT_NE(first->compareIdentity(*second), 0);
  EXPECT_EQ(first->asInt(), 42);
  EXPECT_EQ(second->asInt(), 42);
  EXPECT_EQ(missing->asInt(), 42);
  missing->evaluate();
  EXPECT_EQ(state.topValue().asInt(), 42);
  state.popAndRelease();
  for (EvCell* cell : {missing, first, second}) EvCell::releaseAndFree(cell);
  // The frame goes last, because the asInt calls above read it.
  state.popFrame();
}

// The frame of a function with one lazy local named expression (the pair
// its wrapper pushes), whose value is the recording cell 5 around 42; the
// local is used `uses` times through an extended argument.
void callWithLocal(EvaluationState& state, EvCell& expression, int uses) {
  // The single argument only gives the frame a body; the local is found through the pair pushed
  // after it.
  pushFrameOf(state, {1});
  // The reference cell comes from the pool and is handed to the frame cell pushed next. Nothing
  // here frees it: popping the frame has to, and the caller's check of the pool's next cell
  // depends on that.
  EvCell* reference = new (FENU_Evaluator::allocateCells<1>()) FENU_Evaluator::EvUpdatableExpressionReferenceCell(&expression);
  state.pushMoved(FENU_Evaluator::EvReferenceToUpdatableDynamicCell(reference));
  EvCell* local = FENU_Evaluator::newExtendedArgumentCell(1);
  for (int i = 0; i < uses; ++i) {
    // The uses rotate through the three ways of evaluating, so three uses take asInt, evaluate and
    // evaluateToNew once each. The first one does the work and the other two must find its result.
    switch (i % 3) {
      case 0:
        EXPECT_EQ(local->asInt(), 42);
        break;
      case 1:
        local->evaluate();
        EXPECT_EQ(state.topValue().asInt(), 42);
        state.popAndRelease();
        break;
      default:
        // The declaration needs no braces only because no label follows it; a case added below
        // would jump past its initialization.
        EvCell* value = local->evaluateToNew();
        EXPECT_EQ(value->asInt(), 42);
        EvCell::releaseAndFree(value);
    }
  }
  EvCell::releaseAndFree(local);
  state.popFrame();
}

TEST_F(ReferenceCells, ALazyLocalIsEvaluatedOncePerFrameAndOnlyWhenUsed) {
  EvaluationState& state = active.state();
  EvCell* expression = HandGraph::recording(5, HandGraph::integer(42));
  // Read after the expression is built, so that only cells taken by the calls below can change
  // which cell the pool gives next.
  void* next = fenu_test::nextOfPool(1);
  callWithLocal(state, *expression, 3);
  EXPECT_EQ(RecordingCell::evaluationsOf(5), 1u);
  // A second call has a new frame, so the expression is evaluated again and the count goes from 1
  // to 2. The third call never uses the local and leaves the count at 2.
  callWithLocal(state, *expression, 3);
  EXPECT_EQ(RecordingCell::evaluationsOf(5), 2u);
  callWithLocal(state, *expression, 0);
  EXPECT_EQ(RecordingCell::evaluationsOf(5), 2u);
  EXPECT_EQ(fenu_test::nextOfPool(1), next);  // the owned cells went back
  EvCell::releaseAndFree(expression);
}

TEST_F(ReferenceCells, LazyFrameCellsRefuseCopies) {
  EvIntegerCell value(1);
  FENU_Evaluator::EvUpdatableExpressionReferenceCell reference(&value);
  try {
    reference.afterCopy();
    // Reached only if afterCopy returns, which would mean that the copy was accepted.
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    // The two cell classes throw different texts, 111 here and 1111 below, so the exact text tells
    // which of them refused.
    EXPECT_STREQ(e.what(), "111");
  }
  FENU_Evaluator::EvReferenceToUpdatableDynamicCell frameCell(nullptr);
  try {
    frameCell.afterCopy();
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "1111");
  }
}

TEST_F(ReferenceCells, AProxyCopyCollapsesIntoTheFunctionCellOnItsFirstEvaluation) {
  HandGraph graph;
  EvCell* definition = graph.definition();
  // Until it is defined, the proxy points to itself. A copy therefore holds the address of the
  // definition cell, where the finished definition will appear.
  EXPECT_EQ(definition->payloadPointer<EvCell>(), definition);
  // The copy must be taken before define, or it would be a copy of the finished call and have
  // nothing to collapse.
  CellImage copy(*definition);
  EvCell* call = HandGraph::call<FENU_Evaluator::StackPolicy_StackSaverOff>(graph.fib<FENU_Evaluator::StackPolicy_StackSaverOff>(), {HandGraph::integer(10)});
  HandGraph::define(definition, call);
  // The tenth Fibonacci number is 55. This evaluation goes through the proxy and also overwrites
  // the copy, as the class and payload checks show.
  EXPECT_EQ(copy.cell().asInt(), 55);
  EXPECT_TRUE(copy.cell().sameClassAs(*definition));
  EXPECT_EQ(copy.cell().payload(), definition->payload());
  // Collapsed once; the next evaluation is the call's own.
  EXPECT_EQ(copy.cell().asInt(), 55);
}

TEST_F(ReferenceCells, AProxyWhoseDefinitionWasNeverBuiltRefusesToEvaluate) {
  EvCell* proxy = FENU_Evaluator::newUpdatableSelfProxyCell();
  // Neither the proxy nor its copy has a definition to reach, so values and text alike must throw
  // instead of following the self pointer round for ever.
  CellImage copy(*proxy);
  EXPECT_THROW(copy.cell().asInt(), std::logic_error);
  EXPECT_THROW(proxy->evaluateToNew(), std::logic_error);
  kvu::kvuStdString text;
  EXPECT_THROW(proxy->toText(text, false), std::logic_error);
  EvCell::releaseAndFree(proxy);
}

TEST_F(ReferenceCells, ProxyTextsShowTheTarget) {
  FENU_Evaluator::EvStringCell null{kvu::kvuStdString(kvu::kvuStdString::nullString())};
  FENU_Evaluator::EvStaticProxyCell proxy(&null);
  kvu::kvuStdString text;
  proxy.toText(text, false);
  EXPECT_EQ(text.str(), "*Proxy*Null");
  EvIntegerCell seven(7);
  FENU_Evaluator::EvStaticProxyCell sevenProxy(&seven);
  // The text variable still holds the previous result; the exact match below shows that toText
  // replaces it and does not append.
  sevenProxy.toText(text, false);
  EXPECT_EQ(text.str(), "*Proxy*7");
  EXPECT_EQ(sevenProxy.asInt(), 7);
  EXPECT_EQ(sevenProxy.target(), &seven);
  null.release();
}

TEST_F(ReferenceCells, TypedValuesOfAFunctionReferenceAreErrors) {
  EvIntegerCell function(0);
  FENU_Evaluator::EvFunctionReferenceCell reference(&function);
  // Returns the sub code of the exception, or -1 if nothing was thrown. An exception of another
  // type passes through and fails the test.
  auto subCodeOf = [&](auto&& ask) {
    try {
      ask();
    } catch (const FENU_Evaluator::EvException& e) {
      EXPECT_EQ(e.code, 2009);
      // rfind with start 0 can match only at the beginning, so this tests for a prefix and the
      // message may continue after it.
      EXPECT_EQ(std::string(e.what()).rfind("Typed function reference evaluation!", 0), 0u) << e.what();
      return e.subCode;
    }
    return -1;
  };
  kvu::kvuStdString text;
  // The error code is 2009 throughout; the sub code, from 1 to 5, tells which typed value was
  // asked for.
  EXPECT_EQ(subCodeOf([&] { reference.asInt(); }), 1);
  EXPECT_EQ(subCodeOf([&] { reference.asFloat(); }), 2);
  EXPECT_EQ(subCodeOf([&] { reference.asBool(); }), 3);
  EXPECT_EQ(subCodeOf([&] { reference.asDateTime(); }), 4);
  EXPECT_EQ(subCodeOf([&] { reference.asString(text); }), 5);
}

// Metadata that knows one cell's type.
class OneTypeMetaData : public FENU_Evaluator::ProgramMetaData::Imp {
 public:
  explicit OneTypeMetaData(const EvCell* known) : known_(known) {}
  bool originDataType(EvCell& cell, FENU_DataTypes::DataType& out) override {
    // Cells are matched by address, so another integer cell with the same value is still unknown.
    if (&cell != known_) return false;
    out.assign(FENU_DataTypes::ParseDataType("( Int -> Int )"));
    return true;
  }

 private:
  const EvCell* known_;
};

std::string typeText(EvCell& cell) {
  FENU_DataTypes::DataType type;
  cell.getDataType(type);
  return type->GetText().str();
}

TEST_F(ReferenceCells, TypesComeFromTheProgramsRecordsOrAreTypeVariableOne) {
  EvIntegerCell function(0), other(0);
  FENU_Evaluator::EvFunctionReferenceCell reference(&function);
  FENU_Evaluator::EvNamedExpReferenceCell otherReference(&other);
  EXPECT_EQ(typeText(reference), "Undefined");
  FENU_Evaluator::setProgramMetaData(new OneTypeMetaData(&function));  // the program context owns it
  // The text is printed from the parsed type, so the spaces inside the parentheses of the source
  // text are gone.
  EXPECT_EQ(typeText(reference), "(Int -> Int)");
  EXPECT_EQ(typeText(otherReference), "Undefined");
  // This constructor takes the whole payload: position 1 in the low 16 bits and running number 1
  // above it.
  FENU_Evaluator::EvArgumentCell argument(0x10001);
  FENU_Evaluator::EvExtendedArgumentCell local(1);
  EXPECT_EQ(typeText(argument), "'1");
  EXPECT_EQ(typeText(local), "'1");
  // The metadata holds the address of a local cell, so it must be taken out before that cell goes
  // out of scope.
  FENU_Evaluator::setProgramMetaData(nullptr);
}

// The graph-visitor operation that each cell's accept calls.
class ReferenceKinds : public FENU_Evaluator::DefaultAegVisitor_Full {
 public:
  void VisitCell(EvCell&) override { kind = 0; }
  void VisitIndirectionCell(EvCell&) override { kind = 2; }
  void VisitReferenceToUpdatableDynamicCell(EvCell&) override { kind = 3; }
  void VisitArgumentCell(EvCell&) override { kind = 7; }
  void VisitCurriedArgumentCell(EvCell&) override { kind = 8; }
  void VisitMissingArgumentCell(EvCell&) override { kind = 9; }
  void VisitExtendedArgumentCell(EvCell&) override { kind = 10; }
  void VisitFunctionReferenceCell(EvCell&) override { kind = 29; }
  void VisitNamedExpReferenceCell(EvCell&) override { kind = 30; }
  // Stays -1 if accept calls none of the operations overridden above, which matches no expected
  // kind.
  int kind = -1;
};

TEST_F(ReferenceCells, KindsAndFrameIndependence) {
  EvIntegerCell target(0);
  FENU_Evaluator::EvArgumentCell argument(1);
  FENU_Evaluator::EvCurriedArgumentCell curried(1);
  FENU_Evaluator::EvMissingArgumentCell missing(1);
  FENU_Evaluator::EvExtendedArgumentCell local(1);
  FENU_Evaluator::EvFunctionReferenceCell function(&target);
  FENU_Evaluator::EvNamedExpReferenceCell named(&target);
  FENU_Evaluator::EvStaticProxyCell proxy(&target);
  FENU_Evaluator::EvUpdatableSelfProxyCell self;
  FENU_Evaluator::EvReferenceToUpdatableDynamicCell frameCell(nullptr);
  FENU_Evaluator::EvUpdatableExpressionReferenceCell lazy(&target);
  // Static proxies, self proxies and lazy expression references are all visited as indirections,
  // kind 2. Argument, curried and extended argument cells depend on the frame, whereas a missing
  // argument counts as independent.
  struct Row {
    EvCell& cell;
    int kind;
    bool frameIndependent;
  } rows[] = {{argument, 7, false}, {curried, 8, false}, {missing, 9, true},   {local, 10, false},
              {function, 29, true}, {named, 30, true},   {proxy, 2, true},     {self, 2, true},
              {frameCell, 3, true}, {lazy, 2, true}};
  for (Row& row : rows) {
    // A new visitor for each row keeps the previous row's kind from hiding an accept that calls
    // nothing.
    ReferenceKinds kinds;
    row.cell.accept(kinds);
    EXPECT_EQ(kinds.kind, row.kind) << FENU_Evaluator::getCellClassName(row.cell).str();
    EXPECT_EQ(row.cell.isFrameIndependent(), row.frameIndependent) << row.kind;
  }
}

// Eight threads collapse one copy at once: one of them copies.
TEST(ReferenceCellsThreaded, EightThreadsCollapseOneCopyOnce) {
  EvIntegerCell body(99);
  EvCell* definition = FENU_Evaluator::newUpdatableSelfProxyCell();
  // Taken while the definition is still a proxy, so the copy points to the definition cell.
  CellImage copy(*definition);
  // The body is written over the definition in place. The address held by the copy stays the same
  // but now leads to the integer 99.
  EvCell::rawCopy(definition, body);
  std::atomic<int> ready{0}, copied{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      // Each thread spins until all eight have arrived, so that the collapses overlap. The 8 in
      // the wait must equal the number of threads started, or they would spin for ever.
      ready.fetch_add(1);
      while (ready.load() < 8) {
      }
      // collapse returns true only to the thread that did the copying, so the sum over eight
      // threads must be 1.
      if (FENU_Evaluator::EvUpdatableSelfProxyCell::collapse(copy.cell())) copied.fetch_add(1);
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(copied.load(), 1);
  EXPECT_TRUE(copy.cell().sameClassAs(body));
  EXPECT_EQ(copy.cell().asInt(), 99);
  // The definition now holds a plain integer, so only its memory is given back.
  FENU_Evaluator::freeCells<1>(definition);
}

}  // namespace
