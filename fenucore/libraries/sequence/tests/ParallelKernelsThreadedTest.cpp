// The parallel path: the decision by mode and size, the chunks the kernels
// run as jobs (Threaded tests, also run under ThreadSanitizer), their
// results against the calling thread's, and failing chunks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <typeinfo>
#include <string>
#include <vector>

#include "fenucore/evaluator/CellFactories.h"
#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/LowLevelLibrary.h"
#include "fenucore/evaluator/tests/TestLibraries.h"
#include "fenucore/evaluator/ThreadContextInterface.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/libraries/sequence/SequenceAlgorithms.h"
#include "fenucore/libraries/sequence/tests/SequenceTestSupport.h"
#include "fenucore/util/MakeSharedProtected.h"

namespace {

using FENU_Evaluator::EvaluatorOptions;
using FENU_Evaluator::EvException;
using FENU_Evaluator::ScopedEvaluatorOptions;
using FENU_Evaluator::ThreadContextInterface;
using FENU_Libraries::SequenceAlgorithms;
using namespace fenu_test;
using Ints = std::vector<int64_t>;

constexpr uint8_t kDisable = 0x23, kAuto = 0x05, kSuggest = 0x15, kForce = 0x0C;

EvaluatorOptions mode(uint8_t m) {
  EvaluatorOptions options;
  options.evaluationMode = m;
  return options;
}

std::vector<OwnedCell> cellsFrom(int64_t first, int64_t count) { return intRange(first, count); }

// The first arguments of the calls, grouped by the thread context they ran
// in, each group sorted; the calling thread's group comes first when there
// is one.
std::vector<Ints> callsByContext(const NativeFunction& f) {
  std::map<const ThreadContextInterface*, Ints> groups;
  for (std::size_t i = 0; i < f.calls.size(); ++i) groups[f.contexts[i].get()].push_back(f.calls[i].back());
  std::vector<Ints> result;
  for (auto& [context, values] : groups) {
    std::sort(values.begin(), values.end());
    if (context == ThreadContextInterface::active())
      result.insert(result.begin(), values);
    else
      result.push_back(values);
  }
  std::sort(result.begin() + (groups.count(ThreadContextInterface::active()) ? 1 : 0), result.end());
  return result;
}

bool ranInJobs(const NativeFunction& f) {
  for (const auto& context : f.contexts)
    if (context.get() != ThreadContextInterface::active()) return true;
  return false;
}

TEST(ParallelPath, TheModeAndTheCountDecide) {
  ActiveContext active;
  struct Case {
    uint8_t mode;
    const char* name;
    Ints parallelCounts;  // of -1, 1, 99, 100, 999, 1000
  };
  const Ints counts = {-1, 1, 99, 100, 999, 1000};
  const Case cases[] = {
      {kDisable, "disable", {}},
      {kAuto, "auto", {1000}},
      {kSuggest, "suggest", {100, 999, 1000}},
      {kForce, "force", {-1, 1, 99, 100, 999, 1000}},
      {kDisable | kForce, "disable and force", {}},
  };
  for (const Case& c : cases) {
    const ScopedEvaluatorOptions scope(active.state(), mode(c.mode));
    Ints parallel;
    for (int64_t n : counts)
      if (SequenceAlgorithms::parallelPathChosen(n)) parallel.push_back(n);
    EXPECT_EQ(parallel, c.parallelCounts) << c.name;
  }
}

// select and filter take chunks only for arrays from 1000 elements and for
// lists of one array segment of more than 100, whatever the mode allows.
TEST(ParallelKernelsThreaded, SelectKeepsItsOwnThresholds) {
  ActiveContext active({}, 8);
  const ScopedEvaluatorOptions scope(active.state(), mode(kForce));
  struct Case {
    const char* shape;
    int64_t count;
    bool inJobs;
  };
  const Case cases[] = {{"array", 999, false}, {"array", 1000, true},   {"segment", 100, false},
                        {"segment", 101, true}, {"linked", 200, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shape) + " of " + std::to_string(c.count));
    Function odd([](const Ints& a) { return a[0] % 2; });
    const std::string shape = c.shape;
    OwnedCell input = shape == "array"     ? arrayCell(cellsFrom(0, c.count))
                      : shape == "segment" ? segmentListFrom(cellsFrom(-1, c.count + 1), 1)
                                           : chainList(cellsFrom(0, c.count));
    OwnedCell result(shape == "array" ? SequenceAlgorithms::arrayFilter(*input, odd.cell)
                                      : SequenceAlgorithms::listFilter(*input, odd.cell));
    EXPECT_EQ(ranInJobs(odd.native), c.inJobs);
    Ints expected;
    for (int64_t v = 0; v < c.count; ++v)
      if (v % 2 != 0) expected.push_back(v);
    EXPECT_EQ(intsOf(*result), expected);
  }
}

