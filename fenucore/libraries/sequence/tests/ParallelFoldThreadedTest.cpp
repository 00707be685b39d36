// The chunked fold (Threaded tests, also run under ThreadSanitizer): the
// initial value once per chunk and once more, the inputs that stay on the
// calling thread, and a failing chunk.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/ParallelEvaluator.h"
#include "fenucore/evaluator/ThreadContextInterface.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/libraries/sequence/SequenceAlgorithms.h"
#include "fenucore/libraries/sequence/tests/SequenceTestSupport.h"

namespace {

using FENU_Evaluator::EvException;
using FENU_Libraries::SequenceAlgorithms;
using namespace fenu_test;
using Ints = std::vector<int64_t>;

// Must be called on the thread that started the fold, because it compares the recorded contexts
// with the one active there. A single differing context is enough, and a function that was not
// called gives false.
bool foldRanInJobs(const NativeFunction& f) {
  for (const auto& context : f.contexts)
    if (context.get() != FENU_Evaluator::ThreadContextInterface::active()) return true;
  return false;
}

// cell refers to native, so native is declared first and is destroyed last. The body may be set
// after the cell is built for the same reason: the cell sees the function itself, not a copy.
struct SumFunction {
  SumFunction() : cell(native) {
    native.body = [](const Ints& a) { return a[0] + a[1]; };
  }
  NativeFunction native;
  NativeFunctionCell cell;
};

TEST(ParallelFoldThreaded, TheInitialValueEntersOncePerChunkAndOnceMore) {
  ActiveContext active({}, 8);
  // The chunks the group cuts 1000 items into on this queue.
  const uint64_t k = FENU_Evaluator::ParallelEvaluator::JobGroup(1000, false).chunkCount();
  // With a single chunk the fold would stay on the calling thread and the checks below would say
  // nothing about jobs.
  ASSERT_GE(k, 2u);
  for (int64_t init : {0, 1}) {
    SCOPED_TRACE(init);
    for (bool array : {true, false}) {
      SumFunction sum;
      // intRange includes its last value and intRangeList leaves out its end, hence 1000 and 1001
      // for the same 1000 items. The range list is an array segment, which can be cut into chunks,
      // unlike linked elements.
      OwnedCell input = array ? arrayCell(intRange(1, 1000)) : OwnedCell(SequenceAlgorithms::intRangeList(1, 1001, 1));
      OwnedCell result(array ? SequenceAlgorithms::arrayFold(*input, intCell(init).release(), sum.cell)
                             : SequenceAlgorithms::listFold(*input, intCell(init).release(), sum.cell));
      // The items sum to 1000 * 1001 / 2 = 500500. Each of the k chunks starts from the initial
      // value, and so does the joining of their results: with k = 4 and an initial value of 1 the
      // sum is 500505, from 1004 calls. Only a neutral initial value, 0 for a sum, leaves the
      // result independent of the chunking.
      EXPECT_EQ(result->payloadInt(), 500500 + init * static_cast<int64_t>(k + 1));
      EXPECT_TRUE(foldRanInJobs(sum.native));
      // One call per element, and one per chunk result.
      EXPECT_EQ(sum.native.calls.size(), 1000 + k);
    }
  }
}

TEST(ParallelFoldThreaded, LinkedListsAndSingleChunksStayOnTheCallingThread) {
  ActiveContext active({}, 8);
  struct Case {
    const char* name;
    OwnedCell input;
    int64_t sum;
  };
  std::vector<Case> cases;
  cases.push_back({"a linked list of 200", chainList(intRange(1, 200)), 20100});
  cases.push_back({"an array of 10", arrayCell(intRange(1, 10)), 55});
  cases.push_back({"an empty array", arrayCell({}), 0});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    SumFunction sum;
    // The case's name decides which kernel runs, so the names of array cases must contain "array"
    // and that of the list must not.
    const bool isArray = std::string(c.name).find("array") != std::string::npos;
    OwnedCell result(isArray ? SequenceAlgorithms::arrayFold(*c.input, intCell(1).release(), sum.cell)
                             : SequenceAlgorithms::listFold(*c.input, intCell(1).release(), sum.cell));
    // Without chunks the initial value enters just once: the array of 10 gives 55 + 1 = 56, and
    // the empty array gives back the 1 itself.
    EXPECT_EQ(result->payloadInt(), c.sum + 1);
    EXPECT_FALSE(foldRanInJobs(sum.native));
  }
}

TEST(ParallelFoldThreaded, AFailingChunkLeavesNothingHeld) {
  ActiveContext active({}, 8);
  const int64_t before = poolBlocksInUse();
  {
    NativeFunction f;
    f.body = [](const Ints& a) -> int64_t {
      // The element is the second argument, so the chunk that holds 500 fails while others may be
      // running or already done.
      if (a[1] == 500) throw std::runtime_error("no 500");
      return a[0] + a[1];
    };
    NativeFunctionCell fn(f);
    OwnedCell input = arrayCell(intRange(1, 1000));
    try {
      // The chunks all start from this one accumulator, so the fold must have released it and any
      // finished chunk's result by the time the error arrives.
      SequenceAlgorithms::arrayFold(*input, stringCell("a shared accumulator").release(), fn);
      ADD_FAILURE() << "nothing raised";
    } catch (const EvException& e) {
      // An error raised in a job reaches the caller as an EvException with code 2023 that quotes
      // the original message; a fold on the calling thread lets the runtime_error through as it
      // is.
      EXPECT_EQ(e.code, 2023);
      EXPECT_NE(std::string(e.what()).find("no 500"), std::string::npos) << e.what();
    }
    f.contexts.clear();
  }
  EXPECT_EQ(poolBlocksInUse(), before);
}

}  // namespace
