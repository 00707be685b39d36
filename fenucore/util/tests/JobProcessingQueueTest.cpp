#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "fenucore/util/JobProcessingQueue.h"

namespace {

using kvu::JobProcessingQueue;
using Job = JobProcessingQueue::Job;
using JobPtr = std::shared_ptr<Job>;

// A job whose parts are functions.
class FnJob : public Job {
 public:
  explicit FnJob(std::function<void()> work, std::function<void()> afterwards = {})
      : work_(std::move(work)), afterwards_(std::move(afterwards)) {}
  void run() override { work_(); }
  void cleanup() override {
    if (afterwards_) afterwards_();
  }

 private:
  std::function<void()> work_;
  std::function<void()> afterwards_;
};

JobPtr makeJob(std::function<void()> work, std::function<void()> afterwards = {}) {
  return std::make_shared<FnJob>(std::move(work), std::move(afterwards));
}

// Jobs wait here until the test opens it. Declared after the queue, so that
// a test that stops early still releases its jobs (the broken promise makes
// the gate ready) before the queue joins its workers.
class Gate {
 public:
  void wait() const { opened_.wait(); }
  void open() { promise_.set_value(); }

 private:
  std::promise<void> promise_;
  std::shared_future<void> opened_ = promise_.get_future().share();
};

template <class Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Returns once the queue refuses jobs, that is once shutdown has set its flag.
void waitUntilRefused(JobProcessingQueue& queue) {
  while (queue.addJob(makeJob([] {}), queue.jobMode)) std::this_thread::yield();
}

void finish(JobProcessingQueue& queue, const std::vector<JobPtr>& jobs) {
  for (const JobPtr& job : jobs) {
    EXPECT_TRUE(queue.waitFor(job));
    EXPECT_TRUE(queue.removeJob(job));
  }
}

TEST(JobProcessingQueue, MaximumOfThreads) {
  const std::pair<unsigned, uint32_t> defaults[] = {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {8, 8}, {64, 64}};
  for (auto [hardware, maximum] : defaults)
    EXPECT_EQ(JobProcessingQueue::defaultMaximum(hardware), maximum) << hardware;

  EXPECT_EQ(JobProcessingQueue(0, false).maximumThreads(),
            JobProcessingQueue::defaultMaximum(JobProcessingQueue::usableCores()));
  EXPECT_EQ(JobProcessingQueue(0, true).maximumThreads(),
            JobProcessingQueue::defaultMaximum(JobProcessingQueue::usableCores()));
  EXPECT_EQ(JobProcessingQueue(1, false).maximumThreads(), 1u);
  EXPECT_EQ(JobProcessingQueue(5, true).maximumThreads(), 5u);
}

TEST(JobProcessingQueue, TheDefaultMaximumCountsTheCoresThisThreadMayUse) {
  // Pinned as taskset pins a run: the maximum follows the pinning, not the
  // machine. A thread of its own, so that the pinning ends with it.
  std::thread([] {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    cpu_set_t fewer;
    CPU_ZERO(&fewer);
    int kept = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < 3; ++cpu)
      if (CPU_ISSET(cpu, &allowed)) {
        CPU_SET(cpu, &fewer);
        ++kept;
      }
    ASSERT_EQ(sched_setaffinity(0, sizeof(fewer), &fewer), 0);
    EXPECT_EQ(JobProcessingQueue::usableCores(), static_cast<unsigned>(kept));
    EXPECT_EQ(JobProcessingQueue(0, false).maximumThreads(), JobProcessingQueue::defaultMaximum(kept));
  }).join();
  EXPECT_LE(JobProcessingQueue::usableCores(), std::thread::hardware_concurrency());
}

