#pragma once

#include <cstdint>

namespace kvu {

// The timing record of one job: wall-clock and processor time of its
// phases. It starts when made; each lap measures from the previous lap (or
// the start), and the start values stay for totals. Used by one thread at a
// time.
class Stopwatch {
 public:
  Stopwatch();

  // Seconds of steady-clock time since the last lap.
  double lap();
  // Processor milliseconds of the whole process since the last CPU lap.
  double lapCpu();
  // The process's processor time now, in milliseconds.
  static double cpuNow();

  int64_t steadyStart;  // steady clock, nanoseconds
  int64_t steadyMark;
  int64_t systemStart;  // system clock, 100 ns units since 1970-01-01 UTC
  int64_t systemMark;
  double cpuStart;  // process processor time, milliseconds
  double cpuMark;
};

}  // namespace kvu
