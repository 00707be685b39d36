/*
 * Checks the texts of the runner's reports: byte figures, the tables of memory pools and zone
 * managers, and the stack report. The memory test builds zone managers and registers ReportPool
 * objects with fixed counts, then compares every line. The two report builders treat their output
 * differently: buildMemoryReport replaces the lines it is given, while buildStackReport appends to
 * them.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fenucore/memory/MemoryPool.h"
#include "fenucore/memory/MemoryPoolZoneManager.h"
#include "fenucore/util/ThreadId.h"
#include "hosts/cli/Reports.h"

namespace {

using FENU_Command_Line::buildMemoryReport;
using FENU_Command_Line::buildStackReport;
using FENU_Command_Line::bytesText;
using Lines = std::vector<std::string>;

TEST(Reports, BytesTextRoundsToTheNearestUnit) {
  // A figure stays in its unit while its rounded value is below 10240. 10751 bytes are 10.499 KiB
  // and give 10, 10752 are 10.5 and give 11. 10485248 bytes round to 10240 KiB and so move on to
  // 10 MiB. TiB is the last unit and may grow larger. For UINT64_MAX, adding half a unit before
  // dividing would overflow.
  const std::vector<std::pair<uint64_t, std::string>> cases = {
      {0, "0 B"},
      {10239, "10239 B"},
      {10240, "10 KiB"},
      {10751, "10 KiB"},
      {10752, "11 KiB"},
      {10485247, "10239 KiB"},
      {10485248, "10 MiB"},
      {10737418240ull, "10 GiB"},
      {5497558138880ull, "5120 GiB"},
      {11258999068426240ull, "10240 TiB"},
      {UINT64_MAX, "16777216 TiB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(bytesText(bytes), text) << bytes;
}

// Zone managers of their own, so that no pool of the runtime shares them.
using Manager24 = ogm::UntypedMemoryPoolZoneManager<24, 64, 7, 0, 7>;
using Manager40 = ogm::UntypedMemoryPoolZoneManager<40, 64, 7, 0, 7>;

// A registered pool with the given counts in a zone manager (or none).
class ReportPool : public ogm::MemoryPool {
 public:
  ReportPool(std::string name, ogm::MemoryPoolZoneManager* manager, uint64_t opNew, uint64_t opFree)
      : MemoryPool(std::move(name)) {
    counters_[1] = opNew;
    counters_[2] = opFree;
    info_.itemSize = 8;
    // The parameter of the same name hides the member function and has been moved from, hence
    // this->.
    info_.name = this->name();
    info_.counters = counters_;
    info_.ownerThread = kvu::currentThreadId();
    info_.zoneManager = manager;
    // Last, because from here on the registry can reach the pool, and its info must be complete.
    enterRegistry();
  }
  // Has to happen in this destructor, while counters_ and info_ still exist.
  ~ReportPool() override { captureStatistics(); }
  const ogm::MemoryPoolInfo& getInfo() const override { return info_; }

 private:
  uint64_t counters_[3] = {0, 0, 0};
  ogm::MemoryPoolInfo info_;
};

TEST(Reports, ZoneManagerTablesListTheCountingPoolsByAtomSize) {
  // Declared before the pools, which hold plain pointers to the managers, and so destroyed after
  // them.
  const auto manager24 = ogm::sharedZoneManager<Manager24>();
  const auto manager40 = ogm::sharedZoneManager<Manager40>();
  // One zone of 64 items, and one released chain.
  auto* memory = new std::byte[24 * 64];
  manager24->addZone(new ogm::MemoryPoolZone{24, 64, memory});
  // The first item serves as a chain of one, so its link must be null before it is pushed.
  ogm::nextFreeItem(memory) = nullptr;
  manager24->pushFreeChain(memory);

  // In name order A comes first, but its manager has the larger atoms.
  const ReportPool a("cli-report A", manager40.get(), 5, 1);
  const ReportPool b("cli-report B", manager24.get(), 10, 4);
  const ReportPool c("cli-report C", manager24.get(), 3, 3);
  const ReportPool idle("cli-report D", manager40.get(), 0, 0);
  const ReportPool unmanaged("cli-report E", nullptr, 7, 0);

  const std::string dashes(112, '-');
  // Manager 24 sums pools B and C: 10 + 3 = 13 new, 4 + 3 = 7 freed, 6 in use, with a capacity of
  // one zone of 64. The W figure is the atom size in units of 8 bytes. D has no counts and E has
  // no manager, so neither appears.
  const Lines summary = {
      dashes,
      "Zone manager         Pools# Zones#   Released#     Atom size     Capacity         Used        opNew       opFree",
      dashes,
      "Zone manager 24         2      1         1        24B     3W           64            6           13            7",
      "Zone manager 40         1      0         0        40B     5W            0            4            5            1",
      dashes,
  };
  Lines lines = {"left from before"};
  buildMemoryReport(lines, false);
  EXPECT_EQ(lines, summary);

  const std::string dashes2(119, '-');
  Lines detailed = summary;
  const Lines tail = {
      dashes2,
      "Zone manager            Pools# Zones#   Released#                       Capacity",
      "    Memory pool name                          Thread#     Atom size     Capacity         Used        opNew       "
      "opFree",
      dashes2,
      "Zone manager 24             2      1         1           24B     3W           64            6           13            7",
      "    " + b.getInfo().toStatisticsLine(),
      "    " + c.getInfo().toStatisticsLine(),
      "Zone manager 40             1      0         0           40B     5W            0            4            5            1",
      "    " + a.getInfo().toStatisticsLine(),
      dashes2,
  };
  detailed.insert(detailed.end(), tail.begin(), tail.end());
  // The vector still holds the summary, which must be replaced and not repeated.
  buildMemoryReport(lines, true);
  EXPECT_EQ(lines, detailed);
}

TEST(Reports, StackReportOnlyForTheExtendableStack) {
  // Used and configured initial size, limits, block size, top usage,
  // longest sequence, total blocks, allocations.
  const std::array<int64_t, 9> figures = {8372224, -1, 12, 0, 1048576, 3, 2, 40, 17};
  Lines lines = {"kept"};
  buildStackReport(lines, figures, true);
  // The configured size of -1 is shown as 0 B. Block counts are multiplied by the block size of 1
  // MiB: 3 blocks give 3072 KiB, and 40 blocks reach 40960 KiB and are therefore shown as 40 MiB.
  EXPECT_EQ(lines, (Lines{
                       "kept",
                       "Extendable stack report",
                       "----------------------------------------------------------",
                       "  Config. initial stack size:  0 B",
                       "  Used initial stack size:     8176 KiB",
                       "  Stack block size:            1024 KiB",
                       "  Thread limit:                0 blocks",
                       "  Global limit:                12 blocks",
                       "  Top global usage:            3 blocks     = 3072 KiB",
                       "  Top blocks seq. length:      2 blocks     = 2048 KiB",
                       "  Total blocks allocated:      40 blocks     = 40 MiB",
                       "  Total block allocations:     17",
                   }));

  Lines standard;
  buildStackReport(standard, figures, false);
  EXPECT_TRUE(standard.empty());
}

}  // namespace