TEST(JobProcessingQueue, ExecuteStoresResultOrError) {
  // A job needs no shared owner to run.
  bool cleanedUp = false;
  FnJob unowned([] {}, [&] { cleanedUp = true; });
  EXPECT_FALSE(unowned.hasRun());
  unowned.execute();
  EXPECT_TRUE(unowned.hasRun());
  EXPECT_NO_THROW(unowned.rethrowFailure());
  EXPECT_TRUE(cleanedUp);

  // What run raises is kept; cleanup still runs.
  cleanedUp = false;
  FnJob failing([] { throw std::logic_error("bad input"); }, [&] { cleanedUp = true; });
  failing.execute();
  EXPECT_TRUE(failing.hasRun());
  EXPECT_THROW(failing.rethrowFailure(), std::logic_error);
  EXPECT_THROW(failing.rethrowFailure(), std::logic_error);
  EXPECT_TRUE(cleanedUp);
}

TEST(JobProcessingQueueThreaded, WorkersStartOnDemand) {
  struct Case {
    int maxThreads;
    bool singleThread;
    int jobs;
    size_t workers;
  };
  const Case cases[] = {
      {2, false, 4, 3},  // unblocked workers reach the maximum plus one
      {1, false, 4, 2},  // an ordinary queue with a maximum of 1
      {1, true, 4, 1},   // the single-thread queue
      {4, false, 2, 2},  // no more workers than jobs
      {8, false, 1, 1},
  };
  // Jobs added one by one, and the same jobs added at once.
  for (const bool atOnce : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.maxThreads << (c.singleThread ? " single" : "") << ", " << c.jobs
                                      << " jobs" << (atOnce ? " at once" : ""));
      JobProcessingQueue queue(c.maxThreads, c.singleThread);
      queue.jobMode = 1;
      Gate gate;
      EXPECT_EQ(queue.counts().workers, 0u);
      std::vector<JobPtr> jobs;
      for (int i = 0; i < c.jobs; ++i) {
        jobs.push_back(makeJob([&] { gate.wait(); }));
        if (atOnce) continue;
        ASSERT_TRUE(queue.addJob(jobs.back(), queue.jobMode));
        if (i == 0) {
          EXPECT_EQ(queue.counts().workers, 1u);  // the first add always starts one
        }
      }
      if (atOnce) {
        ASSERT_TRUE(queue.addJobs(jobs));
      }
      EXPECT_EQ(queue.counts().workers, c.workers);
      gate.open();
      finish(queue, jobs);
      EXPECT_EQ(queue.counts().workers, c.workers);
    }
}

// The chain stops at its count, the jobs that come later run on its workers
// without a start of their own, and a stopped queue starts none.
TEST(JobProcessingQueueThreaded, WorkersStartedAheadTakeTheJobsThatCome) {
  JobProcessingQueue queue(2, false);
  queue.jobMode = 1;
  queue.startWorkersAhead(3);
  EXPECT_GE(queue.counts().workers, 1u);  // the first one on the calling thread
  ASSERT_TRUE(eventually([&] { return queue.counts().workers == 3; }));
  Gate gate;
  std::vector<JobPtr> jobs;
  for (int i = 0; i < 4; ++i) {
    jobs.push_back(makeJob([&] { gate.wait(); }));
    ASSERT_TRUE(queue.addJob(jobs.back(), queue.jobMode));
  }
  ASSERT_TRUE(eventually([&] { return queue.counts().running == 3; }));
  EXPECT_EQ(queue.counts().workers, 3u);
  queue.startWorkersAhead(2);  // fewer than there are
  EXPECT_EQ(queue.counts().workers, 3u);
  gate.open();
  finish(queue, jobs);
  queue.shutdown(false);
  queue.startWorkersAhead(4);
  EXPECT_EQ(queue.counts().workers, 0u);
}

namespace {

std::atomic<int> workerStarts{0};
thread_local bool workerStartedHere = false;
void noteWorkerStart() {
  workerStartedHere = true;
  ++workerStarts;
}
void failWorkerStart() {
  ++workerStarts;
  throw std::runtime_error("no start");
}

}  // namespace