TEST(ParallelKernelsThreaded, TwentyFiveItemsRunAsThreeJobsInChunkOrder) {
  ActiveContext active({}, 8);
  Function twice([](const Ints& a) { return 2 * a[0]; });
  OwnedCell array = arrayCell(cellsFrom(0, 25));
  auto* data = static_cast<FENU_Evaluator::EvArrayCell_Cell&>(*array).arrayData();
  OwnedCell result(SequenceAlgorithms::arrayOverBody(SequenceAlgorithms::arrayMap_parallel(*data, 0, twice.cell, false)));
  Ints firstNine, nextEight, lastEight;
  for (int64_t i = 0; i < 25; ++i) (i < 9 ? firstNine : i < 17 ? nextEight : lastEight).push_back(i);
  EXPECT_EQ(callsByContext(twice.native), (std::vector<Ints>{firstNine, nextEight, lastEight}));
  Ints doubled;
  for (int64_t i = 0; i < 25; ++i) doubled.push_back(2 * i);
  EXPECT_EQ(intsOf(*result), doubled);
}

// The index is the position in the mapped sequence on both paths, also for
// a list whose segment starts at its array's element 5.
TEST(ParallelKernelsThreaded, MapIdxOverAnInnerSegmentCountsFromZero) {
  ActiveContext active({}, 8);
  Ints expected;
  for (int64_t i = 0; i < 40; ++i) expected.push_back(i * 1000 + 105 + i);
  for (bool parallel : {true, false}) {
    Function indexed([](const Ints& a) { return a[0] * 1000 + a[1]; });
    OwnedCell list = segmentListFrom(cellsFrom(100, 45), 5);
    OwnedCell result(parallel ? SequenceAlgorithms::listMap_parallel(*list, indexed.cell, true)
                              : SequenceAlgorithms::listMap_sequential(*list, indexed.cell, true));
    EXPECT_EQ(intsOf(*result), expected) << (parallel ? "parallel" : "sequential");
    EXPECT_EQ(ranInJobs(indexed.native), parallel);
  }
}

TEST(ParallelKernelsThreaded, ResultsEqualTheCallingThreadsInEveryMode) {
  ActiveContext active({}, 4);
  Function square([](const Ints& a) { return a[0] * a[0] % 7; });
  Function above3([](const Ints& a) { return a[0] > 3 ? 1 : 0; });
  const int64_t n = 5000;
  Ints mapped, kept;
  for (int64_t i = 0; i < n; ++i) {
    mapped.push_back(i * i % 7);
    if (i * i % 7 > 3) kept.push_back(i * i % 7);
  }
  for (uint8_t m : {kDisable, kAuto, kForce}) {
    const ScopedEvaluatorOptions scope(active.state(), mode(m));
    Function index([](const Ints& a) { return a[0]; });
    OwnedCell made(SequenceAlgorithms::parallelPathChosen(n) ? SequenceAlgorithms::CreateArrayFn_parallel(n, index.cell)
                                                              : FENU_Evaluator::newArrayCellFromGenerator(n, index.cell));
    auto* data = static_cast<FENU_Evaluator::EvArrayCell_Cell&>(*made).arrayData();
    OwnedCell squares(SequenceAlgorithms::arrayOverBody(SequenceAlgorithms::arrayMap_parallel(*data, 0, square.cell, false)));
    EXPECT_EQ(intsOf(*squares), mapped);
    OwnedCell selected(SequenceAlgorithms::arrayFilter(*squares, above3.cell));
    EXPECT_EQ(intsOf(*selected), kept);
    EXPECT_EQ(ranInJobs(index.native), m != kDisable);
  }
}

