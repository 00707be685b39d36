/*
 * Keeps live pools in two linked maps, one ordered by registered name and one from a pool's
 * address to its entry in the first, beside a bounded queue of lines from removed pools. add
 * either parks a pool in the calling thread's open batch or enters it under the mutex; remove
 * flushes that batch first, so that a parked pool is found. The closed flag is tested before the
 * mutex as a cheap way out and again under it, because close can run in between.
 */
#include "fenucore/memory/MemoryPoolRegistry.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#include "fenucore/memory/MemoryPool.h"
#include "fenucore/util/ThreadSlot.h"

namespace ogm {

namespace {

constexpr const char* kCopySuffix = " - COPY_";

// The calling thread's open batch.
const kvu::ThreadSlot& openBatch() {
  static const kvu::ThreadSlot* const slot = new kvu::ThreadSlot();
  return *slot;
}

MemoryPoolRegistry::Batch* batchOfThisThread() noexcept {
  return static_cast<MemoryPoolRegistry::Batch*>(openBatch().get());
}

}  // namespace

// Only the batch that finds the slot empty takes it; an inner one leaves it alone, so add keeps
// reaching the outer batch.
MemoryPoolRegistry::Batch::Batch() : outermost_(batchOfThisThread() == nullptr) {
  if (outermost_) openBatch().set(this);
}

MemoryPoolRegistry::Batch::~Batch() {
  if (!outermost_) return;
  // Left set, the slot would make a later add on this thread push into a dead vector.
  openBatch().set(nullptr);
  instance().addPending(*this);
}

void MemoryPoolRegistry::addPending(Batch& batch) {
  if (batch.pending_.empty() || closed_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // A pool whose entry cannot be made for want of memory stays unlisted, as
  // after the registry's close; its removal then finds nothing.
  for (MemoryPool* pool : batch.pending_) {
    if (closed_.load(std::memory_order_relaxed)) break;
    try {
      addLocked(pool);
    } catch (const std::bad_alloc&) {
    }
  }
  // remove can flush a batch that is still open. Without this, its destructor would enter the same
  // pools again under copy names.
  batch.pending_.clear();
}

MemoryPoolRegistry& MemoryPoolRegistry::instance() {
  // The object itself is never deleted: thread-local pools of threads that
  // end during exit still find it, closed.
  static MemoryPoolRegistry* const registry = [] {
    auto* r = new MemoryPoolRegistry();
    std::atexit([] { instance().close(); });
    return r;
  }();
  return *registry;
}

void MemoryPoolRegistry::add(MemoryPool* pool) {
  if (closed_.load(std::memory_order_acquire)) return;
  if (Batch* batch = batchOfThisThread()) {
    // Needs no lock: the batch is reached only through the slot of its own thread.
    batch->pending_.push_back(pool);
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_.load(std::memory_order_relaxed)) return;
  addLocked(pool);
}

void MemoryPoolRegistry::addLocked(MemoryPool* pool) {
  // The name, else the first free "name - COPY_n", tried in one buffer.
  std::string candidate = pool->name();
  // One search does two jobs: an equal key shows the name is taken, and otherwise the position
  // found is the hint for the insertion below.
  auto place = poolsByName_.lower_bound(candidate);
  if (place != poolsByName_.end() && place->first == candidate) {
    // A reference, so the loop's result is stored for the next duplicate. With "A" and "A -
    // COPY_1" listed the number is 2: the next "A" becomes "A - COPY_2" and the number 3. Each
    // candidate is still looked up, since a pool may carry such a name as its own.
    unsigned& firstFree = firstFreeCopy_.try_emplace(candidate, 1u).first->second;
    candidate += kCopySuffix;
    const std::size_t stem = candidate.size();
    for (unsigned counter = firstFree;; ++counter) {
      char digits[16];
      const char* end = std::to_chars(digits, digits + sizeof digits, counter).ptr;
      candidate.resize(stem);
      candidate.append(digits, static_cast<std::size_t>(end - digits));
      place = poolsByName_.lower_bound(candidate);
      if (place == poolsByName_.end() || place->first != candidate) {
        firstFree = counter + 1;
        break;
      }
    }
  }
  const auto entry = poolsByName_.emplace_hint(place, std::move(candidate), pool);
  try {
    namesByPool_.emplace(pool, entry);
  } catch (...) {
    // The maps must agree: remove could never find an entry known by name alone.
    poolsByName_.erase(entry);
    throw;
  }
}

void MemoryPoolRegistry::remove(MemoryPool* pool, std::string statisticsLine) {
  if (closed_.load(std::memory_order_acquire)) return;
  // Before the lock, because addPending takes the same non-recursive mutex.
  if (Batch* batch = batchOfThisThread()) addPending(*batch);
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_.load(std::memory_order_relaxed)) return;
  auto found = namesByPool_.find(pool);
  if (found == namesByPool_.end()) return;
  if (destroyedStatistics_.size() == kKeptStatistics) destroyedStatistics_.pop_front();
  destroyedStatistics_.push_back(std::move(statisticsLine));
  ++destroyedCount_;
  // Must precede the erasures, as it reads the key stored in the map entry; the entry in turn is
  // reached through found, which goes last.
  freeCopyName(found->second->first);
  poolsByName_.erase(found->second);
  namesByPool_.erase(found);
}

void MemoryPoolRegistry::forEachPool(
    const std::function<void(const std::string&, const MemoryPool&)>& visit) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [name, pool] : poolsByName_) visit(name, *pool);
}

std::size_t MemoryPoolRegistry::destroyedPoolCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return destroyedCount_;
}

std::vector<std::string> MemoryPoolRegistry::destroyedPoolStatistics(std::size_t since) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The queue holds the newest lines, so its front has this index among all removals. With 5000
  // destroyed and 4096 kept it is 904: since 1000 skips 96 lines, since 10 skips none, and since
  // 6000 is capped to give an empty result.
  const std::size_t firstKept = destroyedCount_ - destroyedStatistics_.size();
  const std::size_t skipped = std::min(std::max(since, firstKept) - firstKept, destroyedStatistics_.size());
  return {destroyedStatistics_.begin() + static_cast<std::ptrdiff_t>(skipped), destroyedStatistics_.end()};
}

void MemoryPoolRegistry::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_.store(true, std::memory_order_release);
  std::deque<std::string>().swap(destroyedStatistics_);
  poolsByName_.clear();
  namesByPool_.clear();
  firstFreeCopy_.clear();
}

void MemoryPoolRegistry::freeCopyName(const std::string& registeredName) {
  // The last suffix counts: a second pool named "A - COPY_1" is listed as "A - COPY_1 - COPY_1",
  // whose stem is "A - COPY_1".
  const std::size_t suffix = registeredName.rfind(kCopySuffix);
  if (suffix == std::string::npos) return;
  const char* const digits = registeredName.data() + suffix + std::strlen(kCopySuffix);
  const char* const end = registeredName.data() + registeredName.size();
  unsigned number = 0;
  const auto [last, error] = std::from_chars(digits, end, number);
  if (error != std::errc() || last != end) return;
  auto hint = firstFreeCopy_.find(registeredName.substr(0, suffix));
  // Only ever lowered here: at 5, freeing copy 2 gives 2, and freeing copy 3 afterwards leaves it.
  if (hint != firstFreeCopy_.end() && number < hint->second) hint->second = number;
}

}  // namespace ogm