// Every worker runs the owner's start once, on its own thread, before its
// first job; one whose start fails still takes jobs.
TEST(JobProcessingQueueThreaded, WorkersRunTheStartBeforeTheirFirstJob) {
  for (void (*start)() : {&noteWorkerStart, &failWorkerStart}) {
    workerStarts = 0;
    JobProcessingQueue queue(3, false);
    queue.jobMode = 1;
    queue.workerStart = start;
    queue.startWorkersAhead(3);
    std::vector<JobPtr> jobs;
    std::vector<char> startedFirst(8, 0);
    for (char& seen : startedFirst) {
      jobs.push_back(makeJob([&seen] { seen = workerStartedHere ? 1 : 0; }));
      ASSERT_TRUE(queue.addJob(jobs.back(), queue.jobMode));
    }
    finish(queue, jobs);
    EXPECT_EQ(startedFirst, std::vector<char>(8, start == &noteWorkerStart ? 1 : 0));
    // A worker started late may run its start only now: once joined, each has.
    const std::size_t workers = queue.counts().workers;
    queue.shutdown(false);
    EXPECT_EQ(static_cast<std::size_t>(workerStarts.load()), workers);
  }
}

TEST(JobProcessingQueueThreaded, WorkerBeyondMaximumWhenAllAreBlocked) {
  // Two outer jobs fill a queue with a maximum of 1 (two unblocked workers),
  // then both wait for jobs that are added only once they wait.
  JobProcessingQueue queue(1, false);
  queue.jobMode = 1;
  const JobPtr inner[] = {makeJob([] {}), makeJob([] {})};
  std::vector<JobPtr> outer;
  for (const JobPtr& job : inner)
    outer.push_back(makeJob([&queue, job] {
      queue.waitFor(job);
      queue.removeJob(job);
    }));
  for (const JobPtr& job : outer) ASSERT_TRUE(queue.addJob(job, queue.jobMode));
  ASSERT_TRUE(eventually([&] { return queue.counts().blockedWorkers == 2; }));
  EXPECT_EQ(queue.counts().workers, 2u);

  ASSERT_TRUE(queue.addJob(inner[0], queue.jobMode));
  EXPECT_EQ(queue.counts().workers, 3u);
  ASSERT_TRUE(queue.addJob(inner[1], queue.jobMode));
  finish(queue, outer);
  EXPECT_EQ(queue.counts().blockedWorkers, 0u);
}

TEST(JobProcessingQueueThreaded, WaitingWorkerStartsOneForPendingWork) {
  // Both workers of a queue with a maximum of 1 queue a sub-job before
  // either waits, so no add finds a worker blocked; the first to wait must
  // start the worker that runs the sub-jobs. Both chunks run before either
  // adds: else the first chunk's sub-job would start the second worker and
  // nobody would need a third.
  JobProcessingQueue queue(1, false);
  queue.jobMode = 1;
  std::atomic<int> started{0};
  std::atomic<int> added{0};
  std::vector<JobPtr> chunks;
  for (int c = 0; c < 2; ++c)
    chunks.push_back(makeJob([&] {
      ++started;
      while (started.load() < 2) std::this_thread::yield();
      JobPtr subJob = makeJob([] {});
      queue.addJob(subJob, queue.jobMode);
      ++added;
      while (added.load() < 2) std::this_thread::yield();
      queue.waitFor(subJob);
      queue.removeJob(subJob);
    }));
  for (const JobPtr& job : chunks) ASSERT_TRUE(queue.addJob(job, queue.jobMode));
  const bool done = eventually([&] {
    for (const JobPtr& job : chunks)
      if (!job->hasRun()) return false;
    return true;
  });
  if (!done) {
    ADD_FAILURE() << "the workers wait for sub-jobs that nobody runs";
    queue.addJob(makeJob([] {}), queue.jobMode);  // every worker is blocked: this starts one
  }
  finish(queue, chunks);
  EXPECT_GE(queue.counts().workers, 3u);  // the second to wait may start one more
}

