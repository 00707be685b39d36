// The Parallelization library through the catalogue's cells (Threaded
// tests, also run under ThreadSanitizer): the modes inside the markers and
// their function forms, the options stack after a failing argument, and the
// _par forms running in chunks whatever the mode, at their own thresholds.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/evaluator/ThreadContextInterface.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/evaluator/tests/TestLibraries.h"
#include "fenucore/libraries/sequence/SequenceRanges.h"
#include "fenucore/libraries/sequence/tests/SequenceTestSupport.h"
#include "fenucore/libraries/tests/CoreGraph.h"

namespace {

using FENU_Evaluator::EvaluatorOptions;
using FENU_Evaluator::EvException;
using FENU_Evaluator::ScopedEvaluatorOptions;
using namespace fenu_test;
using Ints = std::vector<int64_t>;

// The markers are expected to leave 0x15 on top of the options for parallel and 0x23 for
// sequential; 0x05 is the mode most marker cases start from, in which neither marker is in force.
constexpr uint8_t kMarkedParallel = 0x15, kMarkedSequential = 0x23, kAutoMode = 0x05;

EvaluatorOptions modeOptions(uint8_t m) {
  EvaluatorOptions options;
  options.evaluationMode = m;
  return options;
}

// Reads the top of the options stack, so it sees the entry a marker pushed last and shows the
// outer one again once that is popped.
uint8_t currentMode() { return FENU_Evaluator::currentEvaluationState().topOptions().evaluationMode; }

// An Int argument that notes the mode it is evaluated in, or fails.
class ModeProbeCell final : public EvCell {
 public:
  // Static because the probe cells are handed to the call and are out of the test's reach
  // afterwards. All probes share it without a lock, so clear it before each case and never
  // evaluate probes in several jobs at once.
  static inline std::vector<uint8_t> modes;

  // The payload is the flag: 1 makes the evaluation throw, 0 makes it give the Int 1.
  explicit ModeProbeCell(bool fails = false) : EvCell(fails ? 1 : 0) {}
  EvCell* evaluateToNew() override {
    // Noted before the throw, so a failing probe adds an entry too; a test must compare the list
    // before it evaluates one.
    modes.push_back(currentMode());
    if (payload() != 0) throw std::runtime_error("the argument fails");
    return intCell(1).release();
  }
};

// Compares with the context active on the calling thread, so call it from the test's own thread
// after the evaluation. One call in another context is enough for true; a function that was never
// called gives false.
bool parRanInJobs(const NativeFunction& f) {
  for (const auto& context : f.contexts)
    if (context.get() != FENU_Evaluator::ThreadContextInterface::active()) return true;
  return false;
}

class ParallelLibraryThreaded : public ::testing::Test {
 protected:
  // A name that the catalogue lacks for exactly this type throws here, so a mistyped signature
  // fails with its text instead of reaching fill with null. The arguments are raw cells that their
  // owners have already released to the call.
  EvCell* call(const char* name, const char* type, std::initializer_list<EvCell*> arguments) {
    EvCell* cell = active.service->libraries().catalog().newFunctionCell(name, signature(type));
    if (cell == nullptr) throw std::logic_error(std::string("no ") + name + " for " + type);
    return CoreContext::fill(cell, arguments);
  }
  OwnedCell value(EvCell* call) {
    Root cell(call);
    return OwnedCell(cell->evaluateToNew());
  }
  // The cell records its calls in f itself, which the tests read afterwards, so f must outlive the
  // cell.
  static EvCell* fn(NativeFunction& f) { return makeCell<NativeFunctionCell>(f).release(); }
  static EvCell* probe(bool fails = false) { return makeCell<ModeProbeCell>(fails).release(); }

