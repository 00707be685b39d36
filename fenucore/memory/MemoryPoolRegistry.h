#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ogm {

class MemoryPool;

// The pools of one deliverable by registered name. Duplicate names get
// " - COPY_n"; destroyed pools leave their statistics lines.
class MemoryPoolRegistry {
 public:
  // The deliverable's registry, made on first use. It closes at process
  // exit; pools built or destroyed after that are not recorded.
  static MemoryPoolRegistry& instance();

  void add(MemoryPool* pool);
  void remove(MemoryPool* pool);

  // The entry of the memory report: visits every registered pool in name
  // order while the registry's mutex is held. The visitor must not build or
  // destroy pools.
  void forEachPool(const std::function<void(const std::string& registeredName,
                                            const MemoryPool& pool)>& visit) const;

  // The statistics lines of the pools destroyed so far, in order of removal.
  std::vector<std::string> destroyedPoolStatistics() const;

  // Run at process exit: closes the registry and releases its containers.
  void close();

 private:
  MemoryPoolRegistry() = default;

  struct Entry {
    std::string registeredName;
    MemoryPool* pool;
  };

  std::map<std::string, Entry> poolsByName_;
  std::map<const MemoryPool*, Entry> namesByPool_;
  std::vector<std::string> destroyedStatistics_;
  mutable std::mutex mutex_;
  std::atomic<bool> closed_{false};
};

}  // namespace ogm
