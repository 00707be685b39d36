/*
 * Measures phases by subtracting a stored mark from a fresh clock reading and then moving the
 * mark. Wall-clock laps come in seconds, processor laps in milliseconds, and the two marks advance
 * independently.
 */
#include "fenucore/util/Stopwatch.h"

#include <chrono>

#include "fenucore/util/Process.h"

namespace kvu {

namespace {

int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t systemTicks() {
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
  return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Each mark copies its start value, so the fields must stay declared with start before mark.
Stopwatch::Stopwatch(CpuClock clock)
    : steadyStart(steadyNanoseconds()),
      steadyMark(steadyStart),
      systemStart(systemTicks()),
      systemMark(systemStart),
      cpuClock(clock),
      cpuStart(cpuNow(clock)),
      cpuMark(cpuStart) {}

double Stopwatch::lap() {
  // One reading both ends this lap and starts the next, so no time falls between them.
  const int64_t now = steadyNanoseconds();
  const double seconds = static_cast<double>(now - steadyMark) / 1e9;
  steadyMark = now;
  return seconds;
}

double Stopwatch::lapCpu() {
  const double now = cpuNow(cpuClock);
  const double ms = now - cpuMark;
  cpuMark = now;
  return ms;
}

double Stopwatch::cpuNow(CpuClock clock) {
  switch (clock) {
    case CpuClock::process: return getProcessCpuTime();
    case CpuClock::none: break;
  }
  return 0;
}

}  // namespace kvu
