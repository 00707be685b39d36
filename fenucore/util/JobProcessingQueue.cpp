#include "fenucore/util/JobProcessingQueue.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <system_error>
#include <utility>

namespace kvu {

namespace {

thread_local bool isWorkerThread = false;

// A homed worker moves, and takes over a worker that shares a CPU, only
// after a job of at least this long: shorter ones lose more to the move.
constexpr std::chrono::microseconds kMoveWorthIt{200};

// How long a thread that waits for a job spins before it sleeps.
constexpr std::chrono::microseconds kSpinBeforeSleep{50};

// The states of Job::leftQueue.
constexpr int kRunning = 0;    // queued or running, nobody waits
constexpr int kLeft = 1;       // has run and left the running table
constexpr int kWaitedFor = 2;  // queued or running, a thread sleeps on it

// One step of a spin, that lets the core's other thread run.
void relaxCpu() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

long futex(std::atomic<int>& word, int operation, int value) {
  static_assert(sizeof(std::atomic<int>) == sizeof(int));
  return syscall(SYS_futex, reinterpret_cast<int*>(&word), operation, value, nullptr, nullptr, 0);
}

// The CPUs the process may use: those of its main thread, which is never
// pinned here (workers are, for a moment, when they move).
bool processCpus(cpu_set_t& cpus) noexcept {
  CPU_ZERO(&cpus);
  return sched_getaffinity(getpid(), sizeof(cpus), &cpus) == 0 || sched_getaffinity(0, sizeof(cpus), &cpus) == 0;
}

// The number-th of them, counted round; -1 when there are fewer than two.
int homeCpuOf(const cpu_set_t& cpus, std::size_t number) noexcept {
  const int count = CPU_COUNT(&cpus);
  if (count < 2) return -1;
  auto k = static_cast<int>(number % static_cast<std::size_t>(count));
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &cpus) && k-- == 0) return cpu;
  return -1;
}

bool pinTo(pthread_t thread, int cpu) noexcept {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  return pthread_setaffinity_np(thread, sizeof(one), &one) == 0;
}

// Moves the calling thread to its home CPU and lets it use all of them
// again; returns the home CPU, or -1. The sets are read each time, so a
// change made from outside (taskset -p) is followed.
int moveToHomeCpu(std::size_t number) noexcept {
  cpu_set_t cpus;
  if (!processCpus(cpus)) return -1;
  const int home = homeCpuOf(cpus, number);
  if (home < 0 || !pinTo(pthread_self(), home)) return -1;
  (void)sched_setaffinity(0, sizeof(cpus), &cpus);
  return home;
}

// Every queue handed over by keepUntilExit, newest first; never freed.
std::mutex keptMutex;
JobProcessingQueue* keptQueues = nullptr;

}  // namespace

void JobProcessingQueue::Job::markLeft() {
  if (leftQueue.exchange(kLeft, std::memory_order_acq_rel) == kWaitedFor)
    futex(leftQueue, FUTEX_WAKE_PRIVATE, INT_MAX);
}

void JobProcessingQueue::Job::execute() {
  try {
    prepare();
    run();
  } catch (...) {
    failure_ = std::current_exception();
  }
  ran_.store(true, std::memory_order_release);
  cleanup();
}

void JobProcessingQueue::Job::rethrowFailure() const {
  if (failure_) std::rethrow_exception(failure_);
}

uint32_t JobProcessingQueue::defaultMaximum(unsigned hardwareConcurrency) {
  return hardwareConcurrency < 2 ? 2 : hardwareConcurrency;
}

unsigned JobProcessingQueue::usableCores() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof(mask), &mask) == 0) return static_cast<unsigned>(CPU_COUNT(&mask));
  return std::thread::hardware_concurrency();
}

bool JobProcessingQueue::onWorkerThread() { return isWorkerThread; }

JobProcessingQueue::JobProcessingQueue(int maxThreads, bool singleThread)
    : maxThreads(maxThreads == 0 ? defaultMaximum(usableCores())
                                 : static_cast<uint32_t>(maxThreads)),
      singleThread(singleThread && maxThreads == 1) {}

JobProcessingQueue::~JobProcessingQueue() { shutdown(false); }

