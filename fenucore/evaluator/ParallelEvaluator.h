#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "fenucore/evaluator/EvCell.h"
#include "fenucore/evaluator/EvaluatorJob.h"
#include "fenucore/evaluator/EvaluatorOptions.h"

namespace kvu {
class JobProcessingQueue;
}

namespace FENU_Evaluator::ParallelEvaluator {

// The work of one chunk: no arguments, no result; it writes its part of the
// caller's output, disjoint from every other chunk's.
using ChunkFunction = std::function<void()>;

// The cell a chunk job evaluates: its payload points to the chunk function
// (not owned). Evaluation runs the function in a frame of no arguments and
// yields true.
class JobEvCell final : public EvCell {
 public:
  explicit JobEvCell(ChunkFunction* function) noexcept { setPayloadPointer(function); }

  void evaluate() override;
  void evaluateTo(EvCell& out) override;
  EvCell* evaluateToNew() override;
};

static_assert(sizeof(JobEvCell) == 16);

// How n items split into chunks for w workers of which q jobs are already
// pending or running: about 7.67 chunks per available worker (half the
// workers when q > 2w), at least 10 items per chunk unless the fit spreads
// fewer over the chunks; the first `remainder` chunks take one item more.
struct ChunkGeometry {
  static constexpr uint32_t kMinChunkSize = 10;

  uint64_t chunkCount = 0;
  uint64_t chunkSize = 0;
  uint64_t remainder = 0;

  static ChunkGeometry of(uint64_t n, uint32_t w, uint64_t q);

  // The first item of chunk i, and its number of items.
  uint64_t start(uint64_t i) const noexcept {
    return i <= remainder ? i * (chunkSize + 1) : remainder + i * chunkSize;
  }
  uint64_t size(uint64_t i) const noexcept { return i < remainder ? chunkSize + 1 : chunkSize; }
};

// One parallel operation over n items, on the evaluator queue of the
// calling thread's service: the caller adds one chunk function for each
// chunk in order, then waits once. Each chunk runs as its own evaluator job
// in a new thread context of the caller's program context. Lives on the
// caller's stack; needs an active thread context.
class JobGroup {
 public:
  // Chunks n items for the current service's queue (its worker maximum,
  // and its pending and running jobs read at once).
  JobGroup(uint64_t n, bool postImmediately);
  // Waits for jobs posted and not yet waited for (their functions live
  // here), then releases the jobs and the functions.
  ~JobGroup();
  JobGroup(const JobGroup&) = delete;
  JobGroup& operator=(const JobGroup&) = delete;

  // Appends the next chunk's function and, with postImmediately, posts it
  // under the current evaluator options. More than chunkCount functions
  // throw std::logic_error: jobs point into the reserved vector.
  void addChunk(ChunkFunction function);
  // Makes and posts the job of one function of this group. Throws
  // std::bad_weak_ptr, before posting, when the program context is gone.
  void addJob(ChunkFunction* function, const EvaluatorOptions& options);
  // Posts the functions not yet posted, all at once, waits for every job
  // (the last posted first) and takes them out of the queue; then raises
  // EvException 23 with one line "Error in job <i>: <error text>" per failed
  // job, in chunk order.
  void waitForJobs();

  uint64_t itemCount() const noexcept { return itemCount_; }
  const ChunkGeometry& geometry() const noexcept { return geometry_; }
  uint64_t chunkCount() const noexcept { return geometry_.chunkCount; }
  uint64_t chunkStart(uint64_t i) const noexcept { return geometry_.start(i); }
  uint64_t chunkItems(uint64_t i) const noexcept { return geometry_.size(i); }
  const std::vector<std::shared_ptr<EvaluatorJob>>& jobs() const noexcept { return jobs_; }

 private:
  std::shared_ptr<EvaluatorJob> makeJob(ChunkFunction* function, const EvaluatorOptions& options,
                                        std::shared_ptr<ProgramContextInterface> program);
  void waitForPosted() noexcept;

  uint64_t itemCount_;
  ChunkGeometry geometry_;
  std::vector<ChunkFunction> functions_;
  bool postImmediately_;
  std::vector<std::shared_ptr<EvaluatorJob>> jobs_;
  kvu::JobProcessingQueue* queue_;
  std::size_t waited_ = 0;
};

// Runs body(start, count) for every chunk of n items as one job group and
// waits; the errors as waitForJobs raises them.
template <class Body>
void forEachChunk(uint64_t n, Body body) {
  JobGroup group(n, false);
  for (uint64_t i = 0; i < group.chunkCount(); ++i) {
    const uint64_t start = group.chunkStart(i), count = group.chunkItems(i);
    group.addChunk([body, start, count] { body(start, count); });
  }
  group.waitForJobs();
}

}  // namespace FENU_Evaluator::ParallelEvaluator
