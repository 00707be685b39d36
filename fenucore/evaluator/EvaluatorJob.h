#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <span>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/evaluator/EvaluatorOptions.h"
#include "fenucore/util/JobProcessingQueue.h"
#include "fenucore/util/kvuStdString.h"

namespace ogm {
class ExtendableStack;
}

namespace FENU_Evaluator {

class ProgramContextInterface;
class ServiceInterface;
class ThreadContextInterface;

// The extendable-stack figures of a job, in the order the stack report
// prints them: the worker thread's usable native stack, the process-wide
// parameters (block counts -1 when unlimited) and the counters of the
// process-wide stack-block pool.
struct StackStatistics {
  int64_t usableNativeStack = 0;
  int64_t maxBlocksPerThread = 0;
  int64_t maxBlocksTotal = 0;
  int64_t nativeLimit = 0;
  int64_t blockSize = 0;
  int64_t maxInUse = 0;
  int64_t maxInUseOfThread = 0;
  int64_t inUse = 0;
  int64_t entered = 0;

  // The figures now, with the given thread's own usable native stack.
  static StackStatistics of(const ogm::ExtendableStack& stack);

  friend bool operator==(const StackStatistics&, const StackStatistics&) = default;
};

// One evaluation on a worker of a service's evaluator queue: the worker
// activates the job's thread context (made from the program context when
// the job has none), evaluates the job's cell under the job's options and
// keeps the value, or the error text of whatever the evaluation raised.
// Nothing raised by the evaluation leaves the worker. The job holds its
// thread and program contexts until its cleanup on the worker. Made only through
// kvu::make_shared_protected.
class EvaluatorJob : public kvu::JobProcessingQueue::Job {
 public:
  // Releases the cell and a result still held, each giving its 16 bytes
  // back to the destroying thread's pool.
  ~EvaluatorJob() override;

  void run() override;
  void prepare() override;
  void cleanup() override;

  // Queues the job (queued mode). A queue that refuses it (it is shutting
  // down) leaves the job failed with an error text instead, never waited.
  void post(kvu::JobProcessingQueue& queue);
  // Queues the jobs at once (JobProcessingQueue::addJobs), each as post
  // would; when a worker fails to start, none is queued and the error
  // leaves.
  static void postAll(kvu::JobProcessingQueue& queue, std::span<const std::shared_ptr<EvaluatorJob>> jobs);
  // Waits until a posted job has run, then takes it out of the queue. When
  // the wait fails, a job that has not begun is taken back and fails with
  // the wait's error, and one that has begun is still waited for: either
  // way the job no longer runs when this returns, so whatever it writes may
  // be released.
  void waitAndRemove(kvu::JobProcessingQueue& queue) noexcept;

  // The value (a pool cell the job owns), null unless the evaluation
  // succeeded.
  EvCell* result() const noexcept { return result_; }
  // The value, whose ownership passes to the caller.
  EvCell* takeResult() noexcept {
    EvCell* value = result_;
    result_ = nullptr;
    return value;
  }
  bool failed() const noexcept { return result_ == nullptr || !errorText_.empty(); }
  const kvu::kvuStdString& errorText() const noexcept { return errorText_; }
  // Seconds of steady-clock time of a successful evaluation.
  double elapsed() const noexcept { return elapsed_; }
  const StackStatistics& stackStatistics() const noexcept { return stackStatistics_; }

  // The error text of a failed evaluation: "Evaluation exception: " and the
  // what() text of a standard exception or a thrown C text ("???" for a
  // null one); "Unknown evaluation exception!" for anything else.
  static kvu::kvuStdString failureText(std::exception_ptr failure);

 protected:
  // Takes over cell (a 16-byte pool cell); the options are copied; the
  // thread context may be empty.
  EvaluatorJob(EvCell* cell, const EvaluatorOptions& options, std::shared_ptr<ProgramContextInterface> programContext,
               std::shared_ptr<ThreadContextInterface> threadContext) noexcept;

 private:
  void fail(std::exception_ptr failure);

  EvCell* cell_;
  EvCell* result_ = nullptr;
  std::shared_ptr<ProgramContextInterface> programContext_;
  std::shared_ptr<ThreadContextInterface> threadContext_;
  double elapsed_ = 0;
  kvu::kvuStdString errorText_;
  StackStatistics stackStatistics_;
  EvaluatorOptions options_;
  bool active_ = false;  // the thread context is pushed on the worker
  bool queued_ = false;
};

// A new evaluator job for a cell (taken over), as the queue wants it.
std::shared_ptr<EvaluatorJob> makeEvaluatorJob(EvCell* cell, const EvaluatorOptions& options,
                                               std::shared_ptr<ProgramContextInterface> programContext,
                                               std::shared_ptr<ThreadContextInterface> threadContext);

// What runEvaluationJob reports of one program run.
struct EvaluationJobResult {
  // The value, a pool cell the caller owns; null on failure.
  EvCell* result = nullptr;
  // Empty on success.
  kvu::kvuStdString errorText;
  // The program context's, after the run (also after a failure).
  int32_t exitCode = 0;
  bool exitCodeSet = false;
  StackStatistics stackStatistics;
};

// The program context of the calling thread's active thread context, as a
// shared pointer. Throws std::logic_error without an active thread context
// and std::bad_weak_ptr when its program context is gone.
std::shared_ptr<ProgramContextInterface> activeProgramContext();

// Runs the root cell of a program as one job on the service's evaluator
// queue (on the calling thread when that is already a queue's worker), in a
// new thread context of the calling thread's program context, waits for it
// and fills the record. The record is cleared first (a value
// left in it stays the caller's). The job evaluates a proxy of the root, so
// the graph is never released by it. Evaluation errors are reported in the
// record only; activeProgramContext's errors are raised before anything is
// posted.
EvaluationJobResult& runEvaluationJob(ServiceInterface& service, EvaluationJobResult& record, EvCell& root,
                                      const EvaluatorOptions& options);

}  // namespace FENU_Evaluator