constexpr int kChunks = 40, kParts = 8;

TEST(JobProcessingQueueThreaded, NestedFanOut) {
  // Chunk jobs that split their work into sub-jobs of the same queue and wait
  // for them, as the parallel sequence functions do.
  JobProcessingQueue queue(2, false);
  queue.jobMode = 1;
  std::vector<long> sums(kChunks);
  std::atomic<int> failedRemovals{0};
  std::vector<JobPtr> chunks;
  for (int c = 0; c < kChunks; ++c)
    chunks.push_back(makeJob([&, c] {
      std::vector<long> parts(kParts);
      std::vector<JobPtr> subJobs;
      for (int p = 0; p < kParts; ++p) {
        subJobs.push_back(makeJob([&parts, c, p] { parts[p] = c * kParts + p; }));
        queue.addJob(subJobs.back(), queue.jobMode);
      }
      for (const JobPtr& job : subJobs) {
        queue.waitFor(job);
        if (!queue.removeJob(job)) ++failedRemovals;
      }
      for (long part : parts) sums[c] += part;
    }));
  for (const JobPtr& job : chunks) ASSERT_TRUE(queue.addJob(job, queue.jobMode));
  finish(queue, chunks);
  for (int c = 0; c < kChunks; ++c) EXPECT_EQ(sums[c], kParts * (c * kParts) + kParts * (kParts - 1) / 2) << c;
  EXPECT_EQ(failedRemovals.load(), 0);
  const JobProcessingQueue::Counts counts = queue.counts();
  EXPECT_EQ(counts.pending + counts.running + counts.finished + counts.blockedWorkers, 0u);
}

TEST(JobProcessingQueueThreaded, EveryWaiterOfAJobReturnsOnceItLeft) {
  JobProcessingQueue queue(2, false);
  queue.jobMode = 1;
  for (int round = 0; round < 20; ++round) {
    Gate gate;
    JobPtr job = makeJob([&gate] { gate.wait(); });
    ASSERT_TRUE(queue.addJob(job, queue.jobMode));
    std::atomic<int> returned{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
      waiters.emplace_back([&] {
        EXPECT_TRUE(queue.waitFor(job));
        EXPECT_TRUE(job->hasRun());
        ++returned;
      });
    // Some waiters sleep before the job ends, in some rounds all of them.
    std::this_thread::sleep_for(std::chrono::microseconds(round * 100));
    EXPECT_EQ(returned.load(), 0);
    gate.open();
    for (std::thread& waiter : waiters) waiter.join();
    EXPECT_EQ(returned.load(), 3);
    EXPECT_TRUE(queue.waitFor(job));  // once it left, at once
    EXPECT_TRUE(queue.removeJob(job));
  }
}

// A homed worker is pinned only while it moves, or is moved to a CPU that
// falls idle: on two CPUs five workers share them, so both moves happen.
TEST(JobProcessingQueueThreaded, HomedWorkersMayStillUseEveryCpu) {
  cpu_set_t before;
  CPU_ZERO(&before);
  ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&two) < 2; ++cpu)
    if (CPU_ISSET(cpu, &before)) CPU_SET(cpu, &two);
  if (CPU_COUNT(&two) < 2) GTEST_SKIP() << "one CPU";
  ASSERT_EQ(sched_setaffinity(0, sizeof(two), &two), 0);  // the workers get it from here
  struct Restore {
    cpu_set_t& set;
    ~Restore() { sched_setaffinity(0, sizeof(set), &set); }
  } restore{before};
  {
    JobProcessingQueue queue(4, false);
    queue.jobMode = 1;
    queue.homesWorkers = true;
    for (int round = 0; round < 5; ++round) {
      std::vector<JobPtr> jobs;
      std::vector<char> sameSet(10, 0);
      for (char& same : sameSet) {
        jobs.push_back(makeJob([&two, &same] {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          same = eventually([&two] {
                   cpu_set_t mine;
                   CPU_ZERO(&mine);
                   return sched_getaffinity(0, sizeof(mine), &mine) == 0 && CPU_EQUAL(&mine, &two);
                 })
                     ? 1
                     : 0;
        }));
        ASSERT_TRUE(queue.addJob(jobs.back(), queue.jobMode));
      }
      finish(queue, jobs);
      EXPECT_EQ(sameSet, std::vector<char>(10, 1)) << round;
    }
  }
}