TEST(ParallelKernelsThreaded, FailingChunksRaiseCode23WithALinePerJob) {
  ActiveContext active({}, 8);
  const ScopedEvaluatorOptions scope(active.state(), mode(kForce));
  struct Case {
    Ints failing;
    const char* lines;
  };
  const Case cases[] = {
      {{3}, "Error in parallel evaluation:\nError in job 0: Evaluation exception: no 3"},
      {{3, 20}, "Error in parallel evaluation:\nError in job 0: Evaluation exception: no 3\n"
                "Error in job 2: Evaluation exception: no 20"},
  };
  for (const Case& c : cases) {
    const int64_t before = poolBlocksInUse();
    {
      Function failing([&c](const Ints& a) -> int64_t {
        for (int64_t v : c.failing)
          if (a.back() == v) throw std::runtime_error("no " + std::to_string(v));
        return a.back();
      });
      OwnedCell array = arrayCell(cellsFrom(0, 25));
      auto* data = static_cast<FENU_Evaluator::EvArrayCell_Cell&>(*array).arrayData();
      for (int kernel = 0; kernel < 3; ++kernel) {
        try {
          if (kernel == 0) SequenceAlgorithms::arrayMap_parallel(*data, 0, failing.cell, true);
          if (kernel == 1) SequenceAlgorithms::arrayFilter_parallel(*data, 0, failing.cell);
          if (kernel == 2) SequenceAlgorithms::CreateArrayFn_parallel(25, failing.cell);
          ADD_FAILURE() << "kernel " << kernel << " raised nothing";
        } catch (const EvException& e) {
          EXPECT_EQ(e.code, 2023);
          EXPECT_THAT(e.what(), ::testing::HasSubstr(c.lines)) << "kernel " << kernel;
        }
      }
      failing.native.contexts.clear();
    }
    EXPECT_EQ(poolBlocksInUse(), before);
  }
}

// newArrayFn through the catalogue: the thresholds of auto (1000) and
// suggest (100), and nothing in jobs when disabled, even with force.
TEST(ParallelKernelsThreaded, NewArrayFnGoesParallelAtItsThresholds) {
  ActiveContext active({}, 8, FENU_Evaluator::libraryCreators());
  struct Case {
    uint8_t mode;
    int64_t count;
    bool inJobs;
  };
  const Case cases[] = {{kAuto, 999, false},    {kAuto, 1000, true}, {kSuggest, 99, false},
                        {kSuggest, 100, true}, {kForce, 1, true},   {kDisable | kForce, 5000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.count));
    const ScopedEvaluatorOptions scope(active.state(), mode(c.mode));
    Function index([](const Ints& a) { return a[0]; });
    EvCell* call = active.service->libraries().catalog().newFunctionCell(
        "newArrayFn", signature("( Int * ( Int -> Int ) -> Array[Int] )"));
    ASSERT_NE(call, nullptr);
    EvCell* arguments = call->payloadPointer<EvCell>();
    new (&arguments[0]) FENU_Evaluator::EvIntegerCell(c.count);
    new (&arguments[1]) NativeFunctionCell(index.native);
    OwnedCell result(call->evaluateToNew());
    EvCell::releaseAndFree(call);
    EXPECT_EQ(ranInJobs(index.native), c.inJobs);
    Ints expected;
    for (int64_t i = 0; i < c.count; ++i) expected.push_back(i);
    EXPECT_EQ(intsOf(*result), expected);
  }
}

