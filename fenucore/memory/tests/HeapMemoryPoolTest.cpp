#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <type_traits>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "fenucore/memory/HeapMemoryPool.h"
#include "fenucore/memory/MemoryPoolRegistry.h"

namespace {

using ogm::HeapMemoryPool;
using ogm::nextFreeItem;

// The zone geometry: item size (declared) → raised item size, items per zone.
template <std::size_t Size>
using CellSized = HeapMemoryPool<long, Size, 0, 2048>;

static_assert(CellSized<8>::kItemsPerZone == 8192);
static_assert(CellSized<12>::kItemSize == 16 && CellSized<12>::kItemsPerZone == 4096);
static_assert(CellSized<16>::kItemsPerZone == 4096);
static_assert(CellSized<24>::kItemsPerZone == 2730);
static_assert(CellSized<32>::kItemsPerZone == 2048);
static_assert(CellSized<48>::kItemsPerZone == 1365);
static_assert(CellSized<80>::kItemsPerZone == 819);
static_assert(CellSized<96>::kItemsPerZone == 682);
static_assert(CellSized<256>::kItemsPerZone == 256);
static_assert(CellSized<336>::kItemsPerZone == 195);
static_assert(CellSized<384>::kItemsPerZone == 170);
static_assert(CellSized<768>::kItemsPerZone == 85);
static_assert(CellSized<1024>::kItemsPerZone == 64);
static_assert(CellSized<16384>::kItemsPerZone == 64);
// Size classes 12 and 16 and cell pool 1 share one manager.
static_assert(std::is_same_v<CellSized<12>::Manager, CellSized<16>::Manager>);
static_assert(std::is_same_v<CellSized<16>::Manager, HeapMemoryPool<char[16], 0, 0, 2048>::Manager>);
// The string-body pool's geometry.
struct Body40 { char bytes[40]; };
using StringBodyPool = HeapMemoryPool<Body40, 0, 65536, 3088>;
static_assert(StringBodyPool::kItemsPerZone == 65536 && StringBodyPool::kThreadSafe);
static_assert(!CellSized<16>::kThreadSafe);
static_assert(!std::is_same_v<StringBodyPool::Manager, CellSized<40>::Manager>);

// Each test below uses an item size of its own so that it starts from a
// manager that no other test touched.
TEST(HeapMemoryPool, FirstZoneHandsOutItemsInAddressOrder) {
  using Pool = CellSized<1000>;  // 65 items of 1000 bytes per zone
  Pool pool("FreshZonePool");
  EXPECT_EQ(pool.manager().figures().zones, 0u);
  char* first = static_cast<char*>(pool.allocate());
  char* second = static_cast<char*>(pool.allocate());
  EXPECT_EQ(second, first + 1000);
  auto figures = pool.manager().figures();
  EXPECT_EQ(figures.zones, 1u);
  EXPECT_EQ(figures.totalItems, 65u);
  EXPECT_EQ(figures.itemSize, 1000u);
  EXPECT_EQ(pool.getInfo().zoneManager, &pool.manager());

  // The whole zone is handed out before a second one is made.
  for (int i = 2; i < 65; ++i) pool.allocate();
  EXPECT_EQ(pool.manager().figures().zones, 1u);
  pool.allocate();
  EXPECT_EQ(pool.manager().figures().zones, 2u);
}

TEST(HeapMemoryPool, FreedItemsAreReusedLastInFirstOut) {
  CellSized<1008> pool("LifoPool");
  void* a = pool.allocate();
  void* b = pool.allocate();
  void* c = pool.allocate();
  pool.free(a);
  pool.free(b);
  pool.free(c);
  EXPECT_EQ(pool.allocate(), c);
  EXPECT_EQ(pool.allocate(), b);
  EXPECT_EQ(pool.allocate(), a);
}

TEST(HeapMemoryPool, DeclaredSizeStaysInInfoWhileItemsAreRaised) {
  HeapMemoryPool<long, 1012, 0, 2048> pool("RaisedPool");  // raised to 1016
  EXPECT_EQ(pool.getInfo().itemSize, 1012u);
  EXPECT_EQ(pool.getInfo().flags, 2048u);
  EXPECT_EQ(pool.manager().figures().itemSize, 1016u);
  char* first = static_cast<char*>(pool.allocate());
  EXPECT_EQ(static_cast<char*>(pool.allocate()), first + 1016);
}

TEST(HeapMemoryPool, DestroyedPoolsChainIsTakenBeforeANewZone) {
  using Pool = CellSized<1024 + 8>;
  void* lastFreed;
  {
    Pool empty("ChainPoolEmpty");  // never allocated: hands back no chain
  }
  EXPECT_EQ(Pool::Manager::kItemsPerZone, 64u);
  {
    Pool giver("ChainPoolGiver");
    std::vector<void*> items;
    for (int i = 0; i < 10; ++i) items.push_back(giver.allocate());
    for (void* item : items) giver.free(item);
    lastFreed = items.back();
  }
  Pool taker("ChainPoolTaker");
  auto before = taker.manager().figures();
  EXPECT_EQ(before.freeChains, 1u);
  EXPECT_EQ(before.zones, 1u);
  EXPECT_EQ(taker.allocate(), lastFreed);
  auto after = taker.manager().figures();
  EXPECT_EQ(after.freeChains, 0u);
  EXPECT_EQ(after.zones, 1u);
}

// A zone is linked a slice at a time: a pool that uses a few items never
// writes the rest of its zone, so those pages are never faulted in.
TEST(HeapMemoryPool, AZonesPagesAreFirstWrittenAsItsItemsAreHandedOut) {
  // One zone of 33 MiB: above any threshold at which malloc serves a block
  // from memory used before, so the zone starts untouched.
  using Pool = HeapMemoryPool<long, 528, 65536, 2048>;
  Pool pool("SlicedZonePool");
  char* first = static_cast<char*>(pool.allocate());
  std::vector<char*> items{first};
  for (int i = 1; i < 1000; ++i) items.push_back(static_cast<char*>(pool.allocate()));
  for (int i = 1; i < 1000; ++i) ASSERT_EQ(items[i], first + 528 * i) << i;  // address order across slices
  EXPECT_EQ(pool.manager().figures().zones, 1u);
  EXPECT_EQ(pool.manager().figures().totalItems, 65536u);

  const long page = sysconf(_SC_PAGESIZE);
  auto* zoneEnd = first + 528 * 65536;
  auto* from = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(first + 528 * 2000) + page - 1) & ~(page - 1));
  std::vector<unsigned char> resident((zoneEnd - from) / page);
  ASSERT_EQ(mincore(from, resident.size() * page, resident.data()), 0);
  EXPECT_EQ(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) != 0; }), 0);
  for (char* item : items) pool.free(item);
}

