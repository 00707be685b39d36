// The per-thread cell pools: their names, sizes and owners, zone geometry,
// blocks crossing threads, the free cells of ended threads, and cells given
// back after a thread's pools ended.
#include "fenucore/evaluator/EvCellMemoryPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/memory/MemoryPoolRegistry.h"
#include "fenucore/util/ThreadId.h"

namespace {

using FENU_Evaluator::allocateCells;
using FENU_Evaluator::allocateThreadCell;
using FENU_Evaluator::EvCellMemoryPool;
using FENU_Evaluator::freeCells;
using FENU_Evaluator::freeThreadCell;
using FENU_Evaluator::threadCellPools;

// Reaches the manager through the calling thread's pools, so those must exist: the pointer is not
// checked. The manager is shared between threads, and its figures therefore include what other
// threads did.
template <unsigned N>
auto& managerOf() {
  return threadCellPools()->pool<N>().manager();
}

// A zone is 65536 bytes, and the count is the whole number of items that fit: 65536 / 16 = 4096,
// 65536 / 48 = 1365, 65536 / 288 = 227 and 65536 / 336 = 195, the remainder being left over.
static_assert(EvCellMemoryPool<1, 0>::Base::kItemsPerZone == 4096);
static_assert(EvCellMemoryPool<3, 0>::Base::kItemsPerZone == 1365);
static_assert(EvCellMemoryPool<18, 0>::Base::kItemsPerZone == 227);
static_assert(EvCellMemoryPool<21, 0>::Base::kItemSize == 336 && EvCellMemoryPool<21, 0>::Base::kItemsPerZone == 195);

TEST(CellPoolsThreaded, NewThreadOwns21NamedPoolsAndLeavesTheirLinesWhenItEnds) {
  // Statistics lines pile up over the whole process. Remembering the count lets the check below
  // read just the lines added from here on.
  const std::size_t linesBefore = ogm::MemoryPoolRegistry::instance().destroyedPoolCount();
  std::map<std::string, uint64_t> sizes;  // the thread's pools: name -> item size
  uint32_t threadId = 0;
  std::thread([&] {
    threadId = kvu::currentThreadId();
    ASSERT_NE(threadCellPools(), nullptr);
    ogm::MemoryPoolRegistry::instance().forEachPool([&](const std::string&, const ogm::MemoryPool& pool) {
      const ogm::MemoryPoolInfo& info = pool.getInfo();
      // Other live threads have pools of the same names, so the owner is checked as well. The map
      // needs no lock of its own, because it is read after join().
      if (info.ownerThread == threadId && info.name.starts_with("Seq./Op. Pool ")) sizes[info.name] = info.itemSize;
    });
  }).join();
  ASSERT_EQ(sizes.size(), 21u);
  for (unsigned n = 1; n <= 21; ++n) EXPECT_EQ(sizes["Seq./Op. Pool " + std::to_string(n)], 16u * n) << n;

  const auto lines = ogm::MemoryPoolRegistry::instance().destroyedPoolStatistics(linesBefore);
  // The trailing space matters: without it, the text for thread 7 would also match thread 71.
  const std::string owner = " #" + std::to_string(threadId) + " ";
  int ended = 0;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].starts_with("Seq./Op. Pool ") && lines[i].find(owner) != std::string::npos) ++ended;
  EXPECT_EQ(ended, 21);
}

TEST(CellPoolsThreaded, ANewZoneHolds4096CellsHandedOutBeforeTheNextRefill) {
  std::thread([] {
    auto& manager = managerOf<1>();
    std::vector<char*> taken;
    // Free chains of earlier threads come first; then the pool makes a zone.
    uint64_t zones = manager.figures().zones;
    // When the zone count changes, the last cell taken is the first one of the new zone, which
    // gives the next loop its base address.
    do taken.push_back(static_cast<char*>(allocateThreadCell()));
    while (manager.figures().zones == zones);
    const auto figures = manager.figures();
    EXPECT_EQ(figures.zones, zones + 1);
    char* first = taken.back();
    // Starts at 1 because the zone's first cell is already taken. The remaining 4095 end at first
    // + 65520, the last 16 bytes of the zone.
    for (int i = 1; i < 4096; ++i) {
      taken.push_back(static_cast<char*>(allocateThreadCell()));
      ASSERT_EQ(taken.back(), first + 16 * i) << i;  // one zone of 65536 bytes, in address order
    }
    EXPECT_EQ(manager.figures().zones, figures.zones);
    EXPECT_EQ(manager.figures().totalItems, figures.totalItems);
    // Cell 4097 cannot come from the same zone, so its address must lie outside those 65536 bytes.
    taken.push_back(static_cast<char*>(allocateThreadCell()));
    EXPECT_TRUE(taken.back() < first || taken.back() >= first + 65536);
    for (char* cell : taken) freeThreadCell(cell);
  }).join();
}