  // GoogleTest builds a new fixture for each test, so options or stack entries of one test cannot
  // reach the next.
  ActiveContext active{{}, 8, FENU_Evaluator::libraryCreators()};
};

TEST_F(ParallelLibraryThreaded, MarkersSetTheModeUnlessSequentialFixedIt) {
  const char* type = "( Int -> Int )";
  struct Case {
    const char* what;
    uint8_t outside;
    // Names the inner marker and is read only when nested is set: true with the outer marker
    // parallel builds parallel(sequential(x)).
    bool sequentialInside;  // sequential(parallel(x)) instead of parallel(sequential(x))
    bool nested;
    const char* outer;
    uint8_t mode;
  };
  // Sequential wins from either side. In the third case the outer marker sets 0x23 and the inner
  // parallel leaves it; in the fourth the outer sets 0x15 and the inner sequential replaces it
  // with 0x23.
  const Case cases[] = {
      {"parallel", kAutoMode, false, false, "parallel", kMarkedParallel},
      {"sequential", kAutoMode, false, false, "sequential", kMarkedSequential},
      {"parallel inside sequential", kAutoMode, false, true, "sequential", kMarkedSequential},
      {"sequential inside parallel", kAutoMode, true, true, "parallel", kMarkedSequential},
      {"parallel under a fixed mode", kMarkedSequential, false, false, "parallel", kMarkedSequential},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScopedEvaluatorOptions scope(active.state(), modeOptions(c.outside));
    // Taken after the scope has set the outside mode, so this is the depth each marker must return
    // to.
    const std::size_t depth = active.state().options().size();
    ModeProbeCell::modes.clear();
    EvCell* argument = probe();
    if (c.nested) argument = call(c.sequentialInside ? "sequential" : "parallel", type, {argument});
    EXPECT_EQ(value(call(c.outer, type, {argument}))->payloadInt(), 1);
    // Comparing with a list of one entry also checks that the argument is evaluated exactly once.
    EXPECT_EQ(ModeProbeCell::modes, std::vector<uint8_t>{c.mode});
    EXPECT_EQ(active.state().options().size(), depth);
    // A failing argument passes through, the options popped.
    EXPECT_THROW(value(call(c.outer, type, {probe(true)})), std::runtime_error);
    EXPECT_EQ(active.state().options().size(), depth);
    // The depth alone would not show that the entry now on top is the one from outside.
    EXPECT_EQ(currentMode(), c.outside);
  }
}

TEST_F(ParallelLibraryThreaded, AMarkedFunctionRunsEveryCallInTheMarkersMode) {
  const char* type = "( ( Int -> Int ) -> ( Int -> Int ) )";
  for (const char* marker : {"__parallel_fnc_", "__sequential_fnc_"}) {
    SCOPED_TRACE(marker);
    const bool parallel = std::string(marker) == "__parallel_fnc_";
    std::vector<uint8_t> modes;
    NativeFunction f;
    // The mode is noted before the throw, so the failing call counts in modes as well.
    f.body = [&modes](const Ints& a) -> int64_t {
      modes.push_back(currentMode());
      if (a[0] < 0) throw std::runtime_error("negative");
      return a[0] + 1;
    };
    OwnedCell marked = value(call(marker, type, {fn(f)}));
    FENU_Evaluator::EvaluationState& state = active.state();
    const std::size_t depth = state.options().size();
    for (int64_t x : {5, -1}) {
      // The failing call below skips popFrame; what it leaves on the stack is for this mark to
      // release.
      const FENU_Evaluator::EvaluationStackMark mark;
      // The argument goes on the stack first, then a frame of one argument is laid over it;
      // applyToNew finds its argument through that frame.
      state.pushMoved(FENU_Evaluator::EvIntegerCell(x));
      state.pushFrame(1);
      if (x < 0) {
        EXPECT_THROW(marked->applyToNew(), std::runtime_error);
      } else {
        EXPECT_EQ(OwnedCell(marked->applyToNew())->payloadInt(), 6);
        state.popFrame();
      }
      // Checked while the mark is still alive, so the marked function itself must have popped its
      // options, even when the body threw.
      EXPECT_EQ(state.options().size(), depth);
    }
    const uint8_t mode = parallel ? kMarkedParallel : kMarkedSequential;
    // One entry for 5 and one for -1: the mode is set again for each application, not just while
    // the marker was evaluated.
    EXPECT_EQ(modes, (std::vector<uint8_t>{mode, mode}));
    // The marked value is still a function, so reading it as an Int must throw.
    EXPECT_THROW(marked->asInt(), kvu::Exception);
  }
}

// map inside parallel goes parallel from 100 elements, where the mode auto
// needs 1000; the _par forms run in chunks even inside sequential.
TEST_F(ParallelLibraryThreaded, PathsByMarkerAndTheParFormsWhateverTheMode) {
  struct Case {
    const char* what;
    uint8_t mode;
    const char* name;
    int64_t count;
    bool marked;
    bool inJobs;
  };
  const Case cases[] = {
      {"map of 100 under auto", kAutoMode, "map", 100, false, false},
      {"map of 100 inside parallel", kAutoMode, "map", 100, true, true},
      {"map of 99 inside parallel", kAutoMode, "map", 99, true, false},
      {"map_par inside sequential", kMarkedSequential, "map_par", 1000, false, true},
      {"mapIdx_par inside sequential", kMarkedSequential, "mapIdx_par", 1000, false, true},
      {"fold_par inside sequential", kMarkedSequential, "fold_par", 1000, false, true},
      {"newArrayFn_par inside sequential", kMarkedSequential, "newArrayFn_par", 1000, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScopedEvaluatorOptions scope(active.state(), modeOptions(c.mode));
    NativeFunction f;
    // One body serves all the forms: fold_par and mapIdx_par pass two arguments, which are added,
    // while map and newArrayFn_par pass one, which is returned.
    f.body = [](const Ints& a) { return a.size() == 2 ? a[0] + a[1] : a[0]; };
    const std::string name = c.name;
    EvCell* cell;
    if (name == "newArrayFn_par") {
      cell = call(c.name, "( Int * ( Int -> Int ) -> Array[Int] )", {intCell(c.count).release(), fn(f)});
    } else if (name == "fold_par") {
      cell = call(c.name, "( Array[Int] * ( Int * Int -> Int ) * Int -> Int )",
                  {arrayCell(intRange(0, c.count)).release(), fn(f), intCell(0).release()});
    } else if (name == "mapIdx_par") {
      cell = call(c.name, "( Array[Int] * ( Int * Int -> Int ) -> Array[Int] )",
                  {arrayCell(intRange(0, c.count)).release(), fn(f)});
    } else {
      cell = call(c.name, "( Array[Int] * ( Int -> Int ) -> Array[Int] )",
                  {arrayCell(intRange(0, c.count)).release(), fn(f)});
    }
    // The whole map call becomes the marker's argument, so map chooses its path while the marker's
    // options are on top: 100 elements run in jobs here but not under auto alone.
    if (c.marked) cell = call("parallel", "( Array[Int] -> Array[Int] )", {cell});
    // The result is dropped at once; this test only asks where the calls ran.
    value(cell);
    EXPECT_EQ(parRanInJobs(f), c.inJobs);
  }
}

TEST_F(ParallelLibraryThreaded, SelectParKeepsItsThresholds) {
  struct Case {
    const char* shape;
    int64_t count;
    bool inJobs;
  };
  // The limits differ by shape: an array needs 1000 elements, a list of one segment more than 100.
  // The linked list of 300 is past the segment limit and still stays on the calling thread.
  const Case cases[] = {{"array", 999, false},   {"array", 1000, true},  {"segment", 100, false},
                        {"segment", 101, true},  {"linked", 300, false}};
  const ScopedEvaluatorOptions scope(active.state(), modeOptions(kMarkedSequential));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shape) + " of " + std::to_string(c.count));
    NativeFunction odd;
    // Stands in for an Int to Bool function: 1 keeps the element, 0 drops it.
    odd.body = [](const Ints& a) { return a[0] % 2; };
    const std::string shape = c.shape;
    const bool isArray = shape == "array";
    // The segment's array starts at -1 and the list at its element 1, so every shape holds 0 to
    // count - 1. For 101 the array has 102 cells, -1 to 100, and the list skips the first.
    OwnedCell input = isArray              ? arrayCell(intRange(0, c.count))
                      : shape == "segment" ? segmentListFrom(intRange(-1, c.count + 1), 1)
                                           : chainList(intRange(0, c.count));
    OwnedCell result = value(call("select_par", isArray ? "( Array[Int] * ( Int -> Bool ) -> Array[Int] )"
                                                        : "( List[Int] * ( Int -> Bool ) -> List[Int] )",
                                  {input.release(), fn(odd)}));
    EXPECT_EQ(parRanInJobs(odd), c.inJobs);
    Ints expected;
    // The odd values in ascending order, so the kept elements of the chunks must also be joined in
    // sequence. For 101 these are 1 to 99, 50 values.
    for (int64_t v = 1; v < c.count; v += 2) expected.push_back(v);
    EXPECT_EQ(intsOf(*result), expected);
  }
}