// takeFreeCells on a manager of its own, with chains built by hand.
class TakeFreeCells : public testing::Test {
 protected:
  using Manager = ogm::UntypedMemoryPoolZoneManager<8, 0, 1, 0, 0>;
  std::shared_ptr<Manager> manager = kvu::make_shared_protected<Manager>();
  void* slots[16] = {};

  // Links slots[from..from+length) into a chain and pushes it.
  void pushChain(int from, int length) {
    for (int i = from; i < from + length; ++i)
      slots[i] = i + 1 < from + length ? static_cast<void*>(&slots[i + 1]) : nullptr;
    manager->pushFreeChain(&slots[from]);
  }
  int chainLength(void* item) {
    int n = 0;
    for (; item != nullptr; item = nextFreeItem(item)) ++n;
    return n;
  }
};

TEST_F(TakeFreeCells, NoChainGivesZero) {
  void* first = nullptr;
  void* last = nullptr;
  EXPECT_EQ(manager->takeFreeCells(10, first, last), 0u);
  EXPECT_EQ(first, nullptr);
}

TEST_F(TakeFreeCells, ShorterChainIsTakenWholeAndNotJoined) {
  pushChain(0, 4);
  pushChain(4, 3);  // top
  void* first;
  void* last;
  EXPECT_EQ(manager->takeFreeCells(10, first, last), 3u);
  EXPECT_EQ(first, &slots[4]);
  EXPECT_EQ(last, &slots[6]);
  EXPECT_EQ(nextFreeItem(last), nullptr);
  EXPECT_EQ(manager->figures().freeChains, 1u);
}