TEST(CellPoolsThreaded, ACellFreedOnAnotherThreadJoinsThatThreadsPool) {
  void* cell = allocateThreadCell();
  void* reused = nullptr;
  std::thread([&] {
    // A free goes to the pool of the calling thread, whichever thread allocated the cell. The pool
    // hands out the latest freed cell first, so the next allocation returns this one.
    freeThreadCell(cell);
    reused = allocateThreadCell();
    freeThreadCell(reused);
  }).join();
  EXPECT_EQ(reused, cell);
  void* next = allocateThreadCell();
  EXPECT_NE(next, cell);
  freeThreadCell(next);
}

TEST(CellPoolsThreaded, AnEndedThreadsFreeCellsServeTheNextRefill) {
  // Pool 5 (80 bytes) is used by this test alone.
  std::set<void*> endedThreadsCells;
  std::thread([&] {
    std::vector<void*> cells;
    for (int i = 0; i < 100; ++i) cells.push_back(allocateCells<5>());
    endedThreadsCells.insert(cells.begin(), cells.end());
    // The cells first join this thread's own pool; when the thread ends they pass to the shared
    // manager, where the second thread finds them.
    for (void* cell : cells) freeCells<5>(cell);
  }).join();
  std::thread([&] {
    const uint64_t zones = managerOf<5>().figures().zones;
    std::vector<void*> cells;
    for (int i = 0; i < 100; ++i) cells.push_back(allocateCells<5>());
    // Compared as sets because the order of reuse is not fixed. Equality holds as long as nothing
    // else takes or frees cells of this size, and the unchanged zone count shows that no new
    // memory was needed.
    EXPECT_EQ(std::set<void*>(cells.begin(), cells.end()), endedThreadsCells);
    EXPECT_EQ(managerOf<5>().figures().zones, zones);
    for (void* cell : cells) freeCells<5>(cell);
  }).join();
}

TEST(CellPools, PoolsOf19To21NeverMakeAZone) {
  // Checked first because managerOf dereferences this pointer. The zone counts cover the whole
  // process, so a single allocation of 19 to 21 cells in another test would break the zeros below.
  ASSERT_NE(threadCellPools(), nullptr);
  EXPECT_EQ(managerOf<19>().figures().zones, 0u);
  EXPECT_EQ(managerOf<20>().figures().zones, 0u);
  EXPECT_EQ(managerOf<21>().figures().zones, 0u);
}

TEST(CellPoolsThreaded, TheUniversalPoolComesWithTheThreadsPoolsAndEndsBeforeThem) {
  ASSERT_NE(threadCellPools(), nullptr);  // this thread's pools hold the plain names
  const std::size_t linesBefore = ogm::MemoryPoolRegistry::instance().destroyedPoolCount();
  std::vector<std::string> registered;
  uint32_t threadId = 0;
  std::thread([&] {
    threadId = kvu::currentThreadId();
    ASSERT_NE(threadCellPools(), nullptr);
    ogm::MemoryPoolRegistry::instance().forEachPool([&](const std::string& name, const ogm::MemoryPool& pool) {
      const ogm::MemoryPoolInfo& info = pool.getInfo();
      // The filter uses the pool's own name, while the list keeps the name it is registered under.
      // That second one carries the COPY_ suffix when the plain name is taken.
      if (info.ownerThread == threadId && info.name.find("UniversalCellMemoryPool") != std::string::npos)
        registered.push_back(name);
    });
  }).join();
  // 23 size-class pools plus the universal pool itself, as the indices 0 to 22 and back() show
  // further down.
  ASSERT_EQ(registered.size(), 24u);
  for (const std::string& name : registered) EXPECT_NE(name.find(" - COPY_"), std::string::npos) << name;

  const auto lines = ogm::MemoryPoolRegistry::instance().destroyedPoolStatistics(linesBefore);
  const std::string owner = " #" + std::to_string(threadId) + " ";
  std::vector<std::string> universal;
  std::size_t lastUniversal = 0, firstCellPool = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(owner) == std::string::npos) continue;
    if (lines[i].find("UniversalCellMemoryPool") != std::string::npos) {
      universal.push_back(lines[i].substr(0, lines[i].find(' ')));
      lastUniversal = i;
    } else if (lines[i].starts_with("Seq./Op. Pool ")) {
      firstCellPool = std::min(firstCellPool, i);
    }
  }
  ASSERT_EQ(universal.size(), 24u);
  EXPECT_EQ(universal.front(), "UMPB_UniversalCellMemoryPool_16384");  // classes in descending order
  EXPECT_EQ(universal[22], "UMPB_UniversalCellMemoryPool_8");
  EXPECT_EQ(universal.back(), "UniversalCellMemoryPool");
  // The last universal line stands before the first cell pool line, so the universal pool was
  // destroyed while the cell pools still existed.
  EXPECT_LT(lastUniversal, firstCellPool);
}

