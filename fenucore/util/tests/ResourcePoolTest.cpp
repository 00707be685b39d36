// The resource pool: most recent first, the hooks on the way out and back
// in, a recycling failure dropping the resource, and concurrent use.
#include "fenucore/util/ResourcePool.h"

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The plain int counters are written without a lock by the pool's hooks, which relies on a
// resource being in one thread's hands at a time. Only inUse is atomic, as it is there to detect a
// breach of that rule.
struct Resource {
  explicit Resource(int id) : id(id) {}
  int id;
  int reused = 0;
  int recycled = 0;
  bool failRecycling = false;
  std::atomic<bool> inUse{false};
};

class CountingPool final : public kvu::ResourcePool<Resource> {
 public:
  std::atomic<int> created{0};
  std::atomic<int> dropped{0};
  bool refuse = false;

 protected:
  // The counter is raised before use, so ids start at 1 and the id tells how many resources had
  // been made. A refused creation is not counted.
  Pointer create() override { return refuse ? nullptr : std::make_shared<Resource>(++created); }
  void reuse(Resource& r) override { ++r.reused; }
  void recycle(Resource& r) override {
    // Counted before the throw, so a failed recycling still shows as tried.
    ++r.recycled;
    if (r.failRecycling) throw std::runtime_error("rollback failed");
  }
  void discarded(std::exception_ptr) noexcept override { ++dropped; }
};

TEST(ResourcePool, TheLastGivenBackIsTakenFirstAfterItsHooks) {
  CountingPool pool;
  auto a = pool.acquire();
  auto b = pool.acquire();
  EXPECT_EQ(a->id, 1);
  EXPECT_EQ(b->id, 2);
  pool.release(a);
  pool.release(b);
  EXPECT_EQ(pool.idleCount(), 2u);

  auto first = pool.acquire();
  auto second = pool.acquire();
  auto third = pool.acquire();
  EXPECT_EQ(first, b);
  EXPECT_EQ(second, a);
  EXPECT_EQ(third->id, 3);  // none idle: a new one
  EXPECT_EQ(a->recycled, 1);
  EXPECT_EQ(a->reused, 1);
  // The reuse hook runs only for a resource taken from the idle ones, not for a new one.
  EXPECT_EQ(third->reused, 0);

  // Giving back null is accepted and adds nothing to the idle ones.
  pool.release(nullptr);
  EXPECT_EQ(pool.idleCount(), 0u);
  // This only has an effect because no resource is idle: acquire must call create, and its null
  // reaches the caller.
  pool.refuse = true;
  EXPECT_EQ(pool.acquire(), nullptr);
}

TEST(ResourcePool, AResourceWhoseRecyclingThrowsIsDroppedNotPooled) {
  CountingPool pool;
  std::weak_ptr<Resource> watched;
  {
    auto r = pool.acquire();
    r->failRecycling = true;
    watched = r;
    // The move gives up the test's own reference; with a copy, watched could not expire while r
    // lives.
    EXPECT_NO_THROW(pool.release(std::move(r)));
  }
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(pool.dropped.load(), 1);
  EXPECT_EQ(pool.idleCount(), 0u);
  // Id 2 shows that a new resource was made in place of the dropped one.
  EXPECT_EQ(pool.acquire()->id, 2);
}

TEST(ResourcePool, DestructionDropsTheIdleResources) {
  std::weak_ptr<Resource> idle;
  std::shared_ptr<Resource> held;
  {
    CountingPool pool;
    held = pool.acquire();
    auto other = pool.acquire();
    idle = other;
    pool.release(std::move(other));
  }
  EXPECT_TRUE(idle.expired());
  // The pool keeps no reference to a resource that is handed out, so the test is the sole owner.
  EXPECT_EQ(held.use_count(), 1);
}

// Each resource is in one thread's hands at a time, and no more are made
// than threads use at once.
TEST(ResourcePoolThreaded, ConcurrentAcquireAndRelease) {
  CountingPool pool;
  constexpr int kThreads = 8;
  std::atomic<int> doubleHandOuts{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        auto r = pool.acquire();
        // exchange returns the old flag, so true means that another thread still holds this
        // resource.
        if (r == nullptr || r->inUse.exchange(true)) {
          ++doubleHandOuts;
          continue;
        }
        // Cleared before the release, because right afterwards another thread may acquire the
        // resource and would find the flag still set.
        r->inUse = false;
        pool.release(std::move(r));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(doubleHandOuts.load(), 0);
  EXPECT_LE(pool.created.load(), kThreads);
  // After the joins every resource has been given back, so the idle ones are all that were made.
  EXPECT_EQ(pool.idleCount(), static_cast<std::size_t>(pool.created.load()));
}

}  // namespace
