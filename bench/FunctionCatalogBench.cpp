/*
 * Times two ways to reach a native function of two arguments, through a function cell asked for
 * its Int and through a bare pointer, and the choice of one overload among three by its type. The
 * two call benchmarks run inside an ActiveFrame, which makes a context current on the thread and
 * puts 20 and 22 in a frame, so each call computes 42. The overload benchmark sets up no frame: it
 * fills a library once, then requests and releases a cell per iteration.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <new>

#include "fenucore/evaluator/EvBinaryFunctionCell.h"
#include "fenucore/evaluator/EvClosureCell.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/ServiceInterface.h"
#include "fenucore/evaluator/ThreadContextInterface.h"
#include "fenucore/evaluator/tests/support/TestService.h"

namespace {

using FENU_Evaluator::EvCell;

// A native entry as a module gives it: the sum of two Int arguments.
[[gnu::noinline]] void addEntry(EvCell* result, EvCell* argumentBase) {
  // Arguments are counted from 1, so argumentBase[0] is not touched. The result is constructed in
  // the caller's storage, which need not hold a cell before.
  new (result) FENU_Evaluator::EvIntegerCell(argumentBase[1].asInt() + argumentBase[2].asInt());
}

struct ActiveFrame {
  // The order matters: the context must be current and both arguments pushed before pushFrame(2)
  // makes them arguments 1 and 2.
  ActiveFrame() {
    auto service = std::make_shared<fenu_test::TestService>();
    auto program = service->createProgramContext(nullptr, FENU_Evaluator::ProgramConfiguration());
    context = program->createThreadContext();
    context->pushOnThread();
    FENU_Evaluator::EvaluationState& state = context->evaluationState();
    state.pushMoved(FENU_Evaluator::EvIntegerCell(20));
    state.pushMoved(FENU_Evaluator::EvIntegerCell(22));
    state.pushFrame(2);
  }
  // Undoes the constructor in reverse, so it has to run on the same thread, with this frame on top
  // again.
  ~ActiveFrame() {
    context->evaluationState().popFrame();
    context->popFromThread();
  }
  std::shared_ptr<FENU_Evaluator::ThreadContextInterface> context;
};

void BM_BinaryFunctionCellAsInt(benchmark::State& state) {
  ActiveFrame frame;
  const FENU_DataTypes::DataType type = FENU_Evaluator::typeFromSignature("( Int * Int -> Int )");
  EvCell* cell = FENU_Evaluator::newBinaryFunctionCell(addEntry, type);
  for (auto _ : state) {
    // Hides where the pointer comes from, so the compiler cannot resolve the call ahead of time or
    // move it out of the loop.
    benchmark::DoNotOptimize(cell);
    benchmark::DoNotOptimize(cell->asInt());
  }
  EvCell::releaseAndFree(cell);
}

// The same entry called through a pointer into a cell of the caller's.
void BM_BinaryEntryDirectCall(benchmark::State& state) {
  ActiveFrame frame;
  FENU_Evaluator::BinaryFunctionEntry entry = addEntry;
  // Room for one 16-byte cell. Each iteration constructs a new Int over the last one, with no
  // release between.
  alignas(16) unsigned char result[16];
  for (auto _ : state) {
    benchmark::DoNotOptimize(entry);
    entry(reinterpret_cast<EvCell*>(result), FENU_Evaluator::currentEvaluationState().argumentBase());
    benchmark::DoNotOptimize(std::launder(reinterpret_cast<EvCell*>(result))->payload());
  }
}

class Overload : public FENU_Evaluator::EvClosureBaseCell {
 public:
  // The three subclasses inherit this, so each request ends in the same one-cell allocation; they
  // only give addFunction distinct types.
  EvCell* newInstance() override { return new (FENU_Evaluator::allocateCells<1>()) Overload(); }
};
class IntOverload final : public Overload {};
class FloatOverload final : public Overload {};
class AnyOverload final : public Overload {};

class BenchLibrary final : public FENU_Evaluator::LowLevelLibrary {
 public:
  const char* name() const override { return "Bench Library"; }
};

// A cell by name among three overloads: the second is exact, and a request
// that only the third, polymorphic one accepts.
void BM_NewFunctionCellThreeOverloads(benchmark::State& state, const char* request) {
  static const FENU_DataTypes::DataType intType = FENU_Evaluator::typeFromSignature("( Int -> Int )");
  static const FENU_DataTypes::DataType floatType = FENU_Evaluator::typeFromSignature("( Float -> Float )");
  static const FENU_DataTypes::DataType anyType = FENU_Evaluator::typeFromSignature("( '1 -> '1 )");
  BenchLibrary library;
  library.declareFunction("f", anyType, "Overloaded.");
  library.addFunction<IntOverload>("f", intType, nullptr, true);
  library.addFunction<FloatOverload>("f", floatType, nullptr, true);
  library.addFunction<AnyOverload>("f", anyType, nullptr, true);
  // Parsed before the loop, so the timing covers the look-up and the cell but not the signature
  // text.
  const FENU_DataTypes::DataType requested = FENU_Evaluator::typeFromSignature(request);
  const std::string_view name("f");
  for (auto _ : state) {
    EvCell* cell = library.newFunctionCell(name, requested);
    benchmark::DoNotOptimize(cell);
    EvCell::releaseAndFree(cell);
  }
}

BENCHMARK(BM_BinaryFunctionCellAsInt);
BENCHMARK(BM_BinaryEntryDirectCall);
BENCHMARK_CAPTURE(BM_NewFunctionCellThreeOverloads, exact_second, "( Float -> Float )");
// String fits neither the Int nor the Float overload; only ( '1 -> '1 ) accepts it, with '1 as
// String.
BENCHMARK_CAPTURE(BM_NewFunctionCellThreeOverloads, compatible_third, "( String -> String )");

}  // namespace
