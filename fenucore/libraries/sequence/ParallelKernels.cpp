// The kernels that run in chunks on the evaluator queue's workers: each
// chunk evaluates on its worker's own stack and pools and writes only its
// own part of the output, so nothing here takes a lock.
#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "fenucore/evaluator/EvaluationState.h"
#include "fenucore/evaluator/EvaluatorOptions.h"
#include "fenucore/evaluator/ParallelEvaluator.h"
#include "fenucore/evaluator/PlainCells.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/libraries/sequence/SequenceAlgorithms.h"

namespace FENU_Libraries {

using FENU_Evaluator::EvArrayCellData_Cell;
using FENU_Evaluator::EvaluatorOptions;
using FENU_Evaluator::EvCell;
using FENU_Evaluator::ParallelEvaluator::JobGroup;

namespace {

bool allPlain(const EvCell* cells, uint64_t count) noexcept {
  const FENU_Evaluator::PlainCells plain;
  for (uint64_t i = 0; i < count; ++i)
    if (!plain.holds(cells[i])) return false;
  return true;
}

// New data of n cells that the chunks of a job group fill in place, each
// chunk only its own cells. Nothing touches the cells before the jobs: the
// first touch of a large array, where the kernel zeroes its pages, is then
// shared by the workers instead of taken alone by the calling thread. Until
// done, the data is released when the scope ends (declared before the job
// group, it ends after the jobs); a chunk that failed holds nothing from its
// failing cell on, and the cells of a chunk whose job never began are made
// to hold nothing first. When every chunk's fill found its cells plain, the
// data is marked so and its release skips the elements.
class ChunkOutput {
 public:
  explicit ChunkOutput(int64_t n) : data_(EvArrayCellData_Cell::create(n)) {}
  ~ChunkOutput() {
    if (data_ == nullptr) return;
    EvCell* cells = data_->elements();
    if (chunks_.empty()) clear(cells, cells + data_->count());
    for (uint64_t i = 0; i < chunks_.size(); ++i)
      if (chunks_[i] == kNotBegun) clear(cells + geometry_.start(i), cells + geometry_.start(i) + geometry_.size(i));
    data_->releaseToPool();
  }
  ChunkOutput(const ChunkOutput&) = delete;
  ChunkOutput& operator=(const ChunkOutput&) = delete;

  // The geometry of the group that fills the data, before its first job.
  void chunkedBy(const JobGroup& group) {
    geometry_ = group.geometry();
    chunks_.assign(geometry_.chunkCount, kNotBegun);
  }

  // Chunk i's job: fill(next, start, count) fills its count cells from
  // next = cells + start on, leaving next at the cell it failed to fill,
  // and tells whether every cell it filled is plain.
  template <class Fill>
  void fillChunk(uint64_t i, const Fill& fill) {
    chunks_[i] = kBegun;
    const uint64_t start = geometry_.start(i), count = geometry_.size(i);
    EvCell* const first = data_->elements() + start;
    EvCell* next = first;
    bool plain = false;
    try {
      plain = fill(next, start, count);
    } catch (...) {
      clear(next, first + count);
      throw;
    }
    if (plain) chunks_[i] = kPlain;
  }

  // The filled data, its elements marked plain when every chunk's were.
  EvArrayCellData_Cell* done() noexcept {
    bool plain = true;
    for (uint8_t chunk : chunks_) plain = plain && chunk == kPlain;
    data_->setElementsPlain(plain);
    return std::exchange(data_, nullptr);
  }

 private:
  // What a chunk's job has done; kPlain: filled, every cell plain.
  enum : uint8_t { kNotBegun, kBegun, kPlain };

  static void clear(EvCell* from, EvCell* to) noexcept {
    for (; from < to; ++from) new (from) EvCell();
  }

  EvArrayCellData_Cell* data_;
  FENU_Evaluator::ParallelEvaluator::ChunkGeometry geometry_;
  // One byte per chunk (not bits: each is written by its chunk's job alone).
  std::vector<uint8_t> chunks_;
};

// New data of n cells filled chunk by chunk on the workers (ChunkOutput).
template <class Fill>
EvArrayCellData_Cell* filledInChunks(int64_t n, const Fill& fill) {
  ChunkOutput output(n);
  {
    JobGroup group(static_cast<uint64_t>(n), false);
    output.chunkedBy(group);
    for (uint64_t i = 0; i < group.chunkCount(); ++i) group.addChunk([&output, &fill, i] { output.fillChunk(i, fill); });
    group.waitForJobs();
  }
  return output.done();
}

// The result cells of a fold's chunks, each from its worker's pool: released
// on the scope's thread when it ends (declared before the job group, it
// ends after the jobs).
class ChunkResults {
 public:
  ChunkResults() noexcept = default;
  ~ChunkResults() {
    for (EvCell* cell : cells_)
      if (cell != nullptr) EvCell::releaseAndFree(cell);
  }
  ChunkResults(const ChunkResults&) = delete;
  ChunkResults& operator=(const ChunkResults&) = delete;

  // n entries holding nothing; their addresses stay fixed from then on.
  void resize(uint64_t n) { cells_.assign(n, nullptr); }
  EvCell*& operator[](uint64_t i) noexcept { return cells_[i]; }
  EvCell* const* begin() const noexcept { return cells_.data(); }
  EvCell* const* end() const noexcept { return cells_.data() + cells_.size(); }

