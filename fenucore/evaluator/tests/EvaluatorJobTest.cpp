/*
 * Tests how a cell graph or a plain function is evaluated as a job, and how items are split into
 * chunks for the workers of a queue. A function is wrapped in a job cell, runEvaluationJob
 * evaluates that root and fills a record with a result or an error text, and the caller releases
 * the result. A group takes its split from ChunkGeometry, is given one function per chunk and
 * reports their failures when it is waited for. The tests need an active context on the calling
 * thread, and read the counters of its service's queue to see whether jobs were left behind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/EvaluatorJob.h"
#include "fenucore/evaluator/ParallelEvaluator.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/StackPolicy.h"
#include "fenucore/evaluator/tests/CollectionMakers.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/evaluator/tests/support/HandGraph.h"
#include "fenucore/memory/ExtendableStackParameters.h"
#include "fenucore/util/JobProcessingQueue.h"
#include "fenucore/util/MakeSharedProtected.h"

namespace {

using FENU_Evaluator::EvaluationJobResult;
using FENU_Evaluator::EvaluatorOptions;
using FENU_Evaluator::EvCell;
using FENU_Evaluator::EvException;
using FENU_Evaluator::currentEvaluationState;
using FENU_Evaluator::runEvaluationJob;
using FENU_Evaluator::ParallelEvaluator::ChunkFunction;
using FENU_Evaluator::ParallelEvaluator::ChunkGeometry;
using FENU_Evaluator::ParallelEvaluator::JobEvCell;
using FENU_Evaluator::ParallelEvaluator::JobGroup;
using fenu_test::ActiveContext;
using fenu_test::HandGraph;
using ::testing::HasSubstr;

// Runs a function as a program's root cell through runEvaluationJob.
EvaluationJobResult runFunction(ActiveContext& active, ChunkFunction function, const EvaluatorOptions& options = {}) {
  // The cell gets the address of the parameter, so the function must stay alive until the
  // evaluation is over. That holds here because the record is complete when runEvaluationJob
  // returns.
  JobEvCell root(&function);
  EvaluationJobResult record;
  runEvaluationJob(*active.service, record, root, options);
  return record;
}

// One row of inputs and expected split: n items, w workers and a queue load of q. The first
// remainder chunks take one item more than chunkSize, so 1000 items in 61 chunks are 24 * 17 + 37
// * 16.
struct Geometry {
  uint64_t n;
  uint32_t w;
  uint64_t q;
  // The last chunk starts after all the larger ones: (chunkCount - 1) * chunkSize + remainder, for
  // example 60 * 16 + 24 = 984.
  uint64_t chunkCount, chunkSize, remainder, lastStart;
};

TEST(JobGroupGeometry, ChunksFollowTheWorkersTheQueueLoadAndTheMinimumSize) {
  const Geometry table[] = {
      {0, 8, 0, 0, 0, 0, 0},            // no chunk
      {5, 8, 0, 1, 5, 0, 0},            // one chunk of all
      {95, 8, 0, 10, 9, 5, 86},         // the fit goes below 10 items
      {1000, 8, 0, 61, 16, 24, 984},    // 24 chunks of 17, 37 of 16
      {1000, 8, 16, 61, 16, 24, 984},   // q = 2w is not yet busy
      {1000, 8, 17, 30, 33, 10, 967},   // a busy queue: half the workers
      {1000, 2, 0, 15, 66, 10, 934},
      {10000, 16, 0, 122, 81, 118, 9919},
      {100, 1, 5, 7, 14, 2, 86},        // one busy worker still gets chunks
  };
  for (const Geometry& row : table) {
    SCOPED_TRACE(testing::Message() << "n=" << row.n << " w=" << row.w << " q=" << row.q);
    const ChunkGeometry g = ChunkGeometry::of(row.n, row.w, row.q);
    EXPECT_EQ(g.chunkCount, row.chunkCount);
    EXPECT_EQ(g.chunkSize, row.chunkSize);
    EXPECT_EQ(g.remainder, row.remainder);
    // Without chunks there is no last one: chunkCount - 1 would wrap around in the unsigned type.
    if (g.chunkCount == 0) continue;
    EXPECT_EQ(g.start(0), 0u);
    EXPECT_EQ(g.start(g.chunkCount - 1), row.lastStart);
    EXPECT_EQ(g.start(g.chunkCount - 1) + g.size(g.chunkCount - 1), row.n);
    uint64_t covered = 0;
    // Walks the chunks in order: each must start exactly where the one before it ended, so that
    // there is neither a gap nor an overlap. The first mismatch ends the test, since every later
    // start would be off as well.
    for (uint64_t i = 0; i < g.chunkCount; ++i) {
      ASSERT_EQ(g.start(i), covered);
      covered += g.size(i);
    }
  }
}

class EvaluatorJobs : public ::testing::Test {
 protected:
  // Built anew for each test, so queue counters and the program's exit code do not carry over from
  // one test to the next.
  ActiveContext active;
};

TEST_F(EvaluatorJobs, TheResultIsTheRootsValueAndTheGraphStaysTheCallers) {
  // A list root: the job's proxy gives its value back as a copy, never the
  // graph's own reference.
  fenu_test::OwnedCell list = fenu_test::chainList(fenu_test::intCells({1, 2, 3}));
  auto* listCell = static_cast<FENU_Evaluator::EvListCell*>(list.get());
  EvaluationJobResult record;
  // The same root runs twice into the same record: the first run must neither use up the graph nor
  // leave anything in the record that disturbs the second.
  for (int run = 0; run < 2; ++run) {
    runEvaluationJob(*active.service, record, *list, {});
    ASSERT_NE(record.result, nullptr);
    EXPECT_TRUE(record.errorText.empty());
    EXPECT_EQ(fenu_test::textOf(*record.result), "[1, 2, 3]");
    // One reference belongs to the graph and one to the result, which shares the list's cells.
    // Releasing the result must bring the count back to 1.
    EXPECT_EQ(listCell->first()->referenceCount(), 2);
    EvCell::releaseAndFree(record.result);
    EXPECT_EQ(listCell->first()->referenceCount(), 1);
  }
  EXPECT_GT(record.stackStatistics.usableNativeStack, 0);
  const ogm::ExtendableStackParameters& parameters = ogm::ExtendableStackParameters::instance();
  EXPECT_EQ(record.stackStatistics.blockSize, static_cast<int64_t>(parameters.blockSize()));
  // An unlimited number of blocks is reported as -1, not as the value of the constant.
  if (parameters.maxBlocksTotal() == ogm::ExtendableStackParameters::kUnlimited) {
    EXPECT_EQ(record.stackStatistics.maxBlocksTotal, -1);
  }
  EXPECT_FALSE(record.exitCodeSet);
}

TEST_F(EvaluatorJobs, AProgramRunsOnAWorkerUnderTheJobsOptions) {
  HandGraph graph;
  EvCell* fib = graph.fib<FENU_Evaluator::StackPolicy_StackSaverOn>();
  EvCell* main = graph.root(HandGraph::call<FENU_Evaluator::StackPolicy_StackSaverOn>(fib, {HandGraph::integer(20)}));
  EvaluationJobResult record;
  runEvaluationJob(*active.service, record, *main, {});
  ASSERT_NE(record.result, nullptr) << record.errorText.c_str();
  EXPECT_EQ(record.result->asInt(), 6765);
  EvCell::releaseAndFree(record.result);

  EvaluatorOptions options;
  options.modeParameter = 77;
  const FENU_Evaluator::EvaluationState* callerState = &active.state();
  // Both variables are written on the worker and read here without a lock. This works because
  // runEvaluationJob returns only after the job has ended.
  int64_t seen = 0;
  bool otherState = false;
  record = runFunction(active, [&] {
    seen = currentEvaluationState().topOptions().modeParameter;
    // Comparing the addresses shows that the worker evaluates on a state of its own, not on the
    // caller's.
    otherState = &currentEvaluationState() != callerState;
  }, options);
  EXPECT_EQ(seen, 77);
  EXPECT_TRUE(otherState);
  ASSERT_NE(record.result, nullptr);
  // A job cell has no value of its own to give, so a function that returns normally yields true.
  EXPECT_TRUE(record.result->asBool());
  EvCell::releaseAndFree(record.result);
}

TEST_F(EvaluatorJobs, FailuresBecomeTheRecordsErrorTextAndTheExitCodeIsKept) {
  struct Case {
    // Called inside the job, so each kind of exception is thrown on the side where the evaluation
    // runs and has to be turned into text there.
    std::function<void()> raise;
    const char* errorText;
  };
  const Case cases[] = {
      {[] { throw std::runtime_error("broken"); }, "Evaluation exception: broken"},
      {[] { throw EvException(20, -1); }, "Evaluation exception: "},
      {[] { throw "plain text"; }, "Evaluation exception: plain text"},
      {[] { throw static_cast<const char*>(nullptr); }, "Evaluation exception: ???"},
      {[] { throw 42; }, "Unknown evaluation exception!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errorText);
    // The program is shared by all rows, so the flag set by the row before has to be cleared, or
    // the check below would pass without the job setting it.
    active.program->exitCodeSet = false;
    const EvaluationJobResult record = runFunction(active, [&] {
      // Something left on the stack and an exit code, then the failure.
      currentEvaluationState().pushMoved(FENU_Evaluator::EvStringCell(std::string_view("left behind")));
      active.program->exitCode = 3;
      active.program->exitCodeSet = true;
      c.raise();
    });
    EXPECT_EQ(record.result, nullptr);
    // Only the beginning is compared, because the text of the numbered exception goes on with a
    // message that the table does not spell out.
    EXPECT_THAT(record.errorText.c_str(), ::testing::StartsWith(c.errorText));
    EXPECT_EQ(record.exitCode, 3);
    EXPECT_TRUE(record.exitCodeSet);
    // A failed job leaves the statistics at their default values, unlike the successful run above,
    // which reports its stack sizes.
    EXPECT_EQ(record.stackStatistics, FENU_Evaluator::StackStatistics());
  }
}

TEST_F(EvaluatorJobs, AJobCellRunsItsFunctionInAFrameOfNoArguments) {
  FENU_Evaluator::EvaluationState& state = active.state();
  const std::size_t frames = state.frameCount();
  std::size_t framesInside = 0;
  // Starts at a value other than the expected 0, so a function that never ran cannot pass.
  uint32_t argumentsInside = 99;
  ChunkFunction function = [&] {
    framesInside = state.frameCount();
    argumentsInside = state.currentArgumentCount();
  };
  JobEvCell cell(&function);
  // The cell is evaluated directly on the test's thread, without the queue. This form returns an
  // allocated cell that must be given back, while evaluate below leaves its value on the stack, to
  // be popped.
  EvCell* value = cell.evaluateToNew();
  EXPECT_TRUE(value->asBool());
  EvCell::releaseAndFree(value);
  cell.evaluate();
  EXPECT_TRUE(state.topValue().asBool());
  state.popAndRelease();
  EXPECT_EQ(framesInside, frames + 1);
  EXPECT_EQ(argumentsInside, 0u);
  EXPECT_EQ(state.frameCount(), frames);

  ChunkFunction empty;
  JobEvCell nothing(&empty);
  // The throwing call may leave its frame behind. The mark puts the stack back when the test ends.
  const FENU_Evaluator::EvaluationStackMark mark(state);
  EXPECT_THROW(nothing.evaluateToNew(), std::bad_function_call);
}

TEST_F(EvaluatorJobs, WithoutItsProgramContextNothingIsPosted) {
  auto orphan = kvu::make_shared_protected<FENU_Evaluator::ThreadContextInterface>(
      std::shared_ptr<FENU_Evaluator::ServiceInterface>(active.service), nullptr);
  // Covers the fixture's context on this thread until popFromThread. It was made with a null
  // program, and that is what both the job and the group stumble over.
  orphan->pushOnThread();
  HandGraph graph;
  EvCell* root = graph.root(HandGraph::integer(1));
  EvaluationJobResult record;
  EXPECT_THROW(runEvaluationJob(*active.service, record, *root, {}), std::bad_weak_ptr);
  {
    // The block ends the group while the orphan context is still active, and the failed addChunk
    // must have left no job in it to wait for.
    JobGroup group(100, true);
    EXPECT_THROW(group.addChunk([] {}), std::bad_weak_ptr);
    EXPECT_TRUE(group.jobs().empty());
  }
  orphan->popFromThread();
  const kvu::JobProcessingQueue::Counts counts = active.service->evaluatorQueue().counts();
  // The sum over all three stages is zero only if no job ever reached the queue.
  EXPECT_EQ(counts.pending + counts.running + counts.finished, 0u);
}

TEST_F(EvaluatorJobs, AStoppedQueueFailsTheJobInsteadOfHanging) {
  runFunction(active, [] {});  // a worker exists, so that the stop takes effect
  active.service->stopJobs();
  // The refusal arrives in the record as an error text like any other failure, and the call
  // returns instead of waiting for a job that no worker will take.
  const EvaluationJobResult record = runFunction(active, [] {});
  EXPECT_EQ(record.result, nullptr);
  EXPECT_THAT(record.errorText.c_str(), HasSubstr("takes no more jobs"));
}

TEST_F(EvaluatorJobs, FailedChunksAreReportedTogetherInChunkOrder) {
  std::atomic<int> ran{0};
  // With false the chunks are only collected, and waitForJobs posts them. The idle queue counts as
  // load 0 in the split. Chunks 3 and 7 must exist for the checks below; two workers already give
  // 15 chunks.
  JobGroup group(1000, false);
  ASSERT_EQ(group.chunkCount(), ChunkGeometry::of(1000, active.service->evaluatorQueue().maximumThreads(), 0).chunkCount);
  for (uint64_t i = 0; i < group.chunkCount(); ++i)
    group.addChunk([i, &ran] {
      // Counted before the throws, so failing chunks are included and the total shows that one
      // failure does not keep the others from running.
      ++ran;
      if (i == 3) throw std::runtime_error("three");
      if (i == 7) throw static_cast<const char*>(nullptr);
    });
  EXPECT_TRUE(group.jobs().empty()) << "posted only when waited for";
  try {
    group.waitForJobs();
    ADD_FAILURE() << "no error";
  } catch (const EvException& e) {
    EXPECT_EQ(e.code, 2023);
    EXPECT_THAT(e.what(), HasSubstr("Error in parallel evaluation:\n"
                                    "Error in job 3: Evaluation exception: three\n"
                                    "Error in job 7: Evaluation exception: ???"));
  }
  EXPECT_EQ(ran.load(), static_cast<int>(group.chunkCount()));
  EXPECT_EQ(active.service->evaluatorQueue().counts().finished, 0u);
}

TEST_F(EvaluatorJobs, AnEmptyGroupPostsAndWaitsForNothing) {
  JobGroup group(0, true);
  EXPECT_EQ(group.chunkCount(), 0u);
  // A group accepts no more chunks than its geometry planned, here none.
  EXPECT_THROW(group.addChunk([] {}), std::logic_error);
  group.waitForJobs();
  EXPECT_TRUE(group.jobs().empty());
}

TEST_F(EvaluatorJobs, AGroupLeftWithoutWaitingWaitsForItsPostedJobs) {
  std::atomic<uint64_t> ran{0};
  uint64_t chunks = 0;
  {
    // With true each chunk is posted as soon as it is added, so jobs may still be running when the
    // block ends. The group's destructor has to wait for them, because they write to ran.
    JobGroup group(500, true);
    chunks = group.chunkCount();
    for (uint64_t i = 0; i < chunks; ++i) group.addChunk([&ran] { ++ran; });
  }
  EXPECT_EQ(ran.load(), chunks);
  EXPECT_EQ(active.service->evaluatorQueue().counts().finished, 0u);
}

TEST(EvaluatorJobsThreaded, AParallelFillEqualsTheSequentialOne) {
  ActiveContext active;
  constexpr uint64_t n = 100'000;
  // The expected values lie between 0 and 1008, so an item that no chunk reached stays visible as
  // -1. The chunks cover disjoint ranges and can write without a lock.
  std::vector<int64_t> parallel(n, -1);
  FENU_Evaluator::ParallelEvaluator::forEachChunk(n, [&](uint64_t start, uint64_t count) {
    for (uint64_t i = start; i < start + count; ++i) parallel[i] = static_cast<int64_t>(i * i % 1009);
  });
  std::vector<int64_t> sequential(n);
  for (uint64_t i = 0; i < n; ++i) sequential[i] = static_cast<int64_t>(i * i % 1009);
  EXPECT_EQ(parallel, sequential);
}

TEST(EvaluatorJobsThreaded, AGroupNestedInAChunkCompletesOnTwoWorkers) {
  // Two workers are fewer than the waiting outer chunks. If a waiting worker only blocked, none
  // would be left for the inner chunks and the test would hang.
  ActiveContext active({}, 2);
  std::atomic<uint64_t> total{0};
  const EvaluationJobResult record = runFunction(active, [&] {
    FENU_Evaluator::ParallelEvaluator::forEachChunk(200, [&](uint64_t, uint64_t) {
      // Every outer chunk waits for a group of its own.
      FENU_Evaluator::ParallelEvaluator::forEachChunk(100, [&](uint64_t innerStart, uint64_t innerCount) {
        for (uint64_t i = innerStart; i < innerStart + innerCount; ++i) total += i;
      });
    });
  });
  ASSERT_NE(record.result, nullptr) << record.errorText.c_str();
  EvCell::releaseAndFree(record.result);
  const uint64_t outerChunks = ChunkGeometry::of(200, 2, 0).chunkCount;
  // Each outer chunk adds the indices 0 to 99 once, which is 4950.
  EXPECT_EQ(total.load(), outerChunks * (99 * 100 / 2));
}

// While it lives, no thread can be started: a new thread's stack would be
// larger than the address space.
class NoThreadStarts {
 public:
  // Changes the default attributes of the whole process, which apply to each thread created
  // without attributes of its own. The old defaults are kept first, so that the destructor can
  // restore them.
  NoThreadStarts() {
    pthread_getattr_default_np(&saved_);
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, std::size_t{1} << 47);
    pthread_setattr_default_np(&huge);
    pthread_attr_destroy(&huge);
  }
  ~NoThreadStarts() {
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
  }
  NoThreadStarts(const NoThreadStarts&) = delete;
  NoThreadStarts& operator=(const NoThreadStarts&) = delete;

 private:
  pthread_attr_t saved_;
};

TEST(EvaluatorJobsThreaded, AGroupWhoseWaitCannotStartAWorkerLeavesNoJobBehind) {
  // One worker is held by a job of its own, the other runs the group's
  // owner: the chunks stay queued, and the owner's wait must start a worker
  // for them, which fails. The group may end only when none of its jobs can
  // still run: they write into the owner's data.
  ActiveContext active({}, 1);
  kvu::JobProcessingQueue& queue = active.service->evaluatorQueue();
  struct HoldingJob : kvu::JobProcessingQueue::Job {
    std::atomic<bool> released{false};
    // Blocks only while the flag is false, so a release that comes before the worker gets here is
    // not missed.
    void run() override { released.wait(false); }
  };
  auto holder = std::make_shared<HoldingJob>();
  ASSERT_TRUE(queue.addJob(holder, queue.jobMode));

  std::string errors;
  uint64_t chunks = 0;
  // Stays -1 if the function never reaches its last statement, which keeps that case apart from
  // the expected sum of 0.
  int written = -1;
  const EvaluationJobResult record = runFunction(active, [&] {
    // Declared before the group and therefore destroyed after it: the chunks hold a reference to
    // this vector, and the group's end is the last moment at which one could run.
    std::vector<int> data(70, 0);
    JobGroup group(data.size(), true);
    chunks = group.chunkCount();
    for (uint64_t i = 0; i < chunks; ++i)
      group.addChunk([&data, start = group.chunkStart(i), count = group.chunkItems(i)] {
        for (uint64_t k = start; k < start + count; ++k) data[k] = 1;
      });
    try {
      // Leaves its scope while the exception unwinds, so threads can be started again before the
      // handler runs.
      const NoThreadStarts noThreads;
      group.waitForJobs();
    } catch (const EvException& e) {
      errors = e.what();
    }
    // Each chunk that ran would have added ones, so a sum of 0 shows that none of them did.
    written = std::accumulate(data.begin(), data.end(), 0);
  });
  ASSERT_NE(record.result, nullptr) << record.errorText.c_str();
  EvCell::releaseAndFree(record.result);
  const kvu::JobProcessingQueue::Counts counts = queue.counts();
  EXPECT_EQ(counts.pending + counts.running, 1u) << "only the holder";
  // The flag is set before the notification, because a woken waiter checks the value again. Only
  // then can the test wait for the holder and remove it.
  holder->released = true;
  holder->released.notify_all();
  queue.waitFor(holder);
  EXPECT_TRUE(queue.removeJob(holder));

  EXPECT_EQ(written, 0);
  EXPECT_GT(chunks, 1u);
  // A chunk that never ran is still reported under its own index, so the owner can tell that its
  // part is undone.
  for (uint64_t i = 0; i < chunks; ++i)
    EXPECT_THAT(errors, HasSubstr("Error in job " + std::to_string(i) + ": Evaluation exception: ")) << i;
}

TEST(EvaluatorJobsThreaded, AQueueWorkerEvaluatesOnItsOwnThread) {
  // A web or command-line job runs on a request queue's worker: handing its
  // evaluation to the evaluator queue would only block that worker.
  ActiveContext active;
  std::thread::id ranOn;
  auto evaluate = [&] {
    EvaluationJobResult record = runFunction(active, [&] { ranOn = std::this_thread::get_id(); });
    ASSERT_NE(record.result, nullptr) << record.errorText.c_str();
    EvCell::releaseAndFree(record.result);
  };
  // The test's thread is not a queue worker, so this first run is handed to the evaluator queue
  // and ranOn must differ from the current thread.
  evaluate();
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_FALSE(kvu::JobProcessingQueue::onWorkerThread());

  kvu::JobProcessingQueue requests(1, true);
  requests.jobMode = 1;
  std::thread::id worker;
  struct RequestJob : kvu::JobProcessingQueue::Job {
    std::function<void()> work;
    void run() override { work(); }
  };
  auto job = std::make_shared<RequestJob>();
  job->work = [&] {
    worker = std::this_thread::get_id();
    EXPECT_TRUE(kvu::JobProcessingQueue::onWorkerThread());
    // The request's own context, as a web job activates it on its worker.
    auto context = active.program->createThreadContext();
    // Contexts are activated per thread, so the worker needs one before it evaluates and must take
    // it off again before the job ends.
    context->pushOnThread();
    evaluate();
    context->popFromThread();
  };
  ASSERT_TRUE(requests.addJob(job, requests.jobMode));
  requests.waitFor(job);
  job->rethrowFailure();
  // The evaluation ran on the request queue's own worker, and ranOn was set anew by this second
  // run.
  EXPECT_EQ(ranOn, worker);
  EXPECT_EQ(active.service->evaluatorQueue().counts().workers, 1u);  // only the first run's
}

}  // namespace
