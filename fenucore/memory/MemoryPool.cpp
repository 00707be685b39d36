#include "fenucore/memory/MemoryPool.h"

#include <cstdio>

#include "fenucore/memory/MemoryPoolRegistry.h"
#include "fenucore/util/ThreadId.h"

namespace ogm {

// snprintf rather than a string stream: a server destroys several pools a
// request, and a stream's construction (its locale) cost more than the rest.
std::string MemoryPoolInfo::toStatisticsLine() const {
  const uint64_t c0 = counters ? counters[0] : 0;
  const uint64_t c1 = counters ? counters[1] : 0;
  const uint64_t c2 = counters ? counters[2] : 0;
  char thread[24];
  std::snprintf(thread, sizeof thread, " #%u ", static_cast<unsigned>(ownerThread));
  char rest[160];
  const int n = std::snprintf(rest, sizeof rest, "%14s%5lluB %5lluW %12llu %12lld %12llu %12llu ", thread,
                              static_cast<unsigned long long>(itemSize),
                              static_cast<unsigned long long>(itemSize / 8), static_cast<unsigned long long>(c0),
                              static_cast<long long>(c1 - c2), static_cast<unsigned long long>(c1),
                              static_cast<unsigned long long>(c2));
  std::string line = name;
  if (line.size() < 36) line.append(36 - line.size(), ' ');
  line.append(rest, static_cast<std::size_t>(n));
  return line;
}

MemoryPool::MemoryPool(std::string name) : name_(std::move(name)) {
  MemoryPoolRegistry::instance().add(this);
}

MemoryPool::~MemoryPool() { MemoryPoolRegistry::instance().remove(this); }

void MemoryPool::captureStatistics() {
  if (statisticsCaptured_) return;
  statisticsCaptured_ = true;
  statisticsLine_ = getInfo().toStatisticsLine();
}

MemoryPoolWithUsageCounter<0>::MemoryPoolWithUsageCounter(std::string name, uint64_t itemSize)
    : MemoryPool(std::move(name)) {
  info_.itemSize = itemSize;
  info_.name = this->name();
  info_.counters = usageCounters_;
  info_.ownerThread = kvu::currentThreadId();
  info_.zoneManager = nullptr;
  info_.flags = 2048;
}

MemoryPoolWithUsageCounter<0>::~MemoryPoolWithUsageCounter() {
  captureStatistics();
  std::string().swap(info_.name);
}

}  // namespace ogm