TEST(JobProcessingQueueThreaded, RemoveRightAfterWaitFindsJobFinished) {
  // The slow cleanup keeps the job in the running table well after it has
  // run.
  JobProcessingQueue queue(0, false);
  queue.jobMode = 1;
  for (int i = 0; i < 50; ++i) {
    JobPtr job = makeJob([] {}, [] { std::this_thread::sleep_for(std::chrono::microseconds(200)); });
    ASSERT_TRUE(queue.addJob(job, queue.jobMode));
    EXPECT_TRUE(queue.waitFor(job));
    EXPECT_TRUE(queue.removeJob(job)) << i;
    EXPECT_FALSE(queue.removeJob(job)) << i;
  }
  JobPtr never = makeJob([] {});
  EXPECT_FALSE(queue.removeJob(never));

  // A detached job is forgotten by the queue once it has run.
  struct DetachedJob : Job {
    void run() override {}
    bool isDetached() override { return true; }
  };
  auto detached = std::make_shared<DetachedJob>();
  ASSERT_TRUE(queue.addJob(detached, queue.jobMode));
  EXPECT_TRUE(queue.waitFor(detached));
  EXPECT_FALSE(queue.removeJob(detached));

  const JobProcessingQueue::Counts counts = queue.counts();
  EXPECT_EQ(counts.pending + counts.running + counts.finished, 0u);
}

TEST(JobProcessingQueueThreaded, ResultsAndErrorsThroughTheFuture) {
  JobProcessingQueue queue(1, true);
  queue.jobMode = 1;
  std::thread::id ranOn[2];
  JobPtr failing = makeJob([&] {
    ranOn[0] = std::this_thread::get_id();
    throw std::runtime_error("job failed");
  });
  JobPtr next = makeJob([&] { ranOn[1] = std::this_thread::get_id(); });
  ASSERT_TRUE(queue.addJob(failing, queue.jobMode));
  ASSERT_TRUE(queue.addJob(next, queue.jobMode));

  EXPECT_TRUE(queue.waitFor(failing));  // the error is not raised here
  for (int read = 0; read < 2; ++read) {
    try {
      failing->rethrowFailure();
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "job failed");
    }
  }
  EXPECT_TRUE(queue.removeJob(failing));

  // The worker survived and ran the next job, which succeeded; waiting
  // again returns at once.
  EXPECT_TRUE(queue.waitFor(next));
  EXPECT_NO_THROW(next->rethrowFailure());
  EXPECT_TRUE(queue.waitFor(next));
  EXPECT_TRUE(queue.removeJob(next));
  EXPECT_EQ(ranOn[0], ranOn[1]);
  EXPECT_EQ(queue.counts().workers, 1u);
}

TEST(JobProcessingQueueThreaded, InPlaceRunsOnlyWithJobMode) {
  struct Case {
    uint8_t jobMode;
    uint8_t mode;
    bool inPlace;
  };
  const Case cases[] = {{1, 2, true}, {0, 2, false}, {1, 1, false}, {0, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "jobMode " << int(c.jobMode) << ", mode " << int(c.mode));
    JobProcessingQueue queue(0, false);
    queue.jobMode = c.jobMode;
    std::thread::id ranOn;
    bool onWorker = false;
    JobPtr job = makeJob([&] {
      ranOn = std::this_thread::get_id();
      onWorker = JobProcessingQueue::onWorkerThread();
    });
    ASSERT_TRUE(queue.addJob(job, c.mode));
    EXPECT_TRUE(queue.waitFor(job));
    EXPECT_EQ(ranOn == std::this_thread::get_id(), c.inPlace);
    // Run in place, the job still counts as on a worker, and only while it runs.
    EXPECT_TRUE(onWorker);
    EXPECT_FALSE(JobProcessingQueue::onWorkerThread());
    EXPECT_EQ(queue.removeJob(job), !c.inPlace);  // a job run in place never enters the tables
    EXPECT_EQ(queue.counts().workers, c.inPlace ? 0u : 1u);
  }
}

