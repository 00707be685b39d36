// Counted data shared by cells: the deferred-release list's halves and its
// end with the thread, counts changed from many threads at once, and tails
// of array-backed lists made by several threads at once.
#include "fenucore/evaluator/RefCountedData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/ListCells.h"
#include "fenucore/evaluator/tests/CollectionMakers.h"

namespace {

using namespace FENU_Evaluator;

// Data that records its id when it ends, in the order of the ends.
class CountingData final : public EvRefCountedDataBase {
 public:
  static void* operator new(std::size_t) { return allocateCells<1>(); }
  static void operator delete(void* block) { freeCells<1>(block); }

  explicit CountingData(int id) : id_(id) {}
  ~CountingData() override { ended.push_back(id_); }
  void releaseToPool() override { delete this; }

  static inline std::vector<int> ended;

 private:
  int id_;
};

static_assert(sizeof(CountingData) <= 16);

template <class D>
class DataCell final : public EvRefCountValueCell<D> {
 public:
  explicit DataCell(D* data) : EvRefCountValueCell<D>(data) {}
};

// One value whose element pointer is handed out: defer, then release.
void deferOne(int id) {
  DataCell<CountingData> cell(new CountingData(id));
  cell.deferRelease();
  cell.release();
}

TEST(DeferredRelease, HalvesOf512AreGivenBackInTurn) {
  std::thread([] {
    CountingData::ended.clear();
    // Another holder does not stop the deferral: it might release at once.
    auto* shared = new CountingData(-1);
    DataCell<CountingData> a(shared), b(shared);
    a.deferRelease();
    a.release();
    b.release();
    EXPECT_TRUE(CountingData::ended.empty());
    EXPECT_EQ(shared->referenceCount(), 1);

    for (int i = 0; i < 1023; ++i) deferOne(i);
    EXPECT_TRUE(CountingData::ended.empty()) << "the first 1024 deferrals give nothing back";
    deferOne(1023);
    ASSERT_EQ(CountingData::ended.size(), 512u);
    EXPECT_EQ(CountingData::ended.front(), -1);
    for (int k = 1; k < 512; ++k) ASSERT_EQ(CountingData::ended[k], k - 1);
    for (int i = 1024; i < 1024 + 511; ++i) deferOne(i);
    EXPECT_EQ(CountingData::ended.size(), 512u);
    deferOne(2000);  // the upper half is given back now
    ASSERT_EQ(CountingData::ended.size(), 1024u);
    EXPECT_EQ(CountingData::ended[512], 511);
    EXPECT_EQ(CountingData::ended.back(), 1022);
    CountingData::ended.clear();
  }).join();
  // What the thread still held went back when it ended: 512 + 1.
  EXPECT_EQ(CountingData::ended.size(), 513u);
}

TEST(DeferredRelease, AThreadEndingWithDeferralsGivesThemAllBack) {
  CountingData::ended.clear();
  std::thread([] {
    for (int i = 0; i < 700; ++i) deferOne(i);
    EXPECT_EQ(CountingData::ended.size(), 0u);
  }).join();
  ASSERT_EQ(CountingData::ended.size(), 700u);
  EXPECT_EQ(CountingData::ended.front(), 0);
  CountingData::ended.clear();
  // Nil cells and empty lists have no data to keep.
  std::thread([] {
    EvNilCell nil;
    nil.deferRelease();
    EvListCell empty;
    empty.deferRelease();
  }).join();
}

// Data that notes which thread ended it, and where.
class TrackedData final : public EvRefCountedDataBase {
 public:
  static void* operator new(std::size_t) { return allocateCells<2>(); }
  static void operator delete(void* block) { freeCells<2>(block); }

  void releaseToPool() override {
    ends.fetch_add(1);
    endedHere = true;
    delete this;
  }

  static inline std::atomic<int> ends{0};
  static inline thread_local bool endedHere = false;
};

TEST(RefCountThreaded, EightThreadsCopyAndReleaseOneValueThatEndsOnceInTheLastReleasersPool) {
  constexpr int kThreads = 8;
  TrackedData::ends = 0;
  auto* data = new TrackedData();
  const void* address = data;
  DataCell<TrackedData> origin(data);
  std::latch copied(kThreads + 1), originReleased(1);
  std::atomic<int> foundInOwnPool{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      alignas(EvCell) std::byte bytes[sizeof(EvCell)];
      for (int r = 0; r < 2000; ++r) {
        EvCell* copy = EvCell::rawCopy(bytes, origin);
        copy->afterCopy();
        copy->release();
      }
      EvCell* kept = EvCell::rawCopy(bytes, origin);
      kept->afterCopy();
      copied.count_down();
      originReleased.wait();
      kept->release();
      if (TrackedData::endedHere) {
        void* again = allocateCells<2>();
        if (again == address) foundInOwnPool.fetch_add(1);
        freeCells<2>(again);
      }
    });
  copied.arrive_and_wait();
  EXPECT_EQ(data->referenceCount(), kThreads + 1);
  origin.release();
  originReleased.count_down();
  for (auto& t : threads) t.join();
  EXPECT_EQ(TrackedData::ends.load(), 1);
  EXPECT_EQ(foundInOwnPool.load(), 1);
}

TEST(ListTailsThreaded, EightThreadsWalkAnArrayBackedListForTheFirstTimeAtOnce) {
  constexpr int kThreads = 8;
  constexpr int64_t kLength = 3000;
  fenu_test::OwnedCell list = fenu_test::segmentList(fenu_test::intRange(0, kLength));
  EvListElement* first = static_cast<EvListCell&>(*list).first();
  std::vector<std::vector<EvListElement*>> walks(kThreads);
  std::vector<int64_t> sums(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (EvListElement* e = first; e != nullptr; e = e->next()) {
        walks[t].push_back(e);
        sums[t] += e->valueCell()->asInt();
      }
    });
  for (auto& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(walks[t].size(), static_cast<std::size_t>(kLength));
    EXPECT_EQ(walks[t], walks[0]) << "every thread sees the one published tail";
    EXPECT_EQ(sums[t], kLength * (kLength - 1) / 2);
  }
  for (EvListElement* e : walks[0]) EXPECT_EQ(e->referenceCount(), 1);
}

}  // namespace
