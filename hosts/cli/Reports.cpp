/*
 * Formats memory-pool and stack figures as lines of text for the caller to print. The pool report
 * walks the pool registry once, groups the pools that counted something by their zone manager and
 * sorts the groups by item size. It then shows these groups as a summary and, if verbose, as a
 * detailed table. The stack report takes its numbers from the span it is given. The pool report
 * replaces what lines holds while the stack report appends, so the pool report has to come first
 * when both share a list.
 */
#include "hosts/cli/Reports.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "fenucore/memory/MemoryPool.h"
#include "fenucore/memory/MemoryPoolRegistry.h"
#include "fenucore/memory/MemoryPoolZoneManager.h"

namespace FENU_Command_Line {

namespace {

// One zone manager with the pools that counted in it, in registry order.
struct ZoneManagerUse {
  ogm::ZoneManagerFigures figures;
  std::vector<std::string> poolLines;  // one statistics line per pool
  uint64_t opNew = 0;
  uint64_t opFree = 0;
};

// The zone managers of the counting pools by ascending atom size; managers
// of one size keep the order in which their first pool came.
std::vector<ZoneManagerUse> zoneManagersInUse() {
  std::vector<ZoneManagerUse> managers;
  // Maps a manager to its position and not to an address, since push_back may move the elements.
  // The positions hold until the sort below.
  std::map<const ogm::MemoryPoolZoneManager*, std::size_t> index;
  ogm::MemoryPoolRegistry::instance().forEachPool([&](const std::string&, const ogm::MemoryPool& pool) {
    const ogm::MemoryPoolInfo& info = pool.getInfo();
    if (info.counters == nullptr || info.zoneManager == nullptr) return;
    const uint64_t opNew = info.counters[1];
    const uint64_t opFree = info.counters[2];
    if (opNew == 0 && opFree == 0) return;
    // managers.size() is read before the push_back, so a new manager gets the position that the
    // next line fills; a known one keeps its own.
    auto [at, added] = index.try_emplace(info.zoneManager, managers.size());
    if (added) managers.push_back({info.zoneManager->figures(), {}, 0, 0});
    ZoneManagerUse& use = managers[at->second];
    use.opNew += opNew;
    use.opFree += opFree;
    use.poolLines.push_back(info.toStatisticsLine());
  });
  std::stable_sort(managers.begin(), managers.end(), [](const ZoneManagerUse& a, const ZoneManagerUse& b) {
    return a.figures.itemSize < b.figures.itemSize;
  });
  return managers;
}

// "Zone manager " and the figures; the detailed table widens the first
// field and the byte field.
std::string zoneManagerLine(const ZoneManagerUse& use, int sizeWidth, int bytesWidth) {
  const ogm::ZoneManagerFigures& f = use.figures;
  char line[256];
  // The widths are minimums, so a large number shifts the columns instead of losing digits. With
  // widths 6 and 10 a line has 112 characters, like the dashes of the short table. The used count
  // is opNew - opFree cast to signed, so 3 and 5 show -2.
  std::snprintf(line, sizeof line, "Zone manager %-*llu%6zu%7llu%10llu%*lluB%6lluW%13llu%13lld%13llu%13llu", sizeWidth,
                static_cast<unsigned long long>(f.itemSize), use.poolLines.size(),
                static_cast<unsigned long long>(f.zones), static_cast<unsigned long long>(f.freeChains), bytesWidth,
                static_cast<unsigned long long>(f.itemSize), static_cast<unsigned long long>(f.itemSize / 8),
                static_cast<unsigned long long>(f.totalItems), static_cast<long long>(use.opNew - use.opFree),
                static_cast<unsigned long long>(use.opNew), static_cast<unsigned long long>(use.opFree));
  return line;
}

std::string blocksLine(const char* label, int64_t blocks, int64_t blockSize) {
  // 3 blocks of 65536 bytes are 196608 bytes, shown as 192 KiB.
  return label + std::to_string(blocks) + " blocks     = " +
         bytesText(static_cast<uint64_t>(blocks) * static_cast<uint64_t>(blockSize));
}

}  // namespace

std::string bytesText(uint64_t bytes) {
  // Rounds to the nearest 1024th without overflowing near the top.
  auto nearestKilo = [](uint64_t n) { return (n >> 10) + ((n >> 9) & 1); };
  if (bytes <= 10239) return std::to_string(bytes) + " B";
  // Bit 9 is worth half of 1024 and decides the rounding: 11775 bytes give 11 KiB, 11776 give 12
  // KiB.
  uint64_t n = nearestKilo(bytes);
  for (const char* unit : {" KiB", " MiB", " GiB"}) {
    if (n <= 10239) return std::to_string(n) + unit;
    // A larger unit starts from the number already rounded: 10240 KiB becomes 10 MiB.
    n = nearestKilo(n);
  }
  return std::to_string(n) + " TiB";
}

void buildMemoryReport(std::vector<std::string>& lines, bool verbose) {
  lines.clear();
  // Collected once, so that both tables show the same figures.
  const std::vector<ZoneManagerUse> managers = zoneManagersInUse();

  const std::string dashes(112, '-');
  lines.push_back(dashes);
  lines.push_back(
      "Zone manager         Pools# Zones#   Released#     Atom size     Capacity         Used        opNew       opFree");
  lines.push_back(dashes);
  for (const ZoneManagerUse& use : managers) lines.push_back(zoneManagerLine(use, 6, 10));
  lines.push_back(dashes);
  if (!verbose) return;

  const std::string poolHeading =
      "    Memory pool name                          Thread#     Atom size     Capacity         Used        opNew       "
      "opFree";
  const std::string dashes2(poolHeading.size(), '-');
  lines.push_back(dashes2);
  lines.push_back("Zone manager            Pools# Zones#   Released#                       Capacity");
  lines.push_back(poolHeading);
  lines.push_back(dashes2);
  for (const ZoneManagerUse& use : managers) {
    lines.push_back(zoneManagerLine(use, 10, 13));
    for (const std::string& pool : use.poolLines) lines.push_back("    " + pool);
  }
  lines.push_back(dashes2);
}

void buildStackReport(std::vector<std::string>& lines, StackFigures figures, bool extendableStack) {
  if (!extendableStack) return;
  const int64_t blockSize = figures[4];
  // -1 means no limit and is shown as "0 blocks".
  auto limit = [](int64_t blocks) { return std::to_string(blocks == -1 ? 0 : blocks) + " blocks"; };
  lines.push_back("Extendable stack report");
  lines.push_back(std::string(58, '-'));
  // The report's order differs from the span's, so the indexes jump; a change to the span's order
  // must be followed here.
  lines.push_back("  Config. initial stack size:  " + bytesText(static_cast<uint64_t>(figures[3])));
  lines.push_back("  Used initial stack size:     " + bytesText(static_cast<uint64_t>(figures[0])));
  lines.push_back("  Stack block size:            " + bytesText(static_cast<uint64_t>(blockSize)));
  lines.push_back("  Thread limit:                " + limit(figures[1]));
  lines.push_back("  Global limit:                " + limit(figures[2]));
  lines.push_back(blocksLine("  Top global usage:            ", figures[5], blockSize));
  lines.push_back(blocksLine("  Top blocks seq. length:      ", figures[6], blockSize));
  lines.push_back(blocksLine("  Total blocks allocated:      ", figures[7], blockSize));
  lines.push_back("  Total block allocations:     " + std::to_string(figures[8]));
}

}  // namespace FENU_Command_Line
