// The stopwatch and the lockable base.
#include "fenucore/util/Stopwatch.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fenucore/util/LockableAsMutex.h"

namespace {

void spendProcessorTime() {
  volatile double sink = 0;
  for (int i = 0; i < 20000000; ++i) sink = sink + i;
}

TEST(Stopwatch, LapsMeasureFromThePreviousLap) {
  kvu::Stopwatch watch(kvu::CpuClock::process);
  EXPECT_EQ(watch.steadyMark, watch.steadyStart);
  EXPECT_EQ(watch.cpuMark, watch.cpuStart);
  EXPECT_GT(watch.systemStart, 16000000000000000);  // after 2020, in 100 ns units

  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const int64_t before = watch.steadyMark;
  const double first = watch.lap();
  EXPECT_GE(first, 0.03);
  EXPECT_EQ(static_cast<double>(watch.steadyMark - before) / 1e9, first);
  const double second = watch.lap();
  EXPECT_LT(second, first);  // from the end of the first lap, not from the start
  EXPECT_EQ(watch.steadyStart, before);

  spendProcessorTime();
  const double cpu = watch.lapCpu();
  EXPECT_GT(cpu, 0.0);
  EXPECT_GE(kvu::Stopwatch::cpuNow(kvu::CpuClock::process), watch.cpuMark);
  EXPECT_LT(watch.lapCpu(), cpu);
}

TEST(Stopwatch, CpuClocks) {
  // Without a clock no processor time is read at all.
  kvu::Stopwatch none;
  spendProcessorTime();
  EXPECT_EQ(none.cpuStart, 0.0);
  EXPECT_EQ(none.lapCpu(), 0.0);

  // Another thread's work counts for the process.
  kvu::Stopwatch process(kvu::CpuClock::process);
  std::thread other([] { spendProcessorTime(); });
  other.join();
  EXPECT_GT(process.lapCpu(), 0.0);
}

class Counter : public kvu::LockableAsMutex {
 public:
  void add() {
    const std::lock_guard<Counter> lock(*this);
    addTwice();  // takes the lock again on the same thread
  }
  int value() const {
    const std::lock_guard<const Counter> lock(*this);
    return value_;
  }

 private:
  void addTwice() {
    const std::lock_guard<Counter> lock(*this);
    value_ += 2;
  }
  int value_ = 0;
};

TEST(LockableAsMutexThreaded, RecursiveAndExclusive) {
  Counter counter;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) counter.add();
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter.value(), 8000);

  std::unique_lock<Counter> held(counter);
  std::thread other([&] { EXPECT_FALSE(counter.try_lock()); });
  other.join();
}

}  // namespace
