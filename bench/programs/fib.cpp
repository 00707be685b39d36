// The 32nd Fibonacci number by plain recursion, in C++ (g++ -O2): the
// baseline of the JIT's goal. Prints the result and, on the standard error
// stream, the best of five timings of fib(32) in seconds.
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace {

// Not inlined into main, so each timing runs the whole recursion.
[[gnu::noinline]] int64_t fib(int64_t n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

}  // namespace

int main(int argc, char**) {
  // The argument count keeps the compiler from folding the call.
  const int64_t n = 31 + argc;
  int64_t result = 0;
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    result = fib(n);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds < best) best = seconds;
  }
  std::printf("%lld\n", static_cast<long long>(result));
  std::fprintf(stderr, "%.6f\n", best);
  return 0;
}
