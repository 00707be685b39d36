#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace kvu {

// The system's thread pool. An owner makes a job through a shared pointer,
// adds it, waits for it, removes it, and then reads the job's own result
// members. Worker threads are started on demand as jobs arrive and live until
// the queue is shut down.
class JobProcessingQueue {
 public:
  class Job : public std::enable_shared_from_this<Job> {
   public:
    Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    virtual ~Job() = default;

    // True: the queue forgets the job once it has run, so it never reaches
    // the finished table.
    virtual bool isDetached() { return false; }
    // A mark for the job's owner; the queue never asks it.
    virtual bool isFlagged() { return false; }
    virtual void run() = 0;
    virtual void prepare() {}
    virtual void cleanup() {}

    // Runs prepare and run on the calling thread and keeps whatever they
    // raised for rethrowFailure; then runs cleanup, whose exceptions leave
    // this call.
    void execute();
    // Whether execute has kept the job's outcome.
    bool hasRun() const noexcept { return ran_.load(std::memory_order_acquire); }
    // Once the job has run (hasRun, or waitFor returned): raises what
    // prepare or run raised, any number of times; returns when they
    // succeeded.
    void rethrowFailure() const;

   private:
    friend class JobProcessingQueue;
    // The outcome is kept in the job rather than in a promise, whose shared
    // state costs an allocation and, through its once flag, a futex wake for
    // every job.
    std::exception_ptr failure_;
    std::atomic<bool> ran_{false};
    // kRunning, kWaitedFor or kLeft: set to kLeft once the job has run and
    // left the running table. waitFor sleeps on it as a futex of its own.
    std::atomic<int> leftQueue{0};
    void markLeft();
  };

  // What counts() reports.
  struct Counts {
    std::size_t pending;
    std::size_t running;
    std::size_t finished;
    std::size_t workers;  // started and not yet joined, ended ones included
    std::size_t blockedWorkers;
  };

  // maxThreads 1 with singleThread true gives a queue that never has more
  // than one worker; otherwise maxThreads 0 stands for
  // defaultMaximum(usableCores()).
  JobProcessingQueue(int maxThreads, bool singleThread);
  JobProcessingQueue(const JobProcessingQueue&) = delete;
  JobProcessingQueue& operator=(const JobProcessingQueue&) = delete;
  // Shuts down without running the pending jobs, which are released.
  virtual ~JobProcessingQueue();

  // Mode 2 with a non-zero jobMode runs the job at once on the calling
  // thread, which counts as a worker thread (onWorkerThread) meanwhile;
  // otherwise the job is queued. False when shutdown has begun: the
  // job is not queued and never runs by the queue.
  bool addJob(const std::shared_ptr<Job>& job, uint8_t mode);
  // Queues the jobs (shared pointers to Job or to a class derived from it)
  // in order under one lock, starting workers as addJob would for each in
  // turn, and then wakes the workers once. A poster that adds its jobs one
  // by one is preempted by the first workers it wakes while the rest of its
  // jobs are not yet queued. All or nothing: false, queueing none, when
  // shutdown has begun; when a worker fails to start, none stays queued
  // and the error leaves.
  template <class Jobs>
  bool addJobs(const Jobs& jobs);
  // Blocks until the job has run and left the running table, so that
  // removeJob right after it finds the job finished. Does not take the
  // result: an exception the job raised comes from its rethrowFailure.
  // A worker that waits here does not count against the maximum.
  bool waitFor(const std::shared_ptr<Job>& job);
  // For the owner of a job added here whose waitFor failed (no worker could
  // be started for it): takes the job out of the pending jobs when it has
  // not begun, so that it never runs (false), or waits, starting no worker,
  // until it has run and left the running table (true). Either way nothing
  // of the job runs after this returns.
  bool withdraw(const std::shared_ptr<Job>& job);
  // Drops the queue's reference to a finished job; false when the job is not
  // in the finished table.
  bool removeJob(const std::shared_ptr<Job>& job);
  // Starts workers in the background until count can take jobs, for work
  // still to come: this thread starts one, and that worker starts the others
  // one after another before it takes a job, letting the mutex go between
  // starts. The caller pays for one thread's start, and the first jobs find
  // their workers running: a chain where each new worker started the next
  // waited for every thread to be scheduled in turn, holding the mutex that
  // the jobs are added under. A failed start ends the starts ahead; jobs
  // still start workers as they arrive.
  void startWorkersAhead(uint32_t count);
  // Stops and joins the workers: with finishPending they first run every
  // pending job, without it each exits after its current job. A queue that
  // has no worker is left as it is and keeps accepting jobs.
  void shutdown(bool finishPending);
  // For a process about to end: when no job is pending or running, refuses
  // every further job and leaves the idle workers asleep for the process's
  // end to stop (true). Waking and joining them would end each thread on its
  // own, and every thread's end frees its stack and pools, which flushes the
  // address translations of every core the process runs on. False, with
  // nothing changed, while work remains. A later shutdown still joins them.
  bool closeWhenIdle();
  // Keeps the queue, closed when idle and else shut down, reachable until
  // the process ends, so that its sleeping workers never wake to a freed
  // queue.
  static void keepUntilExit(std::unique_ptr<JobProcessingQueue> queue) noexcept;