 private:
  std::vector<EvCell*> cells_;
};

}  // namespace

bool SequenceAlgorithms::parallelPathChosen(int64_t n) {
  const uint8_t mode = FENU_Evaluator::currentEvaluationState().topOptions().evaluationMode;
  if ((mode & EvaluatorOptions::kModeSequential) != 0) return false;
  if ((mode & EvaluatorOptions::kModeParallel) != 0) return true;
  if ((mode & EvaluatorOptions::kModeParallelLarge) == 0) return false;
  return n >= ((mode & EvaluatorOptions::kModeLowerThreshold) != 0 ? 100 : 1000);
}

EvArrayCellData_Cell* SequenceAlgorithms::arrayMap_parallel(EvArrayCellData_Cell& data, uint64_t first, EvCell& fn,
                                                            bool withIndex) {
  const uint64_t n = first < data.count() ? data.count() - first : 0;
  EvCell* in = data.elements() + first;
  return filledInChunks(static_cast<int64_t>(n), [in, &fn, withIndex](EvCell*& next, uint64_t start, uint64_t count) {
    EvCell* const out = next;
    mapRange(CellRun{in + start, in + start + count}, next, fn, withIndex, static_cast<int64_t>(start));
    return allPlain(out, count);
  });
}

void SequenceAlgorithms::arrayMapInPlace_parallel(EvArrayCellData_Cell& data, EvCell& fn, bool withIndex) {
  EvCell* const cells = data.elements();
  // Until every chunk is done its cells may hold values of any kind, which
  // a release after a failure must see.
  data.setElementsPlain(false);
  JobGroup group(data.count(), false);
  // One byte per chunk, each written by its chunk's job alone.
  std::vector<uint8_t> plain(group.chunkCount(), 0);
  for (uint64_t i = 0; i < group.chunkCount(); ++i) {
    const uint64_t start = group.chunkStart(i), count = group.chunkItems(i);
    uint8_t* chunkPlain = &plain[i];
    group.addChunk([cells, start, count, &fn, withIndex, chunkPlain] {
      *chunkPlain = mapInPlace(cells + start, cells + start + count, fn, withIndex, static_cast<int64_t>(start));
    });
  }
  group.waitForJobs();
  data.setElementsPlain(std::all_of(plain.begin(), plain.end(), [](uint8_t chunk) { return chunk != 0; }));
}

EvCell* SequenceAlgorithms::CreateArrayFn_parallel(int64_t count, EvCell& fn) {
  return arrayOverBody(filledInChunks(count, [&fn](EvCell*& next, uint64_t start, uint64_t items) {
    return generateRange(next, start, items, fn);
  }));
}

EvArrayCellData_Cell* SequenceAlgorithms::arrayFilter_parallel(EvArrayCellData_Cell& data, uint64_t first,
                                                               EvCell& pred) {
  const uint64_t n = first < data.count() ? data.count() - first : 0;
  EvCell* in = data.elements() + first;
  // Each chunk collects into its own vector; they outlive the group.
  std::vector<std::vector<EvCell*>> kept;
  {
    JobGroup group(n, false);
    kept.resize(group.chunkCount());
    for (uint64_t i = 0; i < group.chunkCount(); ++i) {
      const uint64_t start = group.chunkStart(i), count = group.chunkItems(i);
      std::vector<EvCell*>* into = &kept[i];
      group.addChunk([in, start, count, &pred, into] {
        collectMatching(CellRun{in + start, in + start + count}, pred, *into, 0);
      });
    }
    group.waitForJobs();
  }
  uint64_t total = 0;
  for (const std::vector<EvCell*>& cells : kept) total += cells.size();
  FENU_Evaluator::EvArrayFilling filling(EvArrayCellData_Cell::create(static_cast<int64_t>(total)));
  for (const std::vector<EvCell*>& cells : kept)
    for (EvCell* cell : cells) {
      EvCell::rawCopy(&filling.nextCell(), *cell)->afterCopy();
      filling.filledOne();
    }
  return filling.done();
}

EvCell* SequenceAlgorithms::arrayFold_parallel(EvArrayCellData_Cell& body, uint64_t first, EvCell& fn, EvCell* init) {
  TakenCell zero(init);
  const uint64_t n = first < body.count() ? body.count() - first : 0;
  EvCell* in = body.elements() + first;
  ChunkResults results;
  {
    JobGroup group(n, false);
    if (group.chunkCount() < 2) return foldRange(CellRun{in, in + n}, zero.take(), fn);
    results.resize(group.chunkCount());
    EvCell* shared = zero.get();
    for (uint64_t i = 0; i < group.chunkCount(); ++i) {
      const uint64_t start = group.chunkStart(i), count = group.chunkItems(i);
      EvCell** into = &results[i];
      group.addChunk([in, start, count, &fn, shared, into] {
        *into = foldRange(CellRun{in + start, in + start + count}, newCopyOf(*shared), fn);
      });
    }
    group.waitForJobs();
  }
  return foldCellPointers(results.begin(), results.end(), zero.take(), fn);
}

}  // namespace FENU_Libraries