bool JobProcessingQueue::addJob(const std::shared_ptr<Job>& job, uint8_t mode) {
  if (jobMode != 0 && mode == 2) {
    // The calling thread now runs a job as a worker would, so what the job
    // asks of another queue and would only wait for runs here too.
    struct RunsAsWorker {
      bool was = std::exchange(isWorkerThread, true);
      ~RunsAsWorker() { isWorkerThread = was; }
    } runsAsWorker;
    try {
      job->execute();
    } catch (...) {
      job->markLeft();
      throw;
    }
    job->markLeft();
    return true;
  }
  {
    std::lock_guard lock(mutex);
    if (refusesJobs()) return false;
    pending.push_back(job);
    try {
      startWorkerIfWanted();
    } catch (...) {
      pending.pop_back();  // not queued, as the error tells the caller
      throw;
    }
  }
  jobAvailable.notify_one();
  return true;
}

void JobProcessingQueue::startWorkerIfWanted() {
  if (wantsWorker()) startWorker();
}

void JobProcessingQueue::wakeWorkers(std::size_t jobs) {
  if (jobs == 1)
    jobAvailable.notify_one();
  else if (jobs > 1)
    jobAvailable.notify_all();
}

// A new worker while jobs outnumber the workers and no more than maxThreads
// workers are unblocked (n - b - 1 < maxThreads lets the unblocked count
// reach maxThreads + 1), and always when every worker waits for a job of this
// queue: their jobs wait for work that only a further worker can do. n counts
// the workers that can still take jobs.
bool JobProcessingQueue::wantsWorker() const {
  const auto n = static_cast<uint32_t>(workers.size() - endedWorkers);
  if (singleThread) return n == 0;
  const auto p = static_cast<uint32_t>(pending.size());
  const auto r = static_cast<uint32_t>(running.size());
  const auto b = static_cast<uint32_t>(blockedWorkerIds.size());
  return (p + r > n && n - b - 1 < maxThreads) || n == b;
}

void JobProcessingQueue::startWorker(bool startsAhead) {
  // Room first, so that nothing can fail once the thread runs.
  if (workers.size() == workers.capacity()) workers.reserve(2 * workers.size() + 4);
  auto worker = std::make_unique<Worker>(this, startsAhead, workers.size());
  worker->thread = std::thread(workerMain, worker.get());
  if (homesWorkers) {
    // Placed at once: a new thread waits on its creator's CPU, often for
    // milliseconds while the creator goes on.
    cpu_set_t cpus;
    if (processCpus(cpus)) {
      const int home = homeCpuOf(cpus, worker->number);
      if (home >= 0) (void)pinTo(worker->thread.native_handle(), home);
    }
    worker->placed.store(true, std::memory_order_release);
    worker->placed.notify_one();
  }
  const std::thread::id id = worker->thread.get_id();
  workers.push_back(std::move(worker));
  workerIds.insert(id);
}

void JobProcessingQueue::startWorkersAhead(uint32_t count) {
  std::lock_guard lock(mutex);
  aheadTarget = count;
  startOneAhead(true);
}

bool JobProcessingQueue::startOneAhead(bool startsAhead) noexcept {
  if (refusesJobs() || workers.size() - endedWorkers >= aheadTarget) return false;
  try {
    startWorker(startsAhead);
    return true;
  } catch (...) {
    aheadTarget = 0;
    return false;
  }
}

void JobProcessingQueue::workerMain(Worker* worker) {
  isWorkerThread = true;
  JobProcessingQueue& queue = *worker->queue;
  if (queue.homesWorkers) {
    // At home now, free to be moved from there; before it starts any worker,
    // which would be pinned as it is.
    worker->placed.wait(false, std::memory_order_acquire);
    cpu_set_t cpus;
    if (processCpus(cpus)) (void)sched_setaffinity(0, sizeof(cpus), &cpus);
  }
  // The thread's first allocation makes its malloc arena (system calls):
  // here, before the thread takes the queue's mutex for its first job.
  void* volatile first = std::malloc(1);
  std::free(first);
  if (worker->startsAhead)
    for (;;) {
      std::lock_guard lock(queue.mutex);
      if (!queue.startOneAhead(false)) break;
    }
  if (queue.workerStart != nullptr) {
    try {
      queue.workerStart();
    } catch (...) {
    }
  }
  try {
    queue.workerLoop(*worker);
  } catch (const std::exception& e) {
    std::cerr << std::string("ERROR: ") + e.what() + "\n";
  } catch (...) {
    std::cerr << "UNKNOWN ERROR: (code 092)\n";
  }
}

