// The String library's replacing, case and counting built-ins over 1 MB of
// text (ASCII, and mixed UTF-8 with two-, three- and four-byte characters),
// read through the built-in's cell, against plain C++ over std::string: a
// find-and-append loop, and a decode, std::ctype<wchar_t>, encode loop in the
// same locale.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <locale>
#include <memory>
#include <string>

#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/evaluator/tests/TestLibraries.h"
#include "fenucore/libraries/string/StringFunctionLibrary.h"
#include "fenucore/util/Utf8Locale.h"

namespace {

using FENU_Evaluator::EvCell;

constexpr std::size_t kTextBytes = 1 << 20;

// Repeats whole pieces until the size is reached, so no multi-byte character is cut at the end.
// The 66-byte ASCII piece goes in 15,888 times and gives 1,048,608 bytes.
std::string textOf(const char* piece) {
  std::string text;
  text.reserve(kTextBytes + 64);
  while (text.size() < kTextBytes) text += piece;
  return text;
}

const std::string& asciiText() {
  // Each piece holds "the" twice in lower case, and "The" and "THE" once each. An exact search
  // finds two matches per piece, one that ignores case finds four.
  static const std::string text = textOf("The quick brown fox jumps over the lazy dog; THE END of the line. ");
  return text;
}
const std::string& mixedText() {
  // One "the" and one "THE" per piece, among characters of two bytes (ü, Ж), three (€) and four
  // (😀).
  static const std::string text = textOf("Grüße aus Köln, ÄÖÜ — the Straße at € 5 😀 THE ĳssel, ЖУК. ");
  return text;
}
const std::string& textFor(const benchmark::State& state) { return state.range(0) == 0 ? asciiText() : mixedText(); }

// Returns a newly allocated cell that the caller has to place or free; StringCall moves it into an
// argument slot.
EvCell* stringCell(const std::string& text) {
  return new (FENU_Evaluator::allocateCells<1>()) FENU_Evaluator::EvStringCell(kvu::kvuStdString(text));
}

// A call cell of the String library with its arguments moved in.
class StringCall {
 public:
  // The text is the first argument and the list supplies the rest, so the list must be one shorter
  // than the parameters in type: {"the", "a"} for the three Strings of kReplaceAll.
  StringCall(const char* name, const char* type, std::initializer_list<const char*> arguments,
             const std::string& text)
      : library_(FENU_Libraries::StringFunctionLibrary::create()),
        cell_(library_->newFunctionCell(name, fenu_test::signature(type))) {
    // The function cell's payload points to its block of argument cells. Slot 0 takes the text and
    // the list follows from slot 1, so "the" lands in block[1] and "a" in block[2].
    auto* block = cell_->payloadPointer<EvCell>();
    EvCell::moveTo(stringCell(text), block[0]);
    unsigned i = 1;
    for (const char* argument : arguments) EvCell::moveTo(stringCell(argument), block[i++]);
  }
  // The destructor's body runs before the members are destroyed, so the cell is freed while the
  // library that made it still exists.
  ~StringCall() { EvCell::releaseAndFree(cell_); }
  EvCell& operator*() const { return *cell_; }

 private:
  // Declared before cell_ because members are initialised in this order and cell_ is made by the
  // library. The unique_ptr also rules out copies of a StringCall, which would free the same cell
  // twice.
  std::unique_ptr<FENU_Evaluator::LowLevelLibrary> library_;
  EvCell* cell_;
};

// Evaluates the same call cell in each iteration, so building the arguments stays outside the
// time.
void runString(benchmark::State& state, const StringCall& call) {
  kvu::kvuStdString out;
  for (auto _ : state) {
    (*call).asString(out);
    benchmark::DoNotOptimize(out.data());
  }
  // The rate counts bytes of input, not of the result, so it stays comparable between built-ins
  // whose results differ in length.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * textFor(state).size()));
}

constexpr const char* kReplaceAll = "( String * String * String -> String )";
constexpr const char* kToString = "( String -> String )";
constexpr const char* kCountSubType = "( String * String -> Int )";

// ---- through the built-ins ----

void BM_StrReplaceAll(benchmark::State& state) {
  fenu_test::ActiveContext active;
  // The temporary StringCall lives until runString returns and is destroyed before active, which
  // was declared first.
  runString(state, StringCall("strReplaceAll", kReplaceAll, {"the", "a"}, textFor(state)));
}
void BM_StrReplaceAllI(benchmark::State& state) {
  fenu_test::ActiveContext active;
  runString(state, StringCall("strReplaceAllI", kReplaceAll, {"the", "a"}, textFor(state)));
}
void BM_StrLowerCase(benchmark::State& state) {
  fenu_test::ActiveContext active;
  runString(state, StringCall("strLowerCase", kToString, {}, textFor(state)));
}
void BM_StrUpperCase(benchmark::State& state) {
  fenu_test::ActiveContext active;
  runString(state, StringCall("strUpperCase", kToString, {}, textFor(state)));
}
void BM_StrCountSub(benchmark::State& state) {
  fenu_test::ActiveContext active;
  const StringCall call("strCountSub", kCountSubType, {"the"}, textFor(state));
  // Asks the cell for an Int directly, so this benchmark has its own loop instead of runString.
  for (auto _ : state) benchmark::DoNotOptimize((*call).asInt());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * textFor(state).size()));
}

