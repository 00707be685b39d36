#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "fenucore/util/JobProcessingQueue.h"

namespace {

using kvu::JobProcessingQueue;
using JobPtr = std::shared_ptr<JobProcessingQueue::Job>;

constexpr int kEmptyBatch = 1000;
constexpr int kChunks = 1000;
constexpr int kSubJobs = 4;

class EmptyJob : public JobProcessingQueue::Job {
 public:
  void run() override {}
};

// A chunk of a parallel sequence function: fans out into sub-jobs of its own
// queue and waits for them.
class ChunkJob : public JobProcessingQueue::Job {
 public:
  explicit ChunkJob(JobProcessingQueue& queue) : queue_(queue) {}
  void run() override {
    JobPtr subJobs[kSubJobs];
    for (JobPtr& job : subJobs) {
      job = std::make_shared<EmptyJob>();
      queue_.addJob(job, queue_.jobMode);
    }
    for (const JobPtr& job : subJobs) {
      queue_.waitFor(job);
      queue_.removeJob(job);
    }
  }

 private:
  JobProcessingQueue& queue_;
};

// The owner's pattern for a batch: add every job, then wait for and remove
// each.
template <class Make>
void runBatch(JobProcessingQueue& queue, std::vector<JobPtr>& jobs, Make make) {
  for (JobPtr& job : jobs) {
    job = make(queue);
    queue.addJob(job, queue.jobMode);
  }
  for (const JobPtr& job : jobs) {
    queue.waitFor(job);
    queue.removeJob(job);
  }
}

// The argument is the number of workers: unblocked workers reach the
// maximum plus one, so the queue's maximum is one less. Workers that wait
// for sub-jobs do not count, so the fan-out starts more; the "workers"
// counter shows how many the queue ended with. A first batch before the
// timing starts the threads, which the queue keeps.
template <class Make>
void runQueueBench(benchmark::State& state, int batch, Make make) {
  JobProcessingQueue queue(static_cast<int>(state.range(0)) - 1, false);
  queue.jobMode = 1;
  std::vector<JobPtr> jobs(batch);
  runBatch(queue, jobs, make);
  for (auto _ : state) runBatch(queue, jobs, make);
  state.SetItemsProcessed(state.iterations() * batch);
  state.counters["workers"] = static_cast<double>(queue.counts().workers);
}

void BM_QueueEmptyJobs(benchmark::State& state) {
  runQueueBench(state, kEmptyBatch, [](JobProcessingQueue&) { return std::make_shared<EmptyJob>(); });
}

// Items are chunk jobs; each runs kSubJobs sub-jobs.
void BM_QueueNestedFanOut(benchmark::State& state) {
  runQueueBench(state, kChunks, [](JobProcessingQueue& queue) { return std::make_shared<ChunkJob>(queue); });
}

BENCHMARK(BM_QueueEmptyJobs)->Arg(2)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueueNestedFanOut)->Arg(2)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