// A thread that slept (for a job, a lock, a page) is woken where the
// scheduler chooses, at times beside another worker while a CPU stays idle,
// and can stay there for the rest of a phase of chunks: so each job starts at
// home. At home that is one sched_getcpu. A move costs system calls and the
// caches, which only jobs as long as the last one was pay for.
void JobProcessingQueue::workerLoop(Worker& self) {
  int home = -1;
  bool longJobs = true;
  std::chrono::steady_clock::time_point began;
  std::shared_ptr<Job> job = takeJob();
  while (job) {
    if (homesWorkers) {
      int cpu = sched_getcpu();
      if (cpu != home && longJobs) {
        home = moveToHomeCpu(self.number);
        if (home >= 0)
          cpu = home;
        else
          home = cpu;  // nowhere to go: not asked again until moved
      }
      self.cpu.store(cpu, std::memory_order_relaxed);
      began = std::chrono::steady_clock::now();
    }
    bool keep;
    try {
      job->execute();
      keep = !job->isDetached();
    } catch (...) {
      self.cpu.store(-1, std::memory_order_relaxed);
      retireAfterFailure(job);
      throw;
    }
    if (homesWorkers) longJobs = std::chrono::steady_clock::now() - began >= kMoveWorthIt;
    std::shared_ptr<Job> next = finishAndTakeNext(self, job, keep, longJobs);
    job->markLeft();
    job = next != nullptr ? std::move(next) : takeJob();
  }
}

// One lock for the job that ends and the next one, where a worker that
// locked for each would meet the other workers at every chunk's end. It
// never waits for a job: the ended job's waiters are woken first.
std::shared_ptr<JobProcessingQueue::Job> JobProcessingQueue::finishAndTakeNext(Worker& self,
                                                                              const std::shared_ptr<Job>& job,
                                                                              bool keep, bool longJob) {
  std::lock_guard lock(mutex);
  if (keep) finished.insert(job);
  running.erase(job);
  if (stopNow || pending.empty()) {
    if (homesWorkers) {
      self.cpu.store(-1, std::memory_order_relaxed);
      if (!stopNow && longJob) takeOverSharedCpu(self);
    }
    return nullptr;
  }
  return runFirstPending();
}

// With more workers than CPUs two share one, and at the end of a phase they
// finish there one after the other while other CPUs fall idle: the
// scheduler can leave a runnable thread waiting for milliseconds before it
// moves it to an idle CPU. The other worker's job cannot end while the mutex
// is held, so its thread is there to be moved.
void JobProcessingQueue::takeOverSharedCpu(const Worker& self) {
  const int here = sched_getcpu();
  if (here < 0) return;
  for (const auto& first : workers) {
    const int cpu = first->cpu.load(std::memory_order_relaxed);
    if (first.get() == &self || cpu < 0 || cpu == here) continue;
    for (const auto& second : workers) {
      if (second.get() == first.get() || second.get() == &self || second->cpu.load(std::memory_order_relaxed) != cpu)
        continue;
      cpu_set_t allowed;
      if (!processCpus(allowed) || !CPU_ISSET(here, &allowed)) return;
      if (pinTo(second->thread.native_handle(), here))
        (void)pthread_setaffinity_np(second->thread.native_handle(), sizeof(allowed), &allowed);
      second->cpu.store(here, std::memory_order_relaxed);
      return;
    }
  }
}

// Under the mutex, with a job pending: the first one, now running.
std::shared_ptr<JobProcessingQueue::Job> JobProcessingQueue::runFirstPending() {
  running.insert(pending.front());
  std::shared_ptr<Job> job = std::move(pending.front());
  pending.pop_front();
  return job;
}

std::shared_ptr<JobProcessingQueue::Job> JobProcessingQueue::takeJob() {
  std::unique_lock lock(mutex);
  if (stopNow) return nullptr;
  for (;;) {
    if (!pending.empty()) return runFirstPending();
    if (finishThenStop) return nullptr;
    jobAvailable.wait(lock);
    if (stopNow) return nullptr;
  }
}

// The job's cleanup failed and this worker's thread ends. The job leaves the
// running table, so that its waiters return, but does not become finished;
// the worker no longer counts as one that can take jobs, and the work queued
// behind it gets a new worker when the start rule asks for one.
void JobProcessingQueue::retireAfterFailure(const std::shared_ptr<Job>& job) {
  {
    std::lock_guard lock(mutex);
    running.erase(job);
    ++endedWorkers;
    if (!refusesJobs() && !pending.empty() && wantsWorker()) startWorker();
  }
  job->markLeft();
}