// ---- plain C++ ----

std::string replaceAll(const std::string& text, const std::string& what, const std::string& with) {
  std::string out;
  // End of the part of text already dealt with. In "on the way" the match is at 3: "on " and "a"
  // are appended, copied becomes 6, and the last append adds " way". An empty what would match at
  // the same place for ever.
  std::size_t copied = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, copied)) {
    out.append(text, copied, p - copied);
    out += with;
    copied = p + what.size();
  }
  // Appends what follows the last match, or the whole text when there was none.
  out.append(text, copied);
  return out;
}

// Each well-formed character of up to three bytes through the locale's
// wide ctype; other bytes copied.
template <bool Lower>
std::string mapCase(const std::string& text) {
  static const std::ctype<wchar_t>& ctype = std::use_facet<std::ctype<wchar_t>>(kvu::getUtf8Locale());
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned c = *p;
    int n = 1;
    // The length test keeps the reads of p[1] and p[2] inside the text; a character cut off at the
    // end goes to the byte-copying branch instead.
    if (c >= 0xE0 && c < 0xF0 && end - p >= 3) {
      // The lead byte gives four bits and each following byte six: E2 82 AC becomes 0x2000 | 0x80
      // | 0x2C = 0x20AC, the euro sign.
      c = ((c & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      n = 3;
    } else if (c >= 0xC0 && c < 0xE0 && end - p >= 2) {
      c = ((c & 0x1F) << 6) | (p[1] & 0x3Fu);
      n = 2;
    } else if (c >= 0x80) {
      // Lead bytes from F0 up and stray following bytes end here, so a four-byte character such as
      // 😀 passes unchanged in four rounds.
      out.push_back(static_cast<char>(*p++));
      continue;
    }
    const auto m = static_cast<unsigned>(Lower ? ctype.tolower(static_cast<wchar_t>(c))
                                               : ctype.toupper(static_cast<wchar_t>(c)));
    // The length written depends on the mapped character, not on n, as a mapping may need a
    // different number of bytes. For ü, 0xFC, the upper case is 0xDC and goes out as C3 9C.
    if (m < 0x80) {
      out.push_back(static_cast<char>(m));
    } else if (m < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (m >> 6)));
      out.push_back(static_cast<char>(0x80 | (m & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (m >> 12)));
      out.push_back(static_cast<char>(0x80 | ((m >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (m & 0x3F)));
    }
    // Moves on by the bytes read, whatever number was written.
    p += n;
  }
  return out;
}

// Takes a plain function pointer, to which the lambdas without captures and both mapCase instances
// convert. Each result string is allocated and freed within the timed iteration.
void runPlain(benchmark::State& state, std::string (*f)(const std::string&)) {
  const std::string& text = textFor(state);
  for (auto _ : state) benchmark::DoNotOptimize(f(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_PlainReplaceAll(benchmark::State& state) {
  runPlain(state, [](const std::string& text) { return replaceAll(text, "the", "a"); });
}
// Lower both, then find and append in the lowered copy.
void BM_PlainReplaceAllI(benchmark::State& state) {
  runPlain(state, [](const std::string& text) { return replaceAll(mapCase<true>(text), mapCase<true>("the"), "a"); });
}
void BM_PlainLowerCase(benchmark::State& state) { runPlain(state, &mapCase<true>); }
void BM_PlainUpperCase(benchmark::State& state) { runPlain(state, &mapCase<false>); }
void BM_PlainCountSub(benchmark::State& state) {
  const std::string& text = textFor(state);
  for (auto _ : state) {
    int64_t count = 0;
    // Going on from p + 1 would also find overlapping matches, but "the" cannot overlap itself, so
    // the count equals that of separate matches.
    for (std::size_t p = text.find("the"); p != std::string::npos; p = text.find("the", p + 1)) ++count;
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Argument 0: ASCII text, 1: mixed UTF-8.
BENCHMARK(BM_StrReplaceAll)->Arg(0)->Arg(1);
// Takes the same two arguments as the built-in above it, so the results can be compared text by
// text.
BENCHMARK(BM_PlainReplaceAll)->Arg(0)->Arg(1);
BENCHMARK(BM_StrReplaceAllI)->Arg(0)->Arg(1);
BENCHMARK(BM_PlainReplaceAllI)->Arg(0)->Arg(1);
BENCHMARK(BM_StrLowerCase)->Arg(0)->Arg(1);
BENCHMARK(BM_PlainLowerCase)->Arg(0)->Arg(1);
BENCHMARK(BM_StrUpperCase)->Arg(0)->Arg(1);
BENCHMARK(BM_PlainUpperCase)->Arg(0)->Arg(1);
BENCHMARK(BM_StrCountSub)->Arg(0)->Arg(1);
BENCHMARK(BM_PlainCountSub)->Arg(0)->Arg(1);

}  // namespace