TEST_F(TakeFreeCells, LongerChainIsCutAtTheBound) {
  pushChain(0, 5);
  void* first;
  void* last;
  EXPECT_EQ(manager->takeFreeCells(2, first, last), 2u);
  EXPECT_EQ(first, &slots[0]);
  EXPECT_EQ(last, &slots[1]);
  EXPECT_EQ(nextFreeItem(last), nullptr);
  // The remainder is the new top chain.
  EXPECT_EQ(manager->takeFreeCells(0, first, last), 3u);
  EXPECT_EQ(first, &slots[2]);
  EXPECT_EQ(chainLength(first), 3);
}

TEST_F(TakeFreeCells, BoundZeroTakesTheWholeChain) {
  pushChain(0, 9);
  void* first;
  void* last;
  EXPECT_EQ(manager->takeFreeCells(0, first, last), 9u);
  EXPECT_EQ(last, &slots[8]);
  EXPECT_EQ(manager->figures().freeChains, 0u);
}

TEST_F(TakeFreeCells, ExactBoundLeavesNoRemainder) {
  pushChain(0, 4);
  void* first;
  void* last;
  EXPECT_EQ(manager->takeFreeCells(4, first, last), 4u);
  EXPECT_EQ(manager->figures().freeChains, 0u);
}

TEST(HeapMemoryPoolThreaded, ThreadSafeFormUnderEightThreads) {
  HeapMemoryPool<long, 1040, 0, 3088> pool("ThreadSafeHammer");
  constexpr int kThreads = 8, kRounds = 200, kItems = 64;
  std::vector<std::thread> threads;
  std::atomic<int> corrupted{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<long*> held;
      for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kItems; ++i) {
          long* item = static_cast<long*>(pool.allocate());
          item[1] = t * 1000000 + round * 1000 + i;
          held.push_back(item);
        }
        for (int i = 0; i < kItems; ++i)
          if (held[i][1] != t * 1000000 + round * 1000 + i) ++corrupted;
        for (long* item : held) pool.free(item);
        held.clear();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(corrupted.load(), 0);
  // Never more items than all threads held at once.
  EXPECT_LE(pool.manager().figures().totalItems, uint64_t{kThreads * kItems + 64});
}

// Draining a thread-safe pool on the calling thread: the pool's free items,
// wherever they were cached, are exactly the manager's capacity, each once:
// that many allocations give distinct items without a new zone, and the
// next one makes a zone.
template <class Pool>
void expectEveryItemFreeOnce(Pool& pool) {
  const auto figures = pool.manager().figures();
  std::set<void*> seen;
  std::vector<void*> items;
  for (uint64_t i = 0; i < figures.totalItems; ++i) {
    items.push_back(pool.allocate());
    if (!seen.insert(items.back()).second) {
      ADD_FAILURE() << "item " << items.back() << " handed out twice";
      break;
    }
  }
  EXPECT_EQ(pool.manager().figures().zones, figures.zones) << "items were lost";
  items.push_back(pool.allocate());
  EXPECT_EQ(pool.manager().figures().zones, figures.zones + 1);
  for (void* item : items) pool.free(item);
}