TEST(ParallelKernelsThreaded, CountsOfNewArraysAreCheckedBeforeAnyJob) {
  ActiveContext active({}, 8);
  Function index([](const Ints& a) { return a[0]; });
  for (int64_t count : {int64_t{-1}, int64_t{1} << 32}) {
    try {
      SequenceAlgorithms::CreateArrayFn_parallel(count, index.cell);
      ADD_FAILURE() << count;
    } catch (const EvException& e) {
      EXPECT_EQ(e.code, 2002) << count;
    }
  }
  OwnedCell empty(SequenceAlgorithms::CreateArrayFn_parallel(0, index.cell));
  EXPECT_EQ(textOf(*empty), "[#  #]");
  EXPECT_TRUE(index.native.calls.empty());
}

// An argument that hands over the array value it holds, once: an array
// that nothing else holds, as a call of newArrayFn gives it.
class HandedOverArray final : public EvCell {
 public:
  explicit HandedOverArray(EvCell* array) noexcept : EvCell(reinterpret_cast<uintptr_t>(array)) {}
  EvCell* evaluateToNew() override {
    EvCell* array = payloadPointer<EvCell>();
    setPayloadPointer(nullptr);
    return array;
  }
  void release() override {
    if (EvCell* array = payloadPointer<EvCell>()) EvCell::releaseAndFree(array);
  }
};

// A value with a text ("v" and the digits of its payload) that counts the
// live ones: each copy adds one, each release takes one.
class Label final : public EvCell {
 public:
  static inline std::atomic<int> live{0};
  explicit Label(int64_t n) : EvCell(static_cast<uint64_t>(n)) { ++live; }
  void afterCopy() override { ++live; }
  void release() override { --live; }
  void asString(kvu::kvuStdString& out) override { out = ("v" + std::to_string(payloadInt())).c_str(); }
};

// A function value from Ints to Labels and from Labels to the lengths of
// their texts; 13 (an Int or a Label) throws.
class Relabel final : public EvCell {
 public:
  void applyTo(EvCell& out) override {
    EvCell& x = FENU_Evaluator::currentEvaluationState().argument(1);
    if (x.payloadInt() == 13) throw std::runtime_error("no 13");
    if (dynamic_cast<Label*>(&x) != nullptr) {
      kvu::kvuStdString text;
      x.asString(text);
      new (&out) FENU_Evaluator::EvIntegerCell(static_cast<int64_t>(text.size()));
      return;
    }
    new (&out) Label(x.payloadInt());
  }
  EvCell* evaluateToNew() override { return new (FENU_Evaluator::allocateCells<1>()) Relabel(); }
};

std::vector<std::string> textsOf(EvCell& array) {
  std::vector<std::string> texts;
  FENU_Evaluator::EvArrayCellData_Cell* data = static_cast<FENU_Evaluator::EvArrayCell_Cell&>(array).arrayData();
  for (uint64_t i = 0; i < data->count(); ++i) {
    kvu::kvuStdString text;
    data->element(i).asString(text);
    texts.emplace_back(text.c_str());
  }
  return texts;
}

