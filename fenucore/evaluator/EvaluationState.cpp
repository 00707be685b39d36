/*
 * Keeps a thread's evaluation stack: one contiguous array of cells for the values and a second
 * array of 32-bit entries for the frames. Both grow on demand and may move, so positions that must
 * outlast a growth are held as offsets, as reserve and the stack mark do. The evaluation state
 * adds a list of option entries, the service and a message reporter made on request. retire
 * empties a state and renew fills it again. A mark records the extent of the stack, and its
 * destructor unwinds to that point.
 */
#include "fenucore/evaluator/EvaluationState.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "fenucore/evaluator/IntArgumentFrame.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/ServiceInterface.h"
#include "fenucore/memory/ExtendableStack.h"
#include "fenucore/memory/ExtendableStackParameters.h"

namespace FENU_Evaluator {

constinit thread_local EvaluationState* tlsCurrentEvaluationState __attribute__((tls_model("initial-exec"))) = nullptr;

namespace {

// A big stack lives in a mapping of its own, which grows by mremap: its pages
// move with their page-table entries, so a deep evaluation neither copies
// its stack at each doubling nor faults in fresh pages for the copy.
constexpr std::size_t kMappedStackBytes = std::size_t{1} << 20;

// Allocation, growth and freeing each choose heap or mapping from the cell count alone, so the
// count given on freeing must be the one the array was made with. With 16-byte cells the switch
// comes at 65536 cells.
bool isMapped(std::size_t cells) { return cells * sizeof(EvCell) >= kMappedStackBytes; }

// Rounds up to whole pages: 65537 cells take 1048592 bytes, which is 257 pages of 4096 bytes.
std::size_t mappingLength(std::size_t cells) {
  static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return (cells * sizeof(EvCell) + page - 1) / page * page;
}

EvCell* allocateStackArray(std::size_t cells) {
  if (!isMapped(cells)) return static_cast<EvCell*>(::operator new(cells * sizeof(EvCell)));
  void* memory = mmap(nullptr, mappingLength(cells), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  return static_cast<EvCell*>(memory);
}

void freeStackArray(EvCell* cells, std::size_t count) noexcept {
  if (isMapped(count))
    munmap(static_cast<void*>(cells), mappingLength(count));
  else
    ::operator delete(static_cast<void*>(cells));
}

// The array of count cells grown to hold c, its used cells kept; a mapping
// is moved as a whole, anything smaller copied.
EvCell* growStackArray(EvCell* cells, std::size_t count, std::size_t used, std::size_t c) {
  // A mapped array only grows, so the new count is in the mapped range too. When mremap fails the
  // old mapping is still in place.
  if (isMapped(count)) {
    void* memory = mremap(static_cast<void*>(cells), mappingLength(count), mappingLength(c), MREMAP_MAYMOVE);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    return static_cast<EvCell*>(memory);
  }
  // Allocated before the old array is freed, so a failure leaves the stack usable. This path also
  // carries a heap array over into its first mapping.
  EvCell* grown = allocateStackArray(c);
  // The values move: raw bytes, no afterCopy.
  std::memcpy(static_cast<void*>(grown), static_cast<const void*>(cells), used * sizeof(EvCell));
  freeStackArray(cells, count);
  return grown;
}

}  // namespace

ResultStack_Atom::ResultStack_Atom(const std::string& name)
    : MemoryPoolWithUsageCounter("ResultStack:" + name, sizeof(EvCell)) {
  initPrimitiveCellKinds();
  storage_ = allocateStackArray(kInitialCells);
  capacityEnd_ = storage_ + kInitialCells;
  frames_ = new uint32_t[kInitialFrameEntries];
  framesEnd_ = frames_ + kInitialFrameEntries;
  // Cell 0 is the placeholder below the base frame, which has no arguments.
  top_ = storage_ + 1;
  framePointer_ = argumentBase_ = storage_;
  frames_[0] = 1;
  frames_[1] = 0;
  framesTop_ = frames_ + 2;
  // The releasing loops compare against this identity and skip integer cells, which saves a
  // virtual call for each.
  intClass_ = classIdentityOf<EvIntegerCell>(int64_t{0});
}

ResultStack_Atom::~ResultStack_Atom() {
  delete[] frames_;
  freeStackArray(storage_, capacity());
}

// Positions are saved as distances first, because the old array may be gone after the growth.
// Members change only once the growth has succeeded, so an exception leaves the stack as it was.
// Cell pointers a caller still holds may dangle afterwards.
void ResultStack_Atom::reserve(std::size_t c) {
  if (capacity() >= c) return;
  const std::size_t used = cellsInUse();
  const std::ptrdiff_t frameCell = framePointer_ - storage_;
  const std::ptrdiff_t argumentDistance = framePointer_ - argumentBase_;
  EvCell* cells = growStackArray(storage_, capacity(), used, c);
  storage_ = cells;
  capacityEnd_ = cells + c;
  top_ = cells + used;
  framePointer_ = cells + frameCell;
  argumentBase_ = framePointer_ - argumentDistance;
}

// A stack that has grown does not count as new, even when it is empty again, since both capacities
// are compared with their initial sizes.
bool ResultStack_Atom::leftAsNew() const noexcept {
  return top_ == storage_ + 1 && framePointer_ == storage_ && argumentBase_ == storage_ &&
         framesTop_ == frames_ + 2 && frames_[0] == 1 && frames_[1] == 0 && capacity() == kInitialCells &&
         framesEnd_ == frames_ + kInitialFrameEntries;
}

// Releases from p down to end, both included: with p at cell 9 and end at 7, cells 9, 8 and 7 go
// and top_ becomes 7. The loop stops on equality only, so end must not lie above p.
void ResultStack_Atom::releaseOwnedDownTo(EvCell* p, EvCell* end) noexcept {
  for (;;) {
    if (p->classIdentity() != intClass_) {
      // Lowered before the release, so that the cell being given up no longer counts as in use.
      top_ = p;
      p->release();
    }
    if (p == end) break;
    --p;
  }
  top_ = end;
}

// Releases what lies between the argument base and the top n values, which are moved and so must
// not be released. With the base at cell 4, top_ at 10 and n = 2, cells 5 to 7 are released and 8
// and 9 move.
void ResultStack_Atom::replaceFrameReleasing(uint32_t n) {
  for (EvCell *p = argumentBase_ + 1, *values = top_ - n; p < values; ++p)
    if (p->classIdentity() != intClass_) p->release();
  moveIntoFrame(n);
}

// Doubles the cells in use, not the capacity, so it has an effect only when more than half of the
// array is used.
void ResultStack_Atom::grow() { reserve(2 * cellsInUse()); }

// The value may itself lie on this stack, so it is copied in full before growth can move the
// array.
void ResultStack_Atom::pushCopyGrowing(EvCell& value) {
  alignas(EvCell) unsigned char local[sizeof(EvCell)];
  EvCell* copy = EvCell::rawCopy(local, value);
  copy->afterCopy();
  try {
    grow();
  } catch (...) {
    copy->release();
    throw;
  }
  // The raw bytes carry the payload over. The local buffer is plain bytes with no destructor, so
  // the payload keeps a single owner.
  EvCell::rawCopy(top_, *copy);
  ++top_;
}

void ResultStack_Atom::growFrames() {
  const std::size_t used = static_cast<std::size_t>(framesTop_ - frames_);
  const std::size_t room = 2 * static_cast<std::size_t>(framesEnd_ - frames_);
  // Allocated before any member changes, so a failed allocation leaves the frames intact.
  auto* grown = new uint32_t[room];
  std::memcpy(grown, frames_, used * sizeof(uint32_t));
  delete[] frames_;
  frames_ = grown;
  framesTop_ = grown + used;
  framesEnd_ = grown + room;
}

void ResultStack_Atom::throwNoFramePushed() {
  throw std::logic_error("No call frame is pushed on the evaluation stack!");
}

// Takes offsets because the arrays may have moved since they were recorded. It only shrinks the
// stack: cells or frame entries already below the mark are not brought back.
void ResultStack_Atom::unwindTo(std::size_t topCells, std::size_t framePointerCell, std::size_t argumentBaseCell,
                                std::size_t frameEntries) noexcept {
  while (cellsInUse() > topCells) popAndRelease();
  if (static_cast<std::size_t>(framesTop_ - frames_) > frameEntries) framesTop_ = frames_ + frameEntries;
  framePointer_ = storage_ + framePointerCell;
  argumentBase_ = storage_ + argumentBaseCell;
}

EvaluationState::EvaluationState(std::shared_ptr<ServiceInterface> service,
                                 const ProgramContextInterface* programContext)
    : ResultStack_Atom("Default") {
  initThreadEvaluationResources(std::move(service), programContext);
  enterRegistry();
}

EvaluationState::~EvaluationState() { delete reporter_.load(std::memory_order_acquire); }

// Several threads may get here at once: the exchange lets one reporter win, and a loser destroys
// its own and returns the winner's. Null means that making it failed, and a later call may try
// again.
kvu::MessageReporter* EvaluationState::makeReporter() const noexcept {
  kvu::MessageReporter* parent = programContext_ != nullptr ? &programContext_->reporter() : nullptr;
  try {
    auto made = std::make_unique<kvu::MessageReporter>("Thread", 3, 4, 1, 0, parent, 100);
    kvu::MessageReporter* first = nullptr;
    if (reporter_.compare_exchange_strong(first, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
      return made.release();
    return first;  // another thread made it meanwhile
  } catch (...) {
    return nullptr;
  }
}

namespace {

// Block counts of a limit in MiB with blocks of blockBytes, rounded up.
uint64_t blocksFor(int64_t mebibytes, uint64_t blockBytes) {
  if (mebibytes <= 0) return 0;
  // 128 bits hold the shifted value for any input, and the result is capped at the 64-bit maximum.
  // 3 MiB in blocks of 2 MiB gives 2.
  const unsigned __int128 bytes = static_cast<unsigned __int128>(mebibytes) << 20;
  const unsigned __int128 blocks = (bytes + blockBytes - 1) / blockBytes;
  return blocks > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(blocks);
}

// The global block count of the option: the parameters' default for a
// negative one, unlimited for 0.
uint64_t totalBlocksFor(int64_t mebibytes, uint64_t blockBytes) {
  if (mebibytes < 0) return 0;
  if (mebibytes == 0) return ogm::ExtendableStackParameters::kUnlimited;
  return blocksFor(mebibytes, blockBytes);
}

uint64_t kibibytes(int64_t value) { return value <= 0 ? 0 : static_cast<uint64_t>(value) << 10; }

// The block size that the extendable stack's parameters make of a request.
uint64_t appliedBlockSize(uint64_t requested) {
  // The limits are converted to block counts with this size, so it must be settled first. A
  // request of 16 KiB becomes 64 KiB, and 0 becomes 1 MiB.
  constexpr uint64_t kMinimum = 64 << 10;
  if (requested == 0) return 1 << 20;
  return std::max(requested, kMinimum);
}

}  // namespace

void EvaluationState::initThreadEvaluationResources(std::shared_ptr<ServiceInterface> service,
                                                    const ProgramContextInterface* programContext) {
  programContext_ = programContext;
  service_ = std::move(service);
  options_.push_back(service_ != nullptr ? service_->currentOptions() : EvaluatorOptions());
  const EvaluatorOptions& entry = options_.back();
  if ((entry.flags & EvaluatorOptions::kStackSettings) != 0) {
    // Values below 1 count as 0 (the parameters' defaults), except the
    // global limit (totalBlocksFor).
    const uint64_t block = appliedBlockSize(kibibytes(entry.stackBlockKiB));
    // Limits are passed as numbers of blocks, not bytes: with 1 MiB blocks, a thread limit of 64
    // MiB becomes 64.
    ogm::ExtendableStack::configure(kibibytes(entry.stackNativeLimitKiB), block,
                                    blocksFor(entry.stackThreadLimitMiB, block),
                                    totalBlocksFor(entry.stackTotalLimitMiB, block), block / 256, 0);
    ogm::ExtendableStack::initThread();
  }
}

void EvaluationState::retire() noexcept {
  options_.clear();
  // The exchange leaves null behind, so the destructor does not delete the reporter twice. It goes
  // before the program context is dropped, whose reporter is its parent.
  delete reporter_.exchange(nullptr, std::memory_order_acq_rel);
  programContext_ = nullptr;
  service_.reset();
}

void EvaluationState::renew(std::shared_ptr<ServiceInterface> service,
                            const ProgramContextInterface* programContext) {
  // Appends an option entry without clearing the list, so retire must come first or the old
  // entries stay underneath.
  initThreadEvaluationResources(std::move(service), programContext);
}

void EvaluationState::pushOptions(const EvaluatorOptions& e) {
  // While the mode is fixed, a new entry takes only the flags from the caller and keeps the mode
  // and its parameter. The copied mode still has the fixed bit, so nested entries inherit it.
  // Either branch pushes one entry, which keeps popOptions balanced.
  if (!options_.empty() && (options_.back().evaluationMode & EvaluatorOptions::kModeFixed) != 0) {
    EvaluatorOptions entry;
    entry.flags = e.flags;
    entry.evaluationMode = options_.back().evaluationMode;
    entry.modeParameter = options_.back().modeParameter;
    entry.stackBlockKiB = 1024;
    entry.stackThreadLimitMiB = entry.stackNativeLimitKiB = 0;
    entry.stackTotalLimitMiB = EvaluatorOptions::kDefaultStackLimit;
    options_.push_back(entry);
  } else {
    options_.push_back(e);
  }
}

void EvaluationState::popOptions() noexcept {
  if (!options_.empty()) options_.pop_back();
}

void throwNoEvaluationState() { throw std::logic_error("No evaluation state is active on this thread!"); }

kvu::MessageReporter* currentMessageReporter() noexcept {
  EvaluationState* state = tlsCurrentEvaluationState;
  return state != nullptr ? state->reporter() : nullptr;
}

EvaluationStackMark::EvaluationStackMark(ResultStack_Atom& stack) noexcept
    : stack_(stack),
      top_(stack.cellsInUse()),
      framePointer_(static_cast<std::size_t>(stack.framePointer() - stack.begin())),
      argumentBase_(static_cast<std::size_t>(stack.argumentBase() - stack.begin())),
      frameEntries_(static_cast<std::size_t>(stack.framesTop_ - stack.frames_)) {}

// Runs on ordinary exit as well as on an exception, so a result pushed after the mark must be
// taken off the stack before the scope ends.
EvaluationStackMark::~EvaluationStackMark() { stack_.unwindTo(top_, framePointer_, argumentBase_, frameEntries_); }

}  // namespace FENU_Evaluator
