#pragma once

#include <cstdint>

namespace kvu {

// Which processor time a stopwatch reads. The process clock sums every
// thread's time in the kernel, which costs more the more threads there are:
// a stopwatch reads it only when asked.
enum class CpuClock { none, process };

// The timing record of one job: wall-clock and, with a processor clock,
// processor time of its phases. It starts when made; each lap measures from
// the previous lap (or the start), and the start values stay for totals.
// Used by one thread at a time.
class Stopwatch {
 public:
  explicit Stopwatch(CpuClock clock = CpuClock::none);

  // Seconds of steady-clock time since the last lap.
  double lap();
  // Processor milliseconds of the clock since the last CPU lap (0 without
  // a clock).
  double lapCpu();
  // The clock's processor time now, in milliseconds (0 for none).
  static double cpuNow(CpuClock clock);

  int64_t steadyStart;  // steady clock, nanoseconds
  int64_t steadyMark;
  int64_t systemStart;  // system clock, 100 ns units since 1970-01-01 UTC
  int64_t systemMark;
  CpuClock cpuClock;
  double cpuStart;  // processor time of the clock, milliseconds
  double cpuMark;
};

}  // namespace kvu