// map writes its results over an array that only it holds, on both paths,
// Ints to Labels and back (a Label moves out of its cell as the argument);
// a held array keeps its values and the result is new data; a failing call
// leaves old values, new ones and an empty cell, each released once.
TEST(ParallelKernelsThreaded, MapWritesOverAnArrayOnlyItHolds) {
  ActiveContext active({}, 8, FENU_Evaluator::libraryCreators());
  struct Case {
    uint8_t mode;
    bool held, fromLabels, failing;
  };
  const Case cases[] = {{kForce, false, false, false},   {kDisable, false, false, false},
                        {kForce, false, true, false},    {kDisable, false, true, false},
                        {kForce, true, false, false},    {kDisable, true, true, false},
                        {kForce, false, false, true},    {kDisable, false, false, true},
                        {kForce, false, true, true},     {kDisable, false, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + (c.held ? " held" : "") + (c.fromLabels ? " from Labels" : "") +
                 (c.failing ? " failing" : ""));
    const ScopedEvaluatorOptions scope(active.state(), mode(c.mode));
    const int64_t before = poolBlocksInUse();
    {
      // 40 values: four chunks; 13 is in the second.
      std::vector<OwnedCell> cells = cellsFrom(c.failing ? 0 : 20, 40);
      std::vector<std::string> expected;
      for (OwnedCell& cell : cells) {
        const std::string label = "v" + std::to_string(cell->payloadInt());
        if (c.fromLabels) cell = makeCell<Label>(cell->payloadInt());
        expected.push_back(c.fromLabels ? std::to_string(label.size()) : label);
      }
      OwnedCell array = arrayCell(std::move(cells));
      auto* data = static_cast<FENU_Evaluator::EvArrayCell_Cell&>(*array).arrayData();
      // Marked as newArrayFn marks its Ints: the Labels written over them
      // must still be released.
      data->setElementsPlain(!c.fromLabels);
      const std::vector<std::string> given = textsOf(*array);
      OwnedCell held(c.held ? FENU_Libraries::newCopyOf(*array) : nullptr);
      // Labels stand for Strings.
      const char* type = c.fromLabels ? "( Array[String] * ( String -> Int ) -> Array[Int] )"
                                       : "( Array[Int] * ( Int -> String ) -> Array[String] )";
      EvCell* call = active.service->libraries().catalog().newFunctionCell("map", signature(type));
      ASSERT_NE(call, nullptr);
      EvCell* arguments = call->payloadPointer<EvCell>();
      new (&arguments[0]) HandedOverArray(array.release());
      new (&arguments[1]) Relabel();
      OwnedCell result;
      try {
        // What a failing call leaves on the stack is the mark's to release.
        const FENU_Evaluator::EvaluationStackMark mark(active.state());
        result.reset(call->evaluateToNew());
      } catch (const EvException& e) {
        EXPECT_TRUE(c.failing && c.mode == kForce);
        EXPECT_THAT(e.what(), ::testing::HasSubstr("Error in job 1: Evaluation exception: no 13"));
      } catch (const std::runtime_error&) {
        EXPECT_TRUE(c.failing && c.mode == kDisable);
      }
      EvCell::releaseAndFree(call);
      if (!c.failing) {
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(textsOf(*result), expected);
        auto* mapped = static_cast<FENU_Evaluator::EvArrayCell_Cell&>(*result).arrayData();
        EXPECT_EQ(mapped == data, !c.held);
        // Ints from Labels are plain; a new sequential result is not marked.
        EXPECT_EQ(mapped->elementsPlain(), c.fromLabels && (c.mode == kForce || !c.held));
        if (c.held) {
          EXPECT_EQ(textsOf(*held), given);
        }
      }
    }
    EXPECT_EQ(poolBlocksInUse(), before);
    EXPECT_EQ(Label::live, 0);
  }
}

// Over Ints whose first result is an Int, the in-place map takes the
// others as Ints too; a failure empties the failing cell and leaves new
// Ints before it and old ones after it.
TEST(ParallelKernelsThreaded, MapInPlaceOfIntResultsKeepsEachCellAValue) {
  ActiveContext active({}, 8);
  for (bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "failing" : "");
    Function shifted([failing](const Ints& a) -> int64_t {
      if (failing && a[0] == 13) throw std::runtime_error("no 13");
      return a[0] + 100;
    });
    OwnedCell array = arrayCell(cellsFrom(0, 40));
    EvCell* cells = static_cast<FENU_Evaluator::EvArrayCell_Cell&>(*array).arrayData()->elements();
    bool plain = false;
    try {
      const FENU_Evaluator::EvaluationStackMark mark(active.state());
      plain = SequenceAlgorithms::mapInPlace(cells, cells + 40, shifted.cell, false, 0);
      EXPECT_FALSE(failing);
    } catch (const std::runtime_error&) {
      EXPECT_TRUE(failing);
    }
    EXPECT_EQ(plain, !failing);
    for (int64_t i = 0; i < 40; ++i) {
      if (failing && i == 13) {
        EXPECT_EQ(typeid(cells[i]), typeid(EvCell));
        continue;
      }
      EXPECT_EQ(typeid(cells[i]), typeid(FENU_Evaluator::EvIntegerCell)) << i;
      EXPECT_EQ(cells[i].payloadInt(), failing && i > 13 ? i : i + 100) << i;
    }
    EXPECT_EQ(shifted.native.calls.size(), failing ? 14u : 40u);
  }
}

