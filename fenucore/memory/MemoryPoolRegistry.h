#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ogm {

class MemoryPool;

// The pools of one deliverable by registered name. Duplicate names get
// " - COPY_n"; destroyed pools leave their statistics lines, of which the
// registry keeps the latest kKeptStatistics: a server makes and destroys
// pools for every request, and keeping every line would grow without end.
class MemoryPoolRegistry {
 public:
  static constexpr std::size_t kKeptStatistics = 4096;

  // While one is open on a thread, the pools that thread builds are entered
  // when it ends, in the order they were built, under one lock: a thread's
  // first pools are some fifty, and workers that start together would
  // otherwise hand the registry's mutex to one another for every one of
  // them, waking each other thousands of times. An inner batch leaves its
  // pools to the outer one; a pool destroyed meanwhile first enters the
  // pools held back.
  class Batch {
   public:
    Batch();
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    friend class MemoryPoolRegistry;
    std::vector<MemoryPool*> pending_;
    bool outermost_;
  };

  // The deliverable's registry, made on first use. It closes at process
  // exit; pools built or destroyed after that are not recorded.
  static MemoryPoolRegistry& instance();

  void add(MemoryPool* pool);
  // Takes the pool's statistics line over: the pool is being destroyed.
  void remove(MemoryPool* pool, std::string statisticsLine);

  // The entry of the memory report: visits every registered pool in name
  // order while the registry's mutex is held. The visitor must not build or
  // destroy pools.
  void forEachPool(const std::function<void(const std::string& registeredName,
                                            const MemoryPool& pool)>& visit) const;

  // How many pools were destroyed so far.
  std::size_t destroyedPoolCount() const;
  // The kept statistics lines of the pools destroyed after the first since
  // (a destroyedPoolCount taken earlier), in order of removal.
  std::vector<std::string> destroyedPoolStatistics(std::size_t since = 0) const;

  // Run at process exit: closes the registry and releases its containers.
  void close();

 private:
  MemoryPoolRegistry() = default;

  // Enters the pools held back by the calling thread's batch.
  void addPending(Batch& batch);
  // Under the mutex.
  void addLocked(MemoryPool* pool);
  // Under the mutex, for an entry about to go: when its name is a copy's,
  // that copy's number is free again.
  void freeCopyName(const std::string& registeredName);

  using PoolsByName = std::map<std::string, MemoryPool*>;

  PoolsByName poolsByName_;
  // Each pool's entry in poolsByName_: a server builds and destroys pools
  // for every request, so the name is kept once and removal finds the entry
  // without a name search.
  std::unordered_map<const MemoryPool*, PoolsByName::iterator> namesByPool_;
  // For a name that has copies, the number from which a free " - COPY_n"
  // is sought: every copy below it is registered. Each thread makes pools of
  // the same names, so without it the k-th thread's pools would each try
  // the k - 1 taken copies first.
  std::unordered_map<std::string, unsigned> firstFreeCopy_;
  std::deque<std::string> destroyedStatistics_;
  std::size_t destroyedCount_ = 0;
  mutable std::mutex mutex_;
  std::atomic<bool> closed_{false};
};

}  // namespace ogm