TEST(CellPoolsThreaded, ABlockReleasedOnAnotherThreadIsHandedOutThere) {
  void* block = FENU_Evaluator::allocateThreadBlock(48, 24);
  // The cells take 48 bytes and lie 40 bytes into the block, 24 for the prefix and 16 more, so the
  // total is 48 + 40 = 88.
  EXPECT_EQ(ogm::UniversalHeapMemoryPoolBase::totalSize(block), 88u);
  EXPECT_EQ(ogm::UniversalHeapMemoryPoolBase::backOffset(block), 40u);
  void* reused = nullptr;
  std::thread([&] {
    FENU_Evaluator::releaseThreadBlock(block);
    reused = FENU_Evaluator::allocateThreadBlock(60, 16);  // total 92: the same class of 96 bytes
    FENU_Evaluator::releaseThreadBlock(reused);
  }).join();
  // Both sides step back to the raw start of the block. The offsets differ, 16 + 16 = 32 against
  // 24 + 16 = 40, so the cell pointers themselves would not be equal.
  EXPECT_EQ(static_cast<char*>(reused) - 32, static_cast<char*>(block) - 40);
  // A prefix of 2 bytes (static tuples) keeps the cells 8-aligned.
  void* tuple = FENU_Evaluator::allocateThreadBlock(3 * 16, 2);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(tuple) % 8, 0u);
  // 2 + 16 = 18 is rounded up to 24, the next multiple of 8.
  EXPECT_EQ(ogm::UniversalHeapMemoryPoolBase::backOffset(tuple), 24u);
  FENU_Evaluator::releaseThreadBlock(tuple);
}

// A per-thread object made before the thread's pools ends after them; what
// it gives back then, and what it takes, goes to the shared manager.
struct LateHolder {
  ~LateHolder() {
    if (cell == nullptr) return;
    poolsWereGone = threadCellPools() == nullptr;
    released = cell;
    FENU_Evaluator::EvCell::releaseAndFree(cell);
    taken = allocateThreadCell();
    // releaseAndFree needs a live cell, so one is built in the raw storage first. Its payload 8
    // tells its release apart from that of cell 7.
    FENU_Evaluator::EvCell::releaseAndFree(new (taken) fenu_test::CountingCell(8));
    // No chain of 17-cell blocks exists: the manager makes a zone.
    void* wide = allocateCells<17>();
    std::memset(wide, 0, 17 * 16);
    freeCells<17>(wide);
    FENU_Evaluator::releaseThreadBlock(block);
    void* another = FENU_Evaluator::allocateThreadBlock(100, 8);
    std::memset(another, 1, 100);
    FENU_Evaluator::releaseThreadBlock(another);
  }
  FENU_Evaluator::EvCell* cell = nullptr;
  void* block = nullptr;
  // The results are static because the holder is gone by the time the test reads them, after
  // join().
  static inline bool poolsWereGone = false;
  static inline void* released = nullptr;
  static inline void* taken = nullptr;
};

TEST(CellPoolsThreaded, CellsGivenBackAfterThePoolsEndedGoToTheSharedManager) {
  fenu_test::CountingCell::reset();
  auto& manager = managerOf<1>();
  const uint64_t wideZones = managerOf<17>().figures().zones;
  std::thread([&] {
    // Thread-local objects are destroyed in reverse order of construction. Passing this
    // declaration before the first allocation makes the holder older than the pools, so its
    // destructor runs after theirs.
    static thread_local LateHolder holder;  // made before the pools
    holder.cell = new (allocateThreadCell()) fenu_test::CountingCell(7);
    holder.block = FENU_Evaluator::allocateThreadBlock(200, 0);
  }).join();
  EXPECT_TRUE(LateHolder::poolsWereGone);
  EXPECT_EQ(fenu_test::CountingCell::releases, (std::vector<uint64_t>{7, 8}));
  // The released cell was the manager's newest free chain, which served the
  // next allocation; that cell went back as the newest chain again.
  EXPECT_EQ(LateHolder::taken, LateHolder::released);
  void* first = nullptr;
  void* last = nullptr;
  // Taking a chain removes it from the manager, so it is pushed back below and stays available to
  // later refills.
  ASSERT_EQ(manager.takeFreeCells(1, first, last), 1u);
  EXPECT_EQ(first, LateHolder::released);
  manager.pushFreeChain(first);
  EXPECT_EQ(managerOf<17>().figures().zones, wideZones + 1);
}

}  // namespace