bool JobProcessingQueue::waitFor(const std::shared_ptr<Job>& job) {
  if (job->leftQueue.load(std::memory_order_acquire) == kLeft) return true;
  const std::thread::id self = std::this_thread::get_id();
  bool blocked = false;
  if (isWorkerThread) {
    std::lock_guard lock(mutex);
    if (workerIds.count(self) != 0) {
      blockedWorkerIds.insert(self);
      blocked = true;
      // A worker that starts to wait leaves one unblocked worker fewer, and
      // may leave none: the start rule is asked again here, not only when the
      // next job is added. Otherwise workers that all queue their sub-jobs
      // before any of them waits end up waiting for jobs that nobody runs.
      if (!refusesJobs() && !pending.empty() && job->leftQueue.load(std::memory_order_relaxed) != kLeft &&
          wantsWorker()) {
        try {
          startWorker();
        } catch (...) {
          blockedWorkerIds.erase(self);
          throw;
        }
      }
    }
  }
  sleepUntilLeft(*job);
  if (blocked) {
    std::lock_guard lock(mutex);
    blockedWorkerIds.erase(self);
  }
  return true;
}

bool JobProcessingQueue::withdraw(const std::shared_ptr<Job>& job) {
  {
    std::lock_guard lock(mutex);
    const auto queued = std::find(pending.begin(), pending.end(), job);
    if (queued != pending.end()) {
      pending.erase(queued);
      return false;
    }
  }
  // Begun: it runs on a worker of its own, which needs nothing started.
  sleepUntilLeft(*job);
  return true;
}

// The flag is set after the job's cleanup and after its worker has moved it
// from running to finished, so removeJob right after this finds it.
//
// A short spin first, as short jobs end within microseconds, and a sleep
// costs a futex wake and two switches. Then a futex of its own rather than
// std::atomic::wait, which spins through sched_yield: with every CPU busy
// with workers each yield can take a whole time slice, so the waiter stays
// runnable for milliseconds beside the workers it waits for.
void JobProcessingQueue::sleepUntilLeft(Job& job) {
  int state = job.leftQueue.load(std::memory_order_acquire);
  const auto spinUntil = std::chrono::steady_clock::now() + kSpinBeforeSleep;
  for (unsigned i = 1; state != kLeft; ++i) {
    relaxCpu();
    state = job.leftQueue.load(std::memory_order_acquire);
    if (i % 32 == 0 && std::chrono::steady_clock::now() > spinUntil) break;
  }
  while (state != kLeft) {
    if (state == kRunning && !job.leftQueue.compare_exchange_weak(state, kWaitedFor, std::memory_order_acquire))
      continue;
    futex(job.leftQueue, FUTEX_WAIT_PRIVATE, kWaitedFor);
    state = job.leftQueue.load(std::memory_order_acquire);
  }
}

bool JobProcessingQueue::removeJob(const std::shared_ptr<Job>& job) {
  std::lock_guard lock(mutex);
  return finished.erase(job) != 0;
}

void JobProcessingQueue::shutdown(bool finishPending) {
  bool wake = false;
  bool calledFromWorker;
  {
    std::lock_guard lock(mutex);
    if (workers.empty()) return;
    if (finishPending) {
      if (!stopNow && !finishThenStop) finishThenStop = wake = true;
    } else if (!stopNow) {
      stopNow = wake = true;
    }
    calledFromWorker = workerIds.count(std::this_thread::get_id()) != 0;
  }
  if (wake) jobAvailable.notify_all();
  if (calledFromWorker) throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
  // With a stop flag set no worker is started any more, so the records stay
  // as they are while they are joined.
  for (const auto& worker : workers)
    if (worker->thread.joinable()) worker->thread.join();
  std::lock_guard lock(mutex);
  workers.clear();
  endedWorkers = 0;
}

bool JobProcessingQueue::closeWhenIdle() {
  std::lock_guard lock(mutex);
  if (!pending.empty() || !running.empty()) return false;
  closedForExit = true;
  return true;
}

void JobProcessingQueue::keepUntilExit(std::unique_ptr<JobProcessingQueue> queue) noexcept {
  if (!queue->closeWhenIdle()) queue->shutdown(false);
  const std::lock_guard lock(keptMutex);
  queue->keptBefore = keptQueues;
  keptQueues = queue.release();
}

JobProcessingQueue::Counts JobProcessingQueue::counts() const {
  std::lock_guard lock(mutex);
  return {pending.size(), running.size(), finished.size(), workers.size(), blockedWorkerIds.size()};
}

}  // namespace kvu
