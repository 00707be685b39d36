// The JIT runtime's value types in loops against the same loops over
// int64_t and double (all -O2), and jitlib's string functions against the
// built-ins' kernels called directly.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "fenucore/jit/JitMapping.h"
#include "fenucore/libraries/string/StringKernels.h"

namespace {

using FENU_Jit::fFloat;
using FENU_Jit::fInteger;
using FENU_Jit::fString;

// 65536 turns per iteration, so the loop outweighs the benchmark's own bookkeeping; the item rates
// count turns.
constexpr int64_t kTurns = 1 << 16;

// A polynomial step with masks, which never overflows.
void BM_JitIntLoop_fInteger(benchmark::State& state) {
  for (auto _ : state) {
    fInteger acc(1);
    // The mask keeps 20 bits and i >> 3 adds at most 8191, so acc stays below 1056767 and the next
    // product near 32.8 million. From 1 it goes 31, 962, 29824, 924547; the mask first cuts at i =
    // 4, giving 349409. Each turn needs the acc of the one before, so the turns cannot run
    // independently.
    for (fInteger i(0); bool(i < fInteger(kTurns)); i = i + fInteger(1))
      acc = ((acc * fInteger(31) + i) & fInteger(0xFFFFF)) + (i >> fInteger(3));
    // Makes the result count as used; otherwise the compiler could drop the whole loop.
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kTurns);
}
BENCHMARK(BM_JitIntLoop_fInteger);

void BM_JitIntLoop_int64(benchmark::State& state) {
  for (auto _ : state) {
    int64_t acc = 1;
    // Must stay the same formula as the fInteger loop, or the two times no longer compare.
    for (int64_t i = 0; i < kTurns; i = i + 1) acc = ((acc * 31 + i) & 0xFFFFF) + (i >> 3);
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kTurns);
}
BENCHMARK(BM_JitIntLoop_int64);

// Division and remainder: the runtime checks 0 and -1 on each.
void BM_JitIntDivision_fInteger(benchmark::State& state) {
  for (auto _ : state) {
    fInteger acc(0);
    // i starts at 1 because it is the divisor. The first turn adds 1000003 + 1, the second 500001
    // + 2; the quotient is still 15 at the last i, 65535.
    for (fInteger i(1); bool(i < fInteger(kTurns)); i = i + fInteger(1)) acc = acc + fInteger(1000003) / i + i % fInteger(7);
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kTurns);
}
BENCHMARK(BM_JitIntDivision_fInteger);

void BM_JitIntDivision_int64(benchmark::State& state) {
  for (auto _ : state) {
    int64_t acc = 0;
    // The divisor i changes each turn and needs a real division, while the constant 7 lets the
    // compiler replace the remainder by cheaper arithmetic.
    for (int64_t i = 1; i < kTurns; i = i + 1) acc = acc + 1000003 / i + i % 7;
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kTurns);
}
BENCHMARK(BM_JitIntDivision_int64);

void BM_JitFloatLoop_fFloat(benchmark::State& state) {
  for (auto _ : state) {
    fFloat acc(0.0), x(0.0);
    // The counter is a plain int64_t here, so only the arithmetic on acc and x goes through
    // fFloat. acc runs -0.25, 0.625, 2.0625 and then follows about 2x, so it stays finite.
    for (int64_t i = 0; i < kTurns; ++i) {
      acc = acc * fFloat(0.5) + x - fFloat(0.25);
      x = x + fFloat(1.0);
    }
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kTurns);
}
BENCHMARK(BM_JitFloatLoop_fFloat);

void BM_JitFloatLoop_double(benchmark::State& state) {
  for (auto _ : state) {
    double acc = 0.0, x = 0.0;
    for (int64_t i = 0; i < kTurns; ++i) {
      acc = acc * 0.5 + x - 0.25;
      x = x + 1.0;
    }
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kTurns);
}
BENCHMARK(BM_JitFloatLoop_double);

// Division by a Float that is never 0: the runtime checks it.
void BM_JitFloatDivision_fFloat(benchmark::State& state) {
  for (auto _ : state) {
    fFloat acc(0.0);
    // The sum 1 + 1/2 + 1/3 and so on, which grows only to about 11.7. The conversion of i to
    // double is part of both loops' times.
    for (int64_t i = 1; i < kTurns; ++i) acc = acc + fFloat(1.0) / fFloat(double(i));
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kTurns);
}
BENCHMARK(BM_JitFloatDivision_fFloat);

void BM_JitFloatDivision_double(benchmark::State& state) {
  for (auto _ : state) {
    double acc = 0.0;
    for (int64_t i = 1; i < kTurns; ++i) acc = acc + 1.0 / double(i);
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(state.iterations() * kTurns);
}
BENCHMARK(BM_JitFloatDivision_double);

// ---- strings: jitlib against the kernel ----

const kvu::kvuStdString& sampleText() {
  // Built once, at the first call, which each string benchmark makes before its timed loop. The
  // sentence has 45 bytes, and 91 copies make 4095, one short, so a 92nd is added: "needle" starts
  // at offset 4140 of 4146 bytes.
  static const kvu::kvuStdString text = [] {
    std::string t;
    while (t.size() < 4096) t += "The quick brown fox jumps over the lazy dog. ";
    return kvu::kvuStdString(t + "needle");
  }();
  return text;
}

void BM_JitStrPos_jitlib(benchmark::State& state) {
  // The only match ends the text, so a search must pass over all the sentences first. Both strings
  // are made before the loop and their construction is not timed.
  const fString s(sampleText()), t{"needle"};
  for (auto _ : state) benchmark::DoNotOptimize(FENU_Jit::jitlib::strPos(s, t));
}
BENCHMARK(BM_JitStrPos_jitlib);

void BM_JitStrPos_kernel(benchmark::State& state) {
  const kvu::kvuStdString s = sampleText(), t("needle");
  for (auto _ : state)
    benchmark::DoNotOptimize(FENU_Libraries::textOf::position(s, t, FENU_Libraries::textOf::Case::Exact));
}
BENCHMARK(BM_JitStrPos_kernel);

void BM_JitStrReplaceAll_jitlib(benchmark::State& state) {
  // "fox" occurs once per sentence, so 92 matches are replaced, and "cat" is as long, so the
  // result keeps the 4146 bytes. The result is a temporary, so its release is timed too.
  const fString s(sampleText()), t{"fox"}, w{"cat"};
  for (auto _ : state) benchmark::DoNotOptimize(FENU_Jit::jitlib::strReplaceAll(s, t, w));
}
BENCHMARK(BM_JitStrReplaceAll_jitlib);

void BM_JitStrReplaceAll_kernel(benchmark::State& state) {
  const kvu::kvuStdString s = sampleText(), t("fox"), w("cat");
  for (auto _ : state)
    benchmark::DoNotOptimize(FENU_Libraries::textOf::replaceAll(s, t, w, FENU_Libraries::textOf::Case::Exact));
}
BENCHMARK(BM_JitStrReplaceAll_kernel);

void BM_JitStrLeft_jitlib(benchmark::State& state) {
  const fString s(sampleText());
  // 100 bytes are two whole sentences and "The quick " of the third, a small part of the text.
  for (auto _ : state) benchmark::DoNotOptimize(FENU_Jit::jitlib::strLeft(s, fInteger(100)));
}
BENCHMARK(BM_JitStrLeft_jitlib);

void BM_JitStrLeft_kernel(benchmark::State& state) {
  const kvu::kvuStdString s = sampleText();
  for (auto _ : state) benchmark::DoNotOptimize(FENU_Libraries::textOf::left(s, 100));
}
BENCHMARK(BM_JitStrLeft_kernel);

}  // namespace