// A function value that gives a copy of its argument.
class CopyOfArgument final : public EvCell {
 public:
  void applyTo(EvCell& out) override {
    EvCell::rawCopy(&out, FENU_Evaluator::currentEvaluationState().argument(1))->afterCopy();
  }
};

bool plainData(EvCell& array) {
  return static_cast<FENU_Evaluator::EvArrayCell_Cell&>(array).arrayData()->elementsPlain();
}

// Data whose elements are all plain is released without a pass over them;
// one String among Ints, in one chunk, keeps the pass that releases it.
TEST(ParallelKernelsThreaded, OnlyResultsOfPlainCellsSkipTheirRelease) {
  ActiveContext active({}, 8);
  Function index([](const Ints& a) { return a[0]; });
  EXPECT_TRUE(plainData(*OwnedCell(SequenceAlgorithms::CreateArrayFn_parallel(25, index.cell))));
  EXPECT_TRUE(plainData(*OwnedCell(FENU_Evaluator::newArrayCellFromGenerator(25, index.cell))));
  CopyOfArgument copy;
  const int64_t before = poolBlocksInUse();
  for (bool withString : {false, true}) {
    std::vector<OwnedCell> cells = cellsFrom(0, 25);
    if (withString) cells[20] = stringCell("twenty");
    OwnedCell array = arrayCell(std::move(cells));
    auto* data = static_cast<FENU_Evaluator::EvArrayCell_Cell&>(*array).arrayData();
    OwnedCell mapped(SequenceAlgorithms::arrayOverBody(SequenceAlgorithms::arrayMap_parallel(*data, 0, copy, false)));
    EXPECT_EQ(plainData(*mapped), !withString);
    EXPECT_EQ(std::string(textOf(*mapped).c_str()).find("twenty") != std::string::npos, withString);
  }
  EXPECT_EQ(poolBlocksInUse(), before);
}

// A value that counts its releases.
class CountedRelease final : public EvCell {
 public:
  static inline int releases = 0;
  void release() override { ++releases; }
};

// Without its program context the first job cannot be posted: the output,
// never touched by a job, is released all the same, and none of what its
// memory held before (here 25 released cells) is released again.
TEST(ParallelKernelsThreaded, AnOutputNoJobFilledIsReleased) {
  ActiveContext active({}, 8);
  Function index([](const Ints& a) { return a[0]; });
  OwnedCell array = arrayCell(cellsFrom(0, 25));
  auto* data = static_cast<FENU_Evaluator::EvArrayCell_Cell&>(*array).arrayData();
  auto orphan = kvu::make_shared_protected<ThreadContextInterface>(active.service, nullptr);
  orphan->pushOnThread();
  const int64_t before = poolBlocksInUse();
  const std::function<void()> kernels[] = {
      [&] { SequenceAlgorithms::CreateArrayFn_parallel(25, index.cell); },
      [&] { SequenceAlgorithms::arrayMap_parallel(*data, 0, index.cell, false); }};
  for (const auto& kernel : kernels) {
    FENU_Evaluator::EvArrayCellData_Cell* stale = FENU_Evaluator::EvArrayCellData_Cell::create(25);
    for (uint64_t i = 0; i < 25; ++i) new (&stale->element(i)) CountedRelease();
    stale->releaseToPool();
    CountedRelease::releases = 0;
    EXPECT_THROW(kernel(), std::bad_weak_ptr);
    EXPECT_EQ(CountedRelease::releases, 0);
  }
  EXPECT_EQ(poolBlocksInUse(), before);
  orphan->popFromThread();
  EXPECT_TRUE(index.native.calls.empty());
}

}  // namespace
