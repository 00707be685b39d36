/*
 * Splits an operation over n items into chunks and runs each chunk as a job on the evaluator
 * queue. JobGroup sizes the chunks from the queue's load, keeps the chunk functions, and wraps a
 * pointer to each in a JobEvCell that a job evaluates. Functions are posted one by one as they are
 * added or together in waitForJobs, which then waits and gathers the errors. The functions must
 * stay at their addresses until their jobs have ended.
 */
#include "fenucore/evaluator/ParallelEvaluator.h"

#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/EvException.h"
#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/ServiceInterface.h"
#include "fenucore/util/JobProcessingQueue.h"

namespace FENU_Evaluator::ParallelEvaluator {

// JobEvCell

void JobEvCell::evaluateTo(EvCell& out) {
  ResultStack_Atom& stack = currentEvaluationState();
  stack.pushFrame(0);
  (*payloadPointer<ChunkFunction>())();
  stack.popFrame();
  // The result is constructed only after the function returned, so out still holds no cell when
  // the function throws.
  new (&out) EvBoolCell(true);
}

EvCell* JobEvCell::evaluateToNew() {
  void* cell = allocateCells<1>();
  try {
    evaluateTo(*static_cast<EvCell*>(cell));
  } catch (...) {
    // evaluateTo built no value when it threw, so only the raw memory goes back.
    freeCells<1>(cell);
    throw;
  }
  return std::launder(static_cast<EvCell*>(cell));
}

void JobEvCell::evaluate() {
  alignas(EvCell) unsigned char value[sizeof(EvCell)];
  evaluateTo(*reinterpret_cast<EvCell*>(value));
  // The local buffer needs no release afterwards: a Bool is nothing but its bytes, and the push
  // takes them.
  currentEvaluationState().pushMoved(*std::launder(reinterpret_cast<EvCell*>(value)));
}

// ChunkGeometry

ChunkGeometry ChunkGeometry::of(uint64_t n, uint32_t w, uint64_t q) {
  uint32_t available = q <= uint64_t{2} * w ? w : w / 2;
  // A one-worker queue that is busy would otherwise get no chunk at all.
  if (available == 0) available = 1;
  ChunkGeometry g;
  // With w = 8, an idle queue and n = 1000, this gives 61 chunks of 17 items. That makes 1037,
  // more than n, so the fit lowers the size to 16 and leaves a remainder of 24: the first 24
  // chunks take 17 items.
  g.chunkCount = static_cast<uint32_t>(static_cast<double>(available) * 7.67);
  g.chunkSize = n / g.chunkCount + (n % g.chunkCount != 0 ? 1 : 0);
  if (g.chunkSize < kMinChunkSize) {
    g.chunkSize = kMinChunkSize;
    // For n = 25 this gives 3 chunks of 10; the fit makes them 8 with remainder 1, so the sizes
    // are 9, 8 and 8. For n = 0 it gives no chunks.
    g.chunkCount = n / kMinChunkSize + (n % kMinChunkSize != 0 ? 1 : 0);
  }
  // The fit: never more items or chunks than n, never past n.
  if (n < g.chunkSize) g.chunkSize = n;
  if (n < g.chunkCount) g.chunkCount = n;
  if (g.chunkCount != 0 && g.chunkSize * g.chunkCount > n) g.chunkSize = n / g.chunkCount;
  g.remainder = n - g.chunkCount * g.chunkSize;
  return g;
}

// JobGroup

namespace {

kvu::JobProcessingQueue& currentEvaluatorQueue() {
  ServiceInterface* service = currentEvaluationState().service().get();
  if (service == nullptr) throw std::logic_error("The evaluation state has no service to run jobs!");
  return service->evaluatorQueue();
}

}  // namespace

JobGroup::JobGroup(uint64_t n, bool postImmediately)
    : itemCount_(n), postImmediately_(postImmediately), queue_(&currentEvaluatorQueue()) {
  const kvu::JobProcessingQueue::Counts counts = queue_->counts();
  geometry_ = ChunkGeometry::of(n, queue_->maximumThreads(), counts.pending + counts.running);
  // Jobs keep pointers to elements of functions_, so the vector must not reallocate; addChunk's
  // limit keeps it within this capacity.
  functions_.reserve(geometry_.chunkCount);
  jobs_.reserve(geometry_.chunkCount);
}

JobGroup::~JobGroup() { waitForPosted(); }

void JobGroup::addChunk(ChunkFunction function) {
  if (functions_.size() >= geometry_.chunkCount)
    throw std::logic_error("A job group takes no more functions than it has chunks!");
  functions_.push_back(std::move(function));
  if (postImmediately_) addJob(&functions_.back(), currentEvaluationState().topOptions());
}

std::shared_ptr<EvaluatorJob> JobGroup::makeJob(ChunkFunction* function, const EvaluatorOptions& options,
                                               std::shared_ptr<ProgramContextInterface> program) {
  EvCell* cell = new (allocateCells<1>()) JobEvCell(function);
  return makeEvaluatorJob(cell, options, std::move(program), nullptr);
}

void JobGroup::addJob(ChunkFunction* function, const EvaluatorOptions& options) {
  jobs_.push_back(makeJob(function, options, activeProgramContext()));
  // The job is already in jobs_ when it is posted, so the destructor's wait covers it.
  jobs_.back()->post(*queue_);
}

void JobGroup::waitForJobs() {
  const std::size_t posted = jobs_.size();
  if (posted < functions_.size()) {
    const EvaluatorOptions& options = currentEvaluationState().topOptions();
    const std::shared_ptr<ProgramContextInterface> program = activeProgramContext();
    // Options and program context are fetched once and shared by these jobs. Job i belongs to
    // function i, which is why the loop starts at the number already posted.
    for (std::size_t i = posted; i < functions_.size(); ++i) jobs_.push_back(makeJob(&functions_[i], options, program));
    EvaluatorJob::postAll(*queue_, std::span(jobs_).subspan(posted));
  }
  // Every job has to end before the results are read, and an exception leaves only after that, so
  // no chunk is still writing to the caller's output.
  waitForPosted();

  kvu::kvuStdString errors;
  for (std::size_t i = 0; i < jobs_.size(); ++i) {
    if (!jobs_[i]->failed()) continue;
    if (!errors.empty()) errors += "\n";
    errors += "Error in job ";
    errors += std::to_string(i).c_str();
    errors += ": ";
    errors += jobs_[i]->errorText();
  }
  if (!errors.empty()) throw EvException(23, 1, errors.c_str());
}

// Last posted first: the last job to begin is about the last to end, so the
// caller then finds the others ended and sleeps once or twice a group, not
// once for every job that was still running when it came to it.
void JobGroup::waitForPosted() noexcept {
  for (std::size_t i = jobs_.size(); i > waited_;) jobs_[--i]->waitAndRemove(*queue_);
  // Remembers what has been waited for, so that the destructor does not wait for and remove the
  // same jobs again.
  waited_ = jobs_.size();
}

}  // namespace FENU_Evaluator::ParallelEvaluator