  // The hardware concurrency, raised to 2 when it is 0 or 1.
  static uint32_t defaultMaximum(unsigned hardwareConcurrency);
  // The cores the calling thread may run on (its affinity mask, which
  // taskset and container limits narrow), else the hardware concurrency.
  static unsigned usableCores();
  // True on a worker thread of any queue, or while a job added in mode 2
  // runs: a job already runs here, so work it would only hand to another
  // queue and wait for can run in place.
  static bool onWorkerThread();
  uint32_t maximumThreads() const { return maxThreads; }
  Counts counts() const;

  // Set by the owner right after construction and passed as the mode of
  // every addJob.
  uint8_t jobMode = 0;
  // Set by the owner right after construction, or null: run by each worker
  // as it starts, before it takes a job, to make what the jobs would make on
  // the thread's first use. Workers started ahead then make it while the
  // owner still prepares the work, instead of in the first jobs, all at
  // once. Whatever it raises is dropped: the first job makes it then.
  void (*workerStart)() = nullptr;
  // Set before the first job: each worker has a home CPU, the k-th of the
  // CPUs the process may use (its main thread's) for the k-th worker
  // started. It starts there and goes back there for each job that follows
  // a long one; it may still be moved from there, as only the move itself is
  // pinned.
  bool homesWorkers = false;

 private:
  struct Worker {
    Worker(JobProcessingQueue* queue, bool startsAhead, std::size_t number)
        : queue(queue), startsAhead(startsAhead), number(number) {}
    JobProcessingQueue* queue;
    bool startsAhead;  // starts the rest of startWorkersAhead's count
    std::size_t number;  // how many workers were started before this one
    std::thread thread;
    // While a homed worker runs a job: the CPU it began on, else -1.
    std::atomic<int> cpu{-1};
    // A homed worker's thread has been sent to its home CPU.
    std::atomic<bool> placed{false};
  };

  static void workerMain(Worker* worker);
  void workerLoop(Worker& self);
  std::shared_ptr<Job> takeJob();
  // Moves the job that ran out of the running table (into finished when
  // kept) and takes the next pending job, if any, under one lock.
  // longJob: the job ran long enough for a takeover (takeOverSharedCpu) to
  // pay.
  std::shared_ptr<Job> finishAndTakeNext(Worker& self, const std::shared_ptr<Job>& job, bool keep, bool longJob);
  // Under the mutex, with nothing pending, from a homed worker whose CPU
  // falls idle: takes over one of two workers running on one CPU.
  void takeOverSharedCpu(const Worker& self);
  std::shared_ptr<Job> runFirstPending();
  void retireAfterFailure(const std::shared_ptr<Job>& job);
  // Under the mutex, the job just queued: starts the worker the start rule
  // asks for.
  void startWorkerIfWanted();
  void wakeWorkers(std::size_t jobs);
  // Until the job has run and left the running table.
  static void sleepUntilLeft(Job& job);
  // Both under the mutex.
  bool wantsWorker() const;
  void startWorker(bool startsAhead = false);
  // Under the mutex: one more start of startWorkersAhead's count; false when
  // none is due or the start failed.
  bool startOneAhead(bool startsAhead) noexcept;
  // Refuses jobs: shutdown has begun or the queue is closed for the exit.
  bool refusesJobs() const { return stopNow || finishThenStop || closedForExit; }

  std::deque<std::shared_ptr<Job>> pending;
  std::set<std::shared_ptr<Job>> running;
  std::set<std::shared_ptr<Job>> finished;
  uint32_t maxThreads;
  std::vector<std::unique_ptr<Worker>> workers;
  std::set<std::thread::id> workerIds;  // every worker ever started
  std::set<std::thread::id> blockedWorkerIds;  // workers inside waitFor
  // Workers whose thread ended on an error; they stay in workers until
  // shutdown joins them but take no more jobs.
  std::size_t endedWorkers = 0;
  uint32_t aheadTarget = 0;  // startWorkersAhead's count
  mutable std::mutex mutex;
  std::condition_variable jobAvailable;
  bool stopNow = false;
  bool finishThenStop = false;
  bool closedForExit = false;
  bool singleThread;
  JobProcessingQueue* keptBefore = nullptr;  // the queue kept before this one (keepUntilExit)
};

template <class Jobs>
bool JobProcessingQueue::addJobs(const Jobs& jobs) {
  std::size_t added = 0;
  {
    std::lock_guard lock(mutex);
    if (refusesJobs()) return false;
    try {
      for (const auto& job : jobs) {
        pending.push_back(job);
        ++added;
        startWorkerIfWanted();
      }
    } catch (...) {
      // Nothing of the batch was taken: the mutex was held throughout.
      pending.erase(pending.end() - static_cast<std::ptrdiff_t>(added), pending.end());
      throw;
    }
  }
  wakeWorkers(added);
  return true;
}

}  // namespace kvu
