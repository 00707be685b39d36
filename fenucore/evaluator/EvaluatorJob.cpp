/*
 * Runs one cell evaluation as a queue job and brings its value or error text back to the poster.
 * prepare activates a thread context, run evaluates in it, and cleanup deactivates it and drops
 * the context references; run and cleanup go by the active_ flag that prepare sets, so the order
 * matters. Exceptions raised in prepare and run become error text through fail. runEvaluationJob
 * builds such a job for a program's root cell, executes it in place or posts it and waits, then
 * copies the outcome into the caller's record.
 */
#include "fenucore/evaluator/EvaluatorJob.h"

#include <stdexcept>
#include <utility>

#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/ProgramContextInterface.h"
#include "fenucore/evaluator/ReferenceCells.h"
#include "fenucore/evaluator/ServiceInterface.h"
#include "fenucore/evaluator/ThreadContextInterface.h"
#include "fenucore/memory/ExtendableStack.h"
#include "fenucore/memory/ExtendableStackParameters.h"
#include "fenucore/memory/StackBlockPool.h"
#include "fenucore/util/MakeSharedProtected.h"
#include "fenucore/util/Stopwatch.h"

namespace FENU_Evaluator {

namespace {

int64_t blockLimit(uint64_t count) {
  return count == ogm::ExtendableStackParameters::kUnlimited ? -1 : static_cast<int64_t>(count);
}

constexpr const char* kStoppedQueue = "Evaluation exception: The evaluator queue has stopped and takes no more jobs!";

// Relaxed loads do for statistics: each counter is read on its own, so the figures of one snapshot
// may stem from slightly different moments.
int64_t figure(const std::atomic<uint64_t>& counter) {
  return static_cast<int64_t>(counter.load(std::memory_order_relaxed));
}

}  // namespace

StackStatistics StackStatistics::of(const ogm::ExtendableStack& stack) {
  const ogm::ExtendableStackParameters& parameters = ogm::ExtendableStackParameters::instance();
  const ogm::StackBlockCounters& pool = ogm::StackBlockPool::instance().counters();
  StackStatistics figures;
  figures.usableNativeStack = static_cast<int64_t>(stack.usableNativeStack());
  figures.maxBlocksPerThread = blockLimit(parameters.maxBlocksPerThread());
  figures.maxBlocksTotal = blockLimit(parameters.maxBlocksTotal());
  figures.nativeLimit = static_cast<int64_t>(parameters.nativeLimit());
  figures.blockSize = static_cast<int64_t>(parameters.blockSize());
  figures.maxInUse = figure(pool.maxInUse);
  figures.maxInUseOfThread = figure(pool.maxInUseOfThread);
  figures.inUse = figure(pool.inUse);
  figures.entered = figure(pool.entered);
  return figures;
}

EvaluatorJob::EvaluatorJob(EvCell* cell, const EvaluatorOptions& options,
                           std::shared_ptr<ProgramContextInterface> programContext,
                           std::shared_ptr<ThreadContextInterface> threadContext) noexcept
    : cell_(cell),
      programContext_(std::move(programContext)),
      threadContext_(std::move(threadContext)),
      options_(options) {}

// result_ is null here once takeResult has passed the value on, so a taken value is not released
// twice.
EvaluatorJob::~EvaluatorJob() {
  if (cell_ != nullptr) EvCell::releaseAndFree(cell_);
  if (result_ != nullptr) EvCell::releaseAndFree(result_);
}

// Rethrows the exception so that the handlers can choose by its type: a std::runtime_error("x")
// gives "Evaluation exception: x", a thrown int reaches the last handler.
kvu::kvuStdString EvaluatorJob::failureText(std::exception_ptr failure) {
  try {
    std::rethrow_exception(std::move(failure));
  } catch (const std::exception& e) {
    return kvu::kvuStdString("Evaluation exception: ") + e.what();
  } catch (const char* text) {
    return kvu::kvuStdString("Evaluation exception: ") + (text != nullptr ? text : "???");
  } catch (...) {
    return kvu::kvuStdString("Unknown evaluation exception!");
  }
}

// Drops a value already stored, which happens when run throws after setting result_, so that a
// failed job holds an error text and no result.
void EvaluatorJob::fail(std::exception_ptr failure) {
  if (result_ != nullptr) {
    EvCell::releaseAndFree(result_);
    result_ = nullptr;
  }
  errorText_ = failureText(std::move(failure));
}

// A job that cannot get or activate its thread context fails as an
// evaluation does, with the reason as its error text; run then does nothing.
void EvaluatorJob::prepare() {
  try {
    if (threadContext_ == nullptr) {
      if (programContext_ == nullptr) throw std::bad_weak_ptr();
      threadContext_ = programContext_->createThreadContext();
    }
    threadContext_->pushOnThread();
    // Set only once pushOnThread has returned, so that cleanup never pops a context that was not
    // pushed.
    active_ = true;
  } catch (...) {
    fail(std::current_exception());
  }
}

void EvaluatorJob::run() {
  if (!active_) return;
  ogm::ExtendableStack& stack = ogm::ExtendableStack::initThread();
  EvaluationState& state = threadContext_->evaluationState();
  try {
    kvu::Stopwatch stopwatch;
    // Destroyed in reverse order: the mark first releases what the evaluation left on the stack,
    // then the options entry is popped. After an exception both happen before the outer handler
    // calls fail.
    const ScopedEvaluatorOptions options(state, options_);
    const EvaluationStackMark mark(state);
    EvCell* value = cell_->evaluateToNew();
    try {
      // The value is still owned by the local pointer alone, so a throwing walk must free it here;
      // fail only knows result_.
      value->walkComponents();
    } catch (...) {
      EvCell::releaseAndFree(value);
      throw;
    }
    result_ = value;
    errorText_ = kvu::kvuStdString();
    elapsed_ = stopwatch.lap();
    // Reached only on success: a new job that fails earlier reports zeros.
    stackStatistics_ = StackStatistics::of(stack);
  } catch (...) {
    fail(std::current_exception());
  }
}

// The contexts are let go here, while the poster still waits and holds the
// program context: the worker's own reference on the job may outlast the
// poster's, and the last reference on a program context (and so on its
// service and the queue) must never be dropped on a worker.
void EvaluatorJob::cleanup() {
  // The pop goes through threadContext_ and so must come before the reset. After a failed prepare
  // nothing is popped, but the references are still dropped.
  if (active_) threadContext_->popFromThread();
  active_ = false;
  threadContext_.reset();
  programContext_.reset();
}

void EvaluatorJob::post(kvu::JobProcessingQueue& queue) {
  // A refused job keeps queued_ false, so waitAndRemove returns at once. prepare, run and cleanup
  // do not touch the flag, so it may be written while a worker already has the job.
  queued_ = queue.addJob(shared_from_this(), 1);
  if (!queued_) errorText_ = kStoppedQueue;
}

void EvaluatorJob::postAll(kvu::JobProcessingQueue& queue, std::span<const std::shared_ptr<EvaluatorJob>> jobs) {
  // One answer holds for the whole batch: three refused jobs all get the error text. If addJobs
  // throws, the loop is not reached and no job changes.
  const bool queued = queue.addJobs(jobs);
  for (const std::shared_ptr<EvaluatorJob>& job : jobs) {
    job->queued_ = queued;
    if (!queued) job->errorText_ = kStoppedQueue;
  }
}

void EvaluatorJob::waitAndRemove(kvu::JobProcessingQueue& queue) noexcept {
  if (!queued_) return;
  // Cleared first, so that a second call returns without waiting.
  queued_ = false;
  const std::shared_ptr<kvu::JobProcessingQueue::Job> self = shared_from_this();
  try {
    queue.waitFor(self);
  } catch (...) {
    // False means the job was taken back before it began: it gets the wait's error and needs no
    // removal. Otherwise it has run, keeps its own outcome and is removed as after a normal wait.
    if (!queue.withdraw(self)) {
      fail(std::current_exception());
      return;
    }
  }
  queue.removeJob(self);
}

std::shared_ptr<EvaluatorJob> makeEvaluatorJob(EvCell* cell, const EvaluatorOptions& options,
                                               std::shared_ptr<ProgramContextInterface> programContext,
                                               std::shared_ptr<ThreadContextInterface> threadContext) {
  try {
    return kvu::make_shared_protected<EvaluatorJob>(cell, options, std::move(programContext),
                                                    std::move(threadContext));
  } catch (...) {
    // The job's constructor is noexcept, so on an exception no job has taken over the cell, and it
    // is released here exactly once.
    EvCell::releaseAndFree(cell);
    throw;
  }
}

std::shared_ptr<ProgramContextInterface> activeProgramContext() {
  ThreadContextInterface* context = ThreadContextInterface::active();
  if (context == nullptr) throw std::logic_error("No thread context is active on this thread!");
  const std::shared_ptr<ProgramContextInterface>& program = context->programContext();
  if (program == nullptr) throw std::bad_weak_ptr();
  return program->shared_from_this();
}

EvaluationJobResult& runEvaluationJob(ServiceInterface& service, EvaluationJobResult& record, EvCell& root,
                                      const EvaluatorOptions& options) {
  record = EvaluationJobResult();

  // Held until the function returns: the job drops its own reference in cleanup, and the exit code
  // is read after that.
  std::shared_ptr<ProgramContextInterface> program = activeProgramContext();
  std::shared_ptr<ThreadContextInterface> threadContext = program->createThreadContext();
  // Allocated after the thread context, so that a throwing createThreadContext leaves no cell
  // behind; makeEvaluatorJob then owns it even when it fails.
  EvCell* proxy = new (allocateCells<1>()) EvStaticProxyCell(&root);
  std::shared_ptr<EvaluatorJob> job = makeEvaluatorJob(proxy, options, program, std::move(threadContext));

  if (kvu::JobProcessingQueue::onWorkerThread()) {
    // This thread is a worker that would only block until the evaluator's
    // worker is done: two thread hand-overs per run, for nothing.
    job->execute();
  } else {
    kvu::JobProcessingQueue& queue = service.evaluatorQueue();
    job->post(queue);
    job->waitAndRemove(queue);
  }

  record.exitCode = program->exitCode;
  record.exitCodeSet = program->exitCodeSet;
  // failed() must be asked before takeResult, which empties result_ and would make a successful
  // job look failed.
  if (job->failed())
    record.errorText = job->errorText();
  else
    record.result = job->takeResult();
  record.stackStatistics = job->stackStatistics();
  return record;
}

}  // namespace FENU_Evaluator
