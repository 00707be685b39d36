#pragma once

#include <cstdint>
#include <string>

namespace ogm {

class MemoryPoolZoneManager;

// What a pool tells about itself: the source of its statistics line and of
// the memory report.
struct MemoryPoolInfo {
  uint64_t itemSize = 0;              // bytes per item as declared, 0 when not one size
  std::string name;                   // copy of the pool's name
  const uint64_t* counters = nullptr; // three usage counters, or null
  uint32_t ownerThread = 0;           // thread that constructed the pool
  MemoryPoolZoneManager* zoneManager = nullptr;
  uint16_t flags = 0;

  // One line without a line end:
  // name (36, left) | " #" thread " " (14) | size "B " | size/8 "W " | c0 | c1-c2 | c1 | c2
  std::string toStatisticsLine() const;
};

// Base of every named pool. The pool enters its deliverable's registry once
// it is built: the constructor of the class that is built calls
// enterRegistry last. Entered from this base's constructor, a pool would be
// listed while its derived parts, its record and its virtual functions
// among them, were still being made on the building thread. Destruction
// leaves the statistics line captured by the concrete destructor there.
class MemoryPool {
 public:
  MemoryPool(const MemoryPool&) = delete;
  MemoryPool& operator=(const MemoryPool&) = delete;
  virtual ~MemoryPool();

  virtual const MemoryPoolInfo& getInfo() const = 0;

  // For a pool class built as the base of another: the derived class's
  // constructor enters the registry instead.
  struct DerivedEnters {};

  const std::string& name() const { return name_; }
  const std::string& statisticsLine() const { return statisticsLine_; }

 protected:
  explicit MemoryPool(std::string name);

  // Last in the constructor of the class that is built (through the
  // calling thread's open registry batch, if any).
  void enterRegistry();

  // Every concrete destructor calls this first, while getInfo still answers
  // with its own record. Only the first call counts.
  void captureStatistics();

 private:
  std::string name_;
  bool statisticsCaptured_ = false;
  std::string statisticsLine_;
};

// Base of pools that are not heap pools of one item size; the class built
// from it enters the registry.
template <int>
class MemoryPoolWithUsageCounter;

template <>
class MemoryPoolWithUsageCounter<0> : public MemoryPool {
 public:
  ~MemoryPoolWithUsageCounter() override;
  const MemoryPoolInfo& getInfo() const override { return info_; }

 protected:
  MemoryPoolWithUsageCounter(std::string name, uint64_t itemSize);

  uint64_t usageCounters_[3] = {0, 0, 0};

 private:
  MemoryPoolInfo info_;
};

}  // namespace ogm
