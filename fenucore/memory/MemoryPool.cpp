/*
 * Enters pools in the registry and hands it a last statistics line when a pool ends. The line is
 * built through the virtual getInfo, which no longer reaches the derived class once the base
 * destructor runs. Derived destructors therefore call captureStatistics first, while their name
 * and counters still exist, and the base destructor only moves the stored text on.
 */
#include "fenucore/memory/MemoryPool.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "fenucore/memory/MemoryPoolRegistry.h"
#include "fenucore/util/ThreadId.h"

namespace ogm {

namespace {

// Appends text right-aligned in a field of width; wider text is written
// whole, as printf's field widths do.
void appendRight(std::string& line, std::string_view text, std::size_t width) {
  if (text.size() < width) line.append(width - text.size(), ' ');
  line.append(text);
}

template <class Number>
void appendNumber(std::string& line, Number value, std::size_t width) {
  // A 64-bit value needs at most 20 characters, sign included; to_chars writes no terminator, so
  // the length comes from its end pointer.
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  appendRight(line, std::string_view(digits, static_cast<std::size_t>(end - digits)), width);
}

}  // namespace

// Formatted by hand: a server destroys two pools a request, and snprintf's
// format parsing cost more than everything else the destruction does.
std::string MemoryPoolInfo::toStatisticsLine() const {
  const uint64_t c0 = counters ? counters[0] : 0;
  const uint64_t c1 = counters ? counters[1] : 0;
  const uint64_t c2 = counters ? counters[2] : 0;
  std::string line;
  // The columns after the name take 14 + 7 + 7 + 4 * 13 = 80 bytes, so a line whose fields fit
  // needs one allocation.
  line.reserve(std::max<std::size_t>(name.size(), 36) + 80);
  line = name;
  if (line.size() < 36) line.append(36 - line.size(), ' ');
  char thread[16] = " #";
  // One byte is held back for the closing space: thread 7 gives " #7 ", padded on the left to 14.
  char* end = std::to_chars(thread + 2, thread + sizeof thread - 1, ownerThread).ptr;
  *end++ = ' ';
  appendRight(line, std::string_view(thread, static_cast<std::size_t>(end - thread)), 14);
  appendNumber(line, itemSize, 5);
  line.append("B ");
  appendNumber(line, itemSize / 8, 5);
  line.append("W ");
  appendNumber(line, c0, 12);
  line.push_back(' ');
  // The cast makes a wrapped difference negative: 3 - 5 prints as -2.
  appendNumber(line, static_cast<int64_t>(c1 - c2), 12);
  line.push_back(' ');
  appendNumber(line, c1, 12);
  line.push_back(' ');
  appendNumber(line, c2, 12);
  line.push_back(' ');
  return line;
}

MemoryPool::MemoryPool(std::string name) : name_(std::move(name)) {}

void MemoryPool::enterRegistry() { MemoryPoolRegistry::instance().add(this); }

MemoryPool::~MemoryPool() { MemoryPoolRegistry::instance().remove(this, std::move(statisticsLine_)); }

void MemoryPool::captureStatistics() {
  // The first capture stays; a later call cannot overwrite it after the name is gone.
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