TEST_F(ParallelLibraryThreaded, MapIdxParOverAListTailCountsFromZeroAndNewArrayCounts) {
  NativeFunction index;
  // The index comes as the first argument and the element as the second, so the result shows the
  // indexes alone.
  index.body = [](const Ints& a) { return a[0]; };
  // The tail of a list of one array segment starts at its array's element 1.
  OwnedCell list = segmentList(intRange(100, 301));
  OwnedCell tail = value(call("tl", "( List[Int] -> List[Int] )", {list.release()}));
  // The call releases its arguments while tail keeps its own cell, so it gets a second one.
  // afterCopy must follow rawCopy to account for the copy, as both cells are released later.
  EvCell* copy = EvCell::rawCopy(FENU_Evaluator::allocateCells<1>(), *tail);
  copy->afterCopy();
  OwnedCell indexes = value(call("mapIdx_par", "( List[Int] * ( Int * Int -> Int ) -> List[Int] )", {copy, fn(index)}));
  Ints expected;
  // The tail holds 101 to 400. Counting from the start of the underlying array would give 1 to 300
  // instead of 0 to 299.
  for (int64_t i = 0; i < 300; ++i) expected.push_back(i);
  EXPECT_EQ(intsOf(*indexes), expected);
  EXPECT_TRUE(parRanInJobs(index));

  // Shared by the calls with 0 and -1, so the check at the end covers both: neither an empty array
  // nor a refused count may call the function.
  NativeFunction never;
  never.body = [](const Ints& a) { return a[0]; };
  const char* type = "( Int * ( Int -> Int ) -> Array[Int] )";
  EXPECT_EQ(textOf(*value(call("newArrayFn_par", type, {intCell(0).release(), fn(never)}))), "[#  #]");
  try {
    value(call("newArrayFn_par", type, {intCell(-1).release(), fn(never)}));
    ADD_FAILURE() << "a negative count";
  } catch (const EvException& e) {
    EXPECT_EQ(e.code, 2002);
  }
  EXPECT_TRUE(never.calls.empty());
}

}  // namespace
