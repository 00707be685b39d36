#include "fenucore/memory/MemoryPoolRegistry.h"

#include <algorithm>
#include <cstdlib>

#include "fenucore/memory/MemoryPool.h"

namespace ogm {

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
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_.load(std::memory_order_relaxed)) return;
  std::string candidate = pool->name();
  for (unsigned counter = 1; poolsByName_.count(candidate) != 0; ++counter)
    candidate = pool->name() + " - COPY_" + std::to_string(counter);
  poolsByName_.emplace(candidate, Entry{candidate, pool});
  namesByPool_.emplace(pool, Entry{candidate, pool});
}

void MemoryPoolRegistry::remove(MemoryPool* pool) {
  if (closed_.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_.load(std::memory_order_relaxed)) return;
  auto found = namesByPool_.find(pool);
  if (found == namesByPool_.end()) return;
  if (destroyedStatistics_.size() == kKeptStatistics) destroyedStatistics_.pop_front();
  destroyedStatistics_.push_back(pool->statisticsLine());
  ++destroyedCount_;
  poolsByName_.erase(found->second.registeredName);
  namesByPool_.erase(found);
}

void MemoryPoolRegistry::forEachPool(
    const std::function<void(const std::string&, const MemoryPool&)>& visit) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [name, entry] : poolsByName_) visit(name, *entry.pool);
}

std::size_t MemoryPoolRegistry::destroyedPoolCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return destroyedCount_;
}

std::vector<std::string> MemoryPoolRegistry::destroyedPoolStatistics(std::size_t since) const {
  std::lock_guard<std::mutex> lock(mutex_);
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
}

}  // namespace ogm