TEST(HeapMemoryPoolThreaded, ItemsHandedBetweenThreadsComeBackOnceWhenThreadsEnd) {
  using Pool = HeapMemoryPool<long, 1064, 0, 3088>;  // 64 items per zone
  Pool pool("CachedHandOver");
  constexpr int kThreads = 8, kRounds = 6, kItems = 300;  // more than a cache holds
  std::atomic<int> corrupted{0};
  for (int round = 0; round < kRounds; ++round) {
    // Each thread allocates and tags its items, gives every second one to
    // its neighbour, then checks and frees what it kept and what it got.
    std::vector<std::vector<long*>> given(kThreads);
    std::mutex givenMutex;
    std::barrier allTagged(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        std::vector<long*> kept;
        std::vector<long*> toNeighbour;
        for (int i = 0; i < kItems; ++i) {
          long* item = static_cast<long*>(pool.allocate());
          item[1] = t * 100000 + round * 1000 + i;
          (i % 2 == 0 ? kept : toNeighbour).push_back(item);
        }
        {
          std::lock_guard<std::mutex> lock(givenMutex);
          given[(t + 1) % kThreads] = std::move(toNeighbour);
        }
        allTagged.arrive_and_wait();
        std::vector<long*> received;
        {
          std::lock_guard<std::mutex> lock(givenMutex);
          received = std::move(given[t]);
        }
        const int from = (t + kThreads - 1) % kThreads;
        for (size_t k = 0; k < kept.size(); ++k)
          if (kept[k][1] != t * 100000 + round * 1000 + static_cast<long>(2 * k)) ++corrupted;
        for (size_t k = 0; k < received.size(); ++k)
          if (received[k][1] != from * 100000 + round * 1000 + static_cast<long>(2 * k + 1)) ++corrupted;
        for (long* item : kept) pool.free(item);
        for (long* item : received) pool.free(item);
      });
    }
    for (auto& thread : threads) thread.join();
  }
  EXPECT_EQ(corrupted.load(), 0);
  // What the pool shows is what the uncached pool shows: zero counters and
  // no chain handed to the manager while the pool lives.
  EXPECT_EQ(pool.getInfo().toStatisticsLine().substr(64),
            "           0            0            0            0 ");
  EXPECT_EQ(pool.manager().figures().freeChains, 0u);
  expectEveryItemFreeOnce(pool);
}

TEST(HeapMemoryPoolThreaded, DestroyedPoolTakesBackTheCachesOfLiveThreads) {
  using Pool = HeapMemoryPool<long, 1072, 0, 3088>;  // 64 items per zone
  auto pool = std::make_unique<Pool>("CachedOutlived");
  std::mutex mutex;
  std::condition_variable changed;
  int step = 0;
  auto waitFor = [&](int wanted) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return step >= wanted; });
  };
  auto advance = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    ++step;
    changed.notify_all();
  };
  Pool* next = nullptr;
  std::thread holder([&] {
    std::vector<void*> items;
    for (int i = 0; i < 100; ++i) items.push_back(pool->allocate());
    for (void* item : items) pool->free(item);  // all of them stay in this thread's cache
    advance();
    waitFor(2);  // the pool is destroyed and another one made meanwhile
    next->free(next->allocate());  // the new pool gets a cache of its own on this thread
    advance();
  });
  waitFor(1);
  const uint64_t capacity = pool->manager().figures().totalItems;
  EXPECT_EQ(capacity, 128u);
  pool.reset();
  // The live thread's cached items came back with the pool's free list, as one chain.
  auto successor = std::make_unique<Pool>("CachedSuccessor");
  EXPECT_EQ(successor->manager().figures().freeChains, 1u);
  next = successor.get();
  advance();
  waitFor(3);
  holder.join();
  expectEveryItemFreeOnce(*successor);
  EXPECT_EQ(successor->manager().figures().zones, 3u);
}

TEST(HeapMemoryPoolThreaded, PerThreadPoolsOfOneNameGetCopySuffixes) {
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::atomic<bool> release{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      CellSized<1048> pool("PerThreadNamed");
      pool.free(pool.allocate());
      ++ready;
      while (!release.load()) std::this_thread::yield();
    });
  }
  while (ready.load() < kThreads) std::this_thread::yield();
  std::set<std::string> names;
  std::set<uint32_t> owners;
  ogm::MemoryPoolRegistry::instance().forEachPool(
      [&](const std::string& name, const ogm::MemoryPool& pool) {
        if (pool.name() != "PerThreadNamed") return;
        names.insert(name);
        owners.insert(pool.getInfo().ownerThread);
      });
  release = true;
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(names.size(), size_t{kThreads});
  EXPECT_EQ(owners.size(), size_t{kThreads});
  EXPECT_TRUE(names.count("PerThreadNamed"));
  EXPECT_TRUE(names.count("PerThreadNamed - COPY_7"));
  // All eight chains came back to the manager when the threads ended.
  CellSized<1048> after("PerThreadNamedAfter");
  EXPECT_EQ(after.manager().figures().freeChains, size_t{kThreads});
}

}  // namespace