TEST(JobProcessingQueueThreaded, NothingOfAWithdrawnJobRunsAfterTheWithdrawal) {
  JobProcessingQueue queue(1, true);
  queue.jobMode = 1;
  Gate gate;
  std::atomic<bool> began{false}, finished{false}, queuedRan{false};
  JobPtr running = makeJob([&] {
    began = true;
    began.notify_all();
    gate.wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    finished = true;
  });
  JobPtr queued = makeJob([&] { queuedRan = true; });
  ASSERT_TRUE(queue.addJob(running, queue.jobMode));
  ASSERT_TRUE(queue.addJob(queued, queue.jobMode));  // behind it on the one worker
  began.wait(false);

  EXPECT_FALSE(queue.withdraw(queued));  // not begun: taken back
  gate.open();
  EXPECT_TRUE(queue.withdraw(running));  // begun: waited for to the end
  EXPECT_TRUE(finished.load());
  EXPECT_TRUE(queue.removeJob(running));

  queue.shutdown(true);  // runs whatever is still pending
  EXPECT_FALSE(queuedRan.load());
  EXPECT_FALSE(queue.removeJob(queued));
}

TEST(JobProcessingQueueThreaded, ShutdownFinishingPendingRunsThemAll) {
  JobProcessingQueue queue(1, true);
  queue.jobMode = 1;
  Gate gate;
  std::atomic<int> ran{0};
  ASSERT_TRUE(queue.addJob(makeJob([&] { gate.wait(); }), queue.jobMode));
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(queue.addJob(makeJob([&] { ++ran; }), queue.jobMode));

  std::thread stopper([&] { queue.shutdown(true); });
  waitUntilRefused(queue);
  gate.open();
  stopper.join();
  EXPECT_EQ(ran.load(), 100);
  EXPECT_EQ(queue.counts().workers, 0u);
  EXPECT_FALSE(queue.addJob(makeJob([] {}), queue.jobMode));
  EXPECT_EQ(queue.counts().workers, 0u);  // no worker starts again
}

TEST(JobProcessingQueueThreaded, ShutdownNowRunsNoPendingJob) {
  auto queue = std::make_unique<JobProcessingQueue>(1, true);
  queue->jobMode = 1;
  Gate gate;
  std::atomic<int> ran{0};
  ASSERT_TRUE(queue->addJob(makeJob([&] { gate.wait(); }), queue->jobMode));
  std::vector<std::weak_ptr<Job>> left;
  const JobPtr kept = makeJob([&] { ++ran; });  // the test's own reference
  ASSERT_TRUE(queue->addJob(kept, queue->jobMode));
  for (int i = 0; i < 100; ++i) {
    JobPtr job = makeJob([&] { ++ran; });
    left.push_back(job);
    ASSERT_TRUE(queue->addJob(job, queue->jobMode));
  }

  std::thread stopper([&] { queue->shutdown(false); });
  waitUntilRefused(*queue);
  gate.open();
  stopper.join();
  EXPECT_EQ(ran.load(), 0);
  EXPECT_GE(queue->counts().pending, 101u);

  // Destruction releases the pending jobs without running them.
  queue.reset();
  EXPECT_EQ(ran.load(), 0);
  for (const auto& job : left) EXPECT_TRUE(job.expired());
  EXPECT_FALSE(kept->hasRun());
}

