/*
 * Tests the process-wide list of memory pools: the unique names it hands out, when a pool becomes
 * visible in it, and the text line a pool leaves behind when destroyed. CountingPool is the usual
 * subject; it enters itself at the end of construction, and the helpers walk forEachPool to find
 * pools by name prefix or by address. The registry is a singleton shared by the tests in a
 * process, so they use name prefixes of their own and measure destroyed pools against a count
 * taken beforehand. Closing the registry is therefore tried only in a death test's child process.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fenucore/memory/HeapMemoryPool.h"
#include "fenucore/memory/MemoryPool.h"
#include "fenucore/memory/MemoryPoolRegistry.h"
#include "fenucore/memory/UniversalHeapMemoryPool.h"
#include "fenucore/util/ThreadId.h"

namespace {

using ogm::MemoryPoolInfo;
using ogm::MemoryPoolRegistry;

class CountingPool : public ogm::MemoryPoolWithUsageCounter<0> {
 public:
  explicit CountingPool(std::string name, uint64_t itemSize = 0)
      : MemoryPoolWithUsageCounter(std::move(name), itemSize) {
    // The base constructor does not list the pool, so the class being built has to do it, as its
    // last step.
    enterRegistry();
  }
  using MemoryPoolWithUsageCounter::captureStatistics;
  // Writable access to the raw counters lets a test choose the numbers that the statistics line
  // will show.
  uint64_t* counters() { return usageCounters_; }
};

// Registered names that begin with the given prefix, in the registry's order.
std::vector<std::string> registeredNames(const std::string& prefix) {
  std::vector<std::string> names;
  MemoryPoolRegistry::instance().forEachPool(
      [&](const std::string& name, const ogm::MemoryPool&) {
        // Searching backwards from position 0 can match only at position 0, so this tests for a
        // prefix without scanning the rest of the name.
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
      });
  return names;
}

TEST(MemoryPoolRegistry, DuplicateNamesGetCopySuffixesAndFreedNamesAreReused) {
  auto first = std::make_unique<CountingPool>("RegTable");
  auto second = std::make_unique<CountingPool>("RegTable");
  auto third = std::make_unique<CountingPool>("RegTable");
  EXPECT_EQ(registeredNames("RegTable"),
            (std::vector<std::string>{"RegTable", "RegTable - COPY_1", "RegTable - COPY_2"}));
  EXPECT_EQ(third->name(), "RegTable");  // only the registered name carries the suffix

  first.reset();
  auto fourth = std::make_unique<CountingPool>("RegTable");
  EXPECT_EQ(registeredNames("RegTable"),
            (std::vector<std::string>{"RegTable", "RegTable - COPY_1", "RegTable - COPY_2"}));
  // The list of names reads the same as before the swap, so only a lookup by address shows that
  // the newcomer took the freed plain name and that the surviving copy was not renumbered.
  std::string fourthName, secondName;
  MemoryPoolRegistry::instance().forEachPool([&](const std::string& name, const ogm::MemoryPool& p) {
    if (&p == fourth.get()) fourthName = name;
    if (&p == second.get()) secondName = name;
  });
  EXPECT_EQ(fourthName, "RegTable");
  EXPECT_EQ(secondName, "RegTable - COPY_1");
}

// Registered names of the given pools, in the given order ("" when absent).
std::vector<std::string> namesOf(const std::vector<const ogm::MemoryPool*>& pools) {
  // Presized so that each result stays at its pool's index, whatever order the registry walks in;
  // pools not found keep the empty string.
  std::vector<std::string> names(pools.size());
  MemoryPoolRegistry::instance().forEachPool([&](const std::string& name, const ogm::MemoryPool& p) {
    for (std::size_t i = 0; i < pools.size(); ++i)
      if (pools[i] == &p) names[i] = name;
  });
  return names;
}

// A copy takes the lowest free number: one freed by a copy's end, past one
// that a pool holds as its own name.
TEST(MemoryPoolRegistry, CopiesTakeTheLowestFreeNumber) {
  auto base = std::make_unique<CountingPool>("RegCopies");
  auto one = std::make_unique<CountingPool>("RegCopies");
  auto two = std::make_unique<CountingPool>("RegCopies");
  auto named = std::make_unique<CountingPool>("RegCopies - COPY_3");
  auto four = std::make_unique<CountingPool>("RegCopies");
  // COPY_1 and COPY_2 are held by copies and COPY_3 by a pool built with that very name, so the
  // next free number is 4.
  EXPECT_EQ(namesOf({four.get()}), std::vector<std::string>{"RegCopies - COPY_4"});
  one.reset();
  named.reset();
  // In use now are the plain name, COPY_2 and COPY_4. The three new pools fill the gaps 1 and 3
  // first and only then go on to 5.
  auto a = std::make_unique<CountingPool>("RegCopies");
  auto b = std::make_unique<CountingPool>("RegCopies");
  auto c = std::make_unique<CountingPool>("RegCopies");
  EXPECT_EQ(namesOf({a.get(), b.get(), c.get()}),
            (std::vector<std::string>{"RegCopies - COPY_1", "RegCopies - COPY_3", "RegCopies - COPY_5"}));
}

// A batch holds back only its own thread's pools, until the outermost batch
// ends, and then enters them in the order they were built; a pool destroyed
// meanwhile enters the held-back pools first and leaves its line.
TEST(MemoryPoolRegistryThreaded, BatchEntersItsThreadsPoolsWhenItEnds) {
  // Declared outside the batch's block so that the pools outlive it and can be looked up after it
  // has ended.
  std::unique_ptr<CountingPool> first, second, third, other;
  {
    const MemoryPoolRegistry::Batch batch;
    first = std::make_unique<CountingPool>("BatchPool");
    {
      // The end of this inner batch must not enter anything: the check below still finds the
      // second pool unlisted.
      const MemoryPoolRegistry::Batch inner;
      second = std::make_unique<CountingPool>("BatchPool");
    }
    // The new thread has no batch open, so its pool enters at once and gets the plain name.
    // Joining first ensures that the pool is complete before it is looked up.
    std::thread([&] { other = std::make_unique<CountingPool>("BatchPool"); }).join();
    EXPECT_EQ(namesOf({first.get(), second.get(), other.get()}),
              (std::vector<std::string>{"", "", "BatchPool"}));
    third = std::make_unique<CountingPool>("BatchPool");
  }
  // The other thread's pool already holds the plain name, so the three held-back pools become
  // copies 1 to 3 in the order they were built.
  EXPECT_EQ(namesOf({first.get(), second.get(), third.get()}),
            (std::vector<std::string>{"BatchPool - COPY_1", "BatchPool - COPY_2", "BatchPool - COPY_3"}));

  // Earlier tests may have destroyed pools too, so the checks below count from here.
  const std::size_t destroyedBefore = MemoryPoolRegistry::instance().destroyedPoolCount();
  {
    const MemoryPoolRegistry::Batch batch;
    const CountingPool kept("BatchKept");
    { CountingPool("BatchDropped"); }
    EXPECT_EQ(MemoryPoolRegistry::instance().destroyedPoolCount(), destroyedBefore + 1);
    EXPECT_EQ(MemoryPoolRegistry::instance().destroyedPoolStatistics(destroyedBefore).back().substr(0, 13),
              "BatchDropped ");
    // The batch is still open here; this pool is listed already because destroying the other one
    // entered it early.
    EXPECT_EQ(registeredNames("BatchKept"), std::vector<std::string>{"BatchKept"});
    EXPECT_TRUE(registeredNames("BatchDropped").empty());
  }
}

// Compares addresses and calls nothing on the pool, so a constructor can ask about the object it
// is still building.
bool listed(const ogm::MemoryPool* pool) {
  bool found = false;
  MemoryPoolRegistry::instance().forEachPool(
      [&](const std::string&, const ogm::MemoryPool& p) { found = found || &p == pool; });
  return found;
}

// A pool class built on one of the pool bases: its constructor notes
// whether the registry lists it before it enters it.
template <class Base, class... BaseArguments>
class DerivedPool : public Base {
 public:
  explicit DerivedPool(BaseArguments... arguments) : Base(arguments...) {
    // Must come before enterRegistry. Base is fully constructed by now, so a base that entered
    // itself would be caught here.
    listedWhileBuilt = listed(this);
    // Base depends on a template parameter, so without "this->" the compiler would not look for
    // the inherited method there.
    this->enterRegistry();
  }
  bool listedWhileBuilt;
};

// Until then another thread listing the registry would find a pool whose
// derived parts are still being made.
TEST(MemoryPoolRegistry, APoolIsListedOnlyOnceTheClassBuiltEntersIt) {
  // The heap pool alone takes a DerivedEnters argument. HeapLinePool further down is built without
  // one and never calls enterRegistry itself, yet it still leaves a statistics line.
  DerivedPool<ogm::MemoryPoolWithUsageCounter<0>, std::string, uint64_t> counting("DerivedCounting", 8);
  DerivedPool<ogm::HeapMemoryPool<long, 16, 0, 2048>, std::string, ogm::MemoryPool::DerivedEnters> heap(
      "DerivedHeap", ogm::MemoryPool::DerivedEnters());
  DerivedPool<ogm::UniversalHeapMemoryPoolBase, const char*> universal("DerivedUniversal");
  const struct {
    const char* kind;
    const ogm::MemoryPool* pool;
    bool listedWhileBuilt;
  } cases[] = {{"usage counter", &counting, counting.listedWhileBuilt},
               {"heap", &heap, heap.listedWhileBuilt},
               {"universal", &universal, universal.listedWhileBuilt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_FALSE(c.listedWhileBuilt);
    EXPECT_TRUE(listed(c.pool));
  }
}

TEST(MemoryPoolInfo, StatisticsLineLayout) {
  struct Case {
    std::string name;
    uint32_t thread;
    uint64_t itemSize;
    std::vector<uint64_t> counters;  // empty: null pointer
    std::string expected;
  };
  // Four counter columns, each 12 characters wide and followed by a space.
  const std::string zeros = "           0            0            0            0 ";
  // The name is padded to 36 columns, and W is the item size divided by 8. Three counters give
  // four columns, the second being counter 1 minus counter 2: {5, 3, 7} prints 5, 3 - 7 = -4, 3,
  // 7. That difference is signed, so {1, 2} gives -1.
  const std::vector<Case> cases = {
      {"Seq./Op. Pool 1", 4242, 16, {},
       "Seq./Op. Pool 1" + std::string(21, ' ') + "        #4242    16B     2W " + zeros},
      {"Seq./Op. Pool 1", 4242, 16, {0, 0, 0},
       "Seq./Op. Pool 1" + std::string(21, ' ') + "        #4242    16B     2W " + zeros},
      {"P", 7, 24, {5, 3, 7},
       "P" + std::string(35, ' ') + "           #7    24B     3W " +
           "           5           -4            3            7 "},
      {std::string(40, 'n'), 12, 8, {},
       std::string(40, 'n') + "          #12     8B     1W " + zeros},
      {std::string(36, 'm'), 12, 0, {},
       std::string(36, 'm') + "          #12     0B     0W " + zeros},
      // Values wider than their fields are written whole.
      {"W", 4294967295u, 123456, {UINT64_MAX, 1, 2},
       "W" + std::string(36, ' ') + " #4294967295 123456B 15432W 18446744073709551615" +
           "           -1            1            2 "},
  };
  for (const Case& c : cases) {
    MemoryPoolInfo info;
    info.name = c.name;
    info.ownerThread = c.thread;
    info.itemSize = c.itemSize;
    // A null pointer has to print like three zero counters, which the first two cases check with
    // the same expected line.
    info.counters = c.counters.empty() ? nullptr : c.counters.data();
    EXPECT_EQ(info.toStatisticsLine(), c.expected) << c.name;
  }
  MemoryPoolInfo pool1;
  pool1.name = "Seq./Op. Pool 1";
  pool1.ownerThread = 4242;
  pool1.itemSize = 16;
  // 36 for the name, 13 for the space and thread, 7 each for bytes and words, 1 space, and 4 * 13
  // for the counters make 116.
  EXPECT_EQ(pool1.toStatisticsLine().size(), 116u);
}

TEST(MemoryPoolRegistry, DestroyedPoolLeavesItsFirstCapturedLine) {
  auto pool = std::make_unique<CountingPool>("StatsKeptPool", 32);
  pool->counters()[0] = 9;
  pool->captureStatistics();
  const std::string line = pool->statisticsLine();
  pool->counters()[0] = 1;
  pool->captureStatistics();  // the first line stays
  EXPECT_EQ(pool->statisticsLine(), line);
  pool.reset();

  const auto lines = MemoryPoolRegistry::instance().destroyedPoolStatistics();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), line);
  // The spaces on both sides belong to this piece, which is padded on the left to 14 characters:
  // the thread column with its separators.
  const std::string thread = " #" + std::to_string(kvu::currentThreadId()) + " ";
  EXPECT_EQ(line, "StatsKeptPool" + std::string(23, ' ') + std::string(14 - thread.size(), ' ') +
                      thread + "   32B     4W            9            0            0            0 ");
  EXPECT_TRUE(registeredNames("StatsKeptPool").empty());
}

TEST(MemoryPoolRegistry, HeapPoolLineNamesItsDeclaredSize) {
  {
    // The size shown comes from the second template argument, 12, and not from the size of long.
    // Words round down: 12 / 8 gives 1W. The inner block ends the pool so that its line is the
    // latest one.
    ogm::HeapMemoryPool<long, 12, 0, 2048> pool("HeapLinePool");
    pool.free(pool.allocate());
  }
  const std::string line = MemoryPoolRegistry::instance().destroyedPoolStatistics().back();
  EXPECT_EQ(line.substr(0, 12), "HeapLinePool");
  EXPECT_NE(line.find("   12B     1W "), std::string::npos);
}

// A server destroys pools with every request: only the latest lines stay.
TEST(MemoryPoolRegistry, KeepsOnlyTheLatestStatisticsLines) {
  MemoryPoolRegistry& registry = MemoryPoolRegistry::instance();
  const std::size_t kept = MemoryPoolRegistry::kKeptStatistics;
  const std::size_t before = registry.destroyedPoolCount();
  // Each pool is a temporary that dies at the end of its statement, so the lines are left in the
  // order of i.
  for (std::size_t i = 0; i < kept + 10; ++i) CountingPool("KeptLinePool" + std::to_string(i));
  EXPECT_EQ(registry.destroyedPoolCount(), before + kept + 10);
  const auto lines = registry.destroyedPoolStatistics(before);
  ASSERT_EQ(lines.size(), kept);
  // Of the kept + 10 lines the first ten, numbered 0 to 9, have been dropped. The trailing space
  // makes sure that the number is exactly 10 and not, say, 100.
  EXPECT_EQ(lines.front().substr(0, 15), "KeptLinePool10 ");
  // The 17 characters are 12 of name, 4 digits and a space, so this holds only while
  // kKeptStatistics + 9 has four digits.
  EXPECT_EQ(lines.back().substr(0, 17), "KeptLinePool" + std::to_string(kept + 9) + " ");
  // The argument counts all pools ever destroyed, not positions among the kept lines, so total - 2
  // asks for the last two.
  const auto lastTwo = registry.destroyedPoolStatistics(registry.destroyedPoolCount() - 2);
  ASSERT_EQ(lastTwo.size(), 2u);
  EXPECT_EQ(lastTwo.back(), lines.back());
}

TEST(MemoryPoolRegistryDeathTest, ClosedRegistryIgnoresPools) {
  // The statement runs in a child process, so the closed registry does not reach other tests. The
  // child reports through its exit code alone, and _Exit ends it without running static
  // destructors. One pool is built before closing and destroyed after, the other lives wholly
  // after; neither may be listed or leave a line.
  EXPECT_EXIT(
      {
        auto early = std::make_unique<CountingPool>("ClosedEarly");
        MemoryPoolRegistry::instance().close();
        { CountingPool late("ClosedLate"); }
        early.reset();
        int seen = 0;
        MemoryPoolRegistry::instance().forEachPool(
            [&](const std::string&, const ogm::MemoryPool&) { ++seen; });
        const bool clean = seen == 0 && MemoryPoolRegistry::instance().destroyedPoolStatistics().empty();
        std::_Exit(clean ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
