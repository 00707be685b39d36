#include "fenucore/memory/MemoryPool.h"

#include <iomanip>
#include <sstream>

#include "fenucore/memory/MemoryPoolRegistry.h"
#include "fenucore/util/ThreadId.h"

namespace ogm {

std::string MemoryPoolInfo::toStatisticsLine() const {
  const uint64_t c0 = counters ? counters[0] : 0;
  const uint64_t c1 = counters ? counters[1] : 0;
  const uint64_t c2 = counters ? counters[2] : 0;
  std::ostringstream out;
  out << std::left << std::setw(36) << name << std::right;
  out << std::setw(14) << (" #" + std::to_string(ownerThread) + " ");
  out << std::setw(5) << itemSize << "B ";
  out << std::setw(5) << itemSize / 8 << "W ";
  out << std::setw(12) << c0 << ' ';
  out << std::setw(12) << static_cast<int64_t>(c1 - c2) << ' ';
  out << std::setw(12) << c1 << ' ';
  out << std::setw(12) << c2 << ' ';
  return out.str();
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