TEST(JobProcessingQueueThreaded, ShutdownEdges) {
  // A queue without workers stays open.
  JobProcessingQueue idle(0, false);
  idle.jobMode = 1;
  idle.shutdown(true);
  idle.shutdown(false);
  JobPtr job = makeJob([] {});
  ASSERT_TRUE(idle.addJob(job, idle.jobMode));
  finish(idle, {job});

  // A worker cannot join itself.
  JobProcessingQueue queue(0, false);
  queue.jobMode = 1;
  std::error_code code;
  JobPtr stopping = makeJob([&] {
    try {
      queue.shutdown(true);
    } catch (const std::system_error& e) {
      code = e.code();
    }
  });
  ASSERT_TRUE(queue.addJob(stopping, queue.jobMode));
  finish(queue, {stopping});
  EXPECT_EQ(code, std::errc::resource_deadlock_would_occur);
  EXPECT_FALSE(queue.addJob(makeJob([] {}), queue.jobMode));
  const std::vector<JobPtr> refused = {makeJob([] {}), makeJob([] {})};
  EXPECT_FALSE(queue.addJobs(refused));
  EXPECT_EQ(queue.counts().pending, 0u);
  queue.shutdown(true);
  EXPECT_EQ(queue.counts().workers, 0u);
}

TEST(JobProcessingQueueThreaded, ClosedForTheExitOnlyWhenIdleAndJoinedLater) {
  JobProcessingQueue queue(2, false);
  queue.jobMode = 1;
  Gate gate;
  const JobPtr gated = makeJob([&] { gate.wait(); });
  ASSERT_TRUE(queue.addJob(gated, queue.jobMode));
  ASSERT_TRUE(eventually([&] { return queue.counts().running == 1; }));
  EXPECT_FALSE(queue.closeWhenIdle());  // a job runs: nothing changes
  const JobPtr queued = makeJob([] {});
  EXPECT_TRUE(queue.addJob(queued, queue.jobMode));
  gate.open();
  finish(queue, {gated, queued});

  ASSERT_TRUE(queue.closeWhenIdle());
  const std::size_t workers = queue.counts().workers;
  EXPECT_GE(workers, 1u);  // left asleep, not joined
  EXPECT_FALSE(queue.addJob(makeJob([] {}), queue.jobMode));
  queue.startWorkersAhead(4);
  EXPECT_EQ(queue.counts().workers, workers);
  queue.shutdown(false);
  EXPECT_EQ(queue.counts().workers, 0u);
}

TEST(JobProcessingQueueThreaded, FailingCleanupEndsItsWorkerOnly) {
  struct Case {
    std::function<void()> cleanup;
    const char* line;
  };
  const Case cases[] = {
      {[] { throw std::runtime_error("cleanup failed"); }, "ERROR: cleanup failed\n"},
      {[] { throw 92; }, "UNKNOWN ERROR: (code 092)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    JobProcessingQueue queue(1, true);
    queue.jobMode = 1;
    Gate gate;
    bool nextRan = false;
    JobPtr failing = makeJob([&] { gate.wait(); }, c.cleanup);
    JobPtr next = makeJob([&] { nextRan = true; });
    testing::internal::CaptureStderr();
    ASSERT_TRUE(queue.addJob(failing, queue.jobMode));
    ASSERT_TRUE(queue.addJob(next, queue.jobMode));  // queued behind the failing job
    gate.open();

    EXPECT_TRUE(queue.waitFor(failing));
    EXPECT_NO_THROW(failing->rethrowFailure());  // the job itself succeeded
    EXPECT_FALSE(queue.removeJob(failing));
    // The ended worker is replaced for the job queued behind it.
    EXPECT_TRUE(queue.waitFor(next));
    EXPECT_TRUE(nextRan);
    EXPECT_TRUE(queue.removeJob(next));
    EXPECT_EQ(queue.counts().workers, 2u);
    queue.shutdown(true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
  }
}

}  // namespace
