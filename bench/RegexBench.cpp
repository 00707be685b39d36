// The Regex library's built-ins on a warm cache against the same PCRE2
// calls made directly (compiled once, JIT) and against std::regex; a cache
// miss against a hit; utfChars against a plain loop over the same groups.
// Texts: 64 bytes, 1 KiB and 1 MB of words and numbers.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "fenucore/evaluator/EvCellMemoryPool.h"
#include "fenucore/evaluator/PrimitiveCells.h"
#include "fenucore/evaluator/tests/TestCells.h"
#include "fenucore/evaluator/tests/TestLibraries.h"
#include "fenucore/libraries/regex/RegexFunctionLibrary.h"
#include "fenucore/libraries/string/StringFunctionLibrary.h"
#include "fenucore/util/StringOperations.h"

namespace {

using FENU_Evaluator::EvCell;

// "word 123 word 4567 ..." up to n bytes.
std::string wordsAndNumbers(std::size_t n) {
  // One round of the six pieces is 29 bytes and holds three numbers.
  static const char* const pieces[] = {"alpha ", "12 ", "beta ", "3456 ", "gamma ", "789 "};
  std::string text;
  for (std::size_t i = 0; text.size() < n; ++i) text += pieces[i % 6];
  // Cuts the last piece so that the text has exactly n bytes, the number the byte rates are
  // computed from. For 64 bytes that is two rounds and "alpha ", with six numbers in it. A cut
  // inside a piece still leaves only characters that kWhole accepts.
  text.resize(n);
  return text;
}

std::string textOfSize(const benchmark::State& state) { return wordsAndNumbers(static_cast<std::size_t>(state.range(0))); }

// Whole match: letters, digits and blanks; search: the first two numbers
// apart; replace and search-all: every number.
constexpr const char* kWhole = "[a-z0-9 ]*";
// The first hit is "12 beta 3456", bytes 6 to 18 of the text at each size. The search can stop
// there, so its byte rate says little about scanning speed.
constexpr const char* kPair = "([0-9]+) [a-z]+ ([0-9]+)";
// Hits grow with the text: 6 numbers in 64 bytes, 106 in 1 KiB and 108,473 in 1 MiB.
constexpr const char* kNumber = "[0-9]+";

// Call cells of a library by name and type, String arguments.
class Calls {
 public:
  // Takes ownership of the library, which is deleted with this object.
  explicit Calls(FENU_Evaluator::LowLevelLibrary* library) : library_(library) {}

  // Makes a call cell that can be evaluated repeatedly. There must be as many arguments as the
  // type names, in its order, since they are written one after another into the cell's block. The
  // caller owns the cell and gives it back with EvCell::releaseAndFree.
  EvCell* call(const char* name, const char* type, std::initializer_list<std::string> arguments) const {
    EvCell* cell = library_->newFunctionCell(name, fenu_test::signature(type));
    auto* block = cell->payloadPointer<EvCell>();
    unsigned i = 0;
    // The argument cells are constructed in place in the block that the payload points to.
    for (const std::string& argument : arguments) new (&block[i++]) FENU_Evaluator::EvStringCell(argument);
    return cell;
  }

 private:
  std::unique_ptr<FENU_Evaluator::LowLevelLibrary> library_;
};

const Calls& regexCalls() {
  // One library for all regex benchmarks, created at the first use and kept until the program
  // ends.
  static const Calls calls(FENU_Libraries::RegexFunctionLibrary::create());
  return calls;
}

// ---- the built-ins ----

void BM_BuiltinRegexMatch(benchmark::State& state) {
  fenu_test::ActiveContext active;
  EvCell* call = regexCalls().call("regexMatch", "( String * String -> Bool )", {textOfSize(state), kWhole});
  for (auto _ : state) benchmark::DoNotOptimize(call->asBool());
  // Checked once after the loop, outside the timing: if the pattern did not match, the benchmark
  // reports an error in place of a time that would measure a failed match.
  if (!call->asBool()) state.SkipWithError("no match");
  EvCell::releaseAndFree(call);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_BuiltinRegexSearch(benchmark::State& state) {
  fenu_test::ActiveContext active;
  EvCell* call =
      regexCalls().call("regexSearch", "( String * String -> List[String] )", {textOfSize(state), kPair});
  // Each evaluation returns a new cell owned by the caller. It is released within the loop, so the
  // time covers building and freeing the list; the call cell itself stays for the next iteration.
  for (auto _ : state) EvCell::releaseAndFree(call->evaluateToNew());
  EvCell::releaseAndFree(call);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_BuiltinRegexReplace(benchmark::State& state) {
  fenu_test::ActiveContext active;
  EvCell* call = regexCalls().call("regexReplace", "( String * String * String -> String )",
                                   {textOfSize(state), kNumber, "#"});
  // One string receives the result of each iteration, while the direct version builds a new
  // std::string each time.
  kvu::kvuStdString out;
  for (auto _ : state) {
    call->asString(out);
    benchmark::DoNotOptimize(out.data());
  }
  EvCell::releaseAndFree(call);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_BuiltinRegexSearchAll(benchmark::State& state) {
  fenu_test::ActiveContext active;
  EvCell* call = regexCalls().call("regexSearchAll", "( String * String -> List[List[String]] )",
                                   {textOfSize(state), kNumber});
  for (auto _ : state) EvCell::releaseAndFree(call->evaluateToNew());
  EvCell::releaseAndFree(call);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// ---- PCRE2 directly: the same flags, compiled once with the JIT ----

class DirectRegex {
 public:
  // The flags in extra are added to the common ones; only the whole match needs them.
  explicit DirectRegex(const char* pattern, uint32_t extra = 0) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                          PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF | PCRE2_DOLLAR_ENDONLY |
                              PCRE2_ALLOW_EMPTY_CLASS | extra,
                          &error, &offset, nullptr);
    // pcre2_match uses the JIT code by itself when there is some and falls back to the interpreter
    // otherwise, so the matching code is the same in both cases.
    pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
    // Sized from the pattern: one pair of offsets for the whole match and one for each group, so
    // three pairs for kPair.
    data_ = pcre2_match_data_create_from_pattern(code_, nullptr);
  }
  ~DirectRegex() {
    pcre2_match_data_free(data_);
    pcre2_code_free(code_);
  }
  // The object owns both PCRE2 handles and frees them in its destructor; a copy would free them a
  // second time.
  DirectRegex(const DirectRegex&) = delete;
  DirectRegex& operator=(const DirectRegex&) = delete;

  // The match's offsets, or null.
  const PCRE2_SIZE* match(const std::string& text, std::size_t from = 0) {
    // Passing from as the start offset, instead of a shortened text, keeps the offsets relative to
    // the whole text.
    const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, 0, data_, nullptr);
    // A negative code means no match or an error, and both give null. Zero would mean too few
    // pairs, which cannot happen with match data made from the pattern. The pointer leads into
    // data_, so the next match overwrites the offsets.
    return rc > 0 ? pcre2_get_ovector_pointer(data_) : nullptr;
  }
  // The number of groups plus one, as pair 0 is the whole match.
  uint32_t pairs() const { return pcre2_get_ovector_count(data_); }

 private:
  pcre2_code* code_ = nullptr;
  pcre2_match_data* data_ = nullptr;
};

void BM_DirectRegexMatch(benchmark::State& state) {
  const std::string text = textOfSize(state);
  // The two anchor flags force the match to cover the whole text, as std::regex_match does;
  // without them a match of part of the text would do.
  DirectRegex regex(kWhole, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
  for (auto _ : state) benchmark::DoNotOptimize(regex.match(text));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_DirectRegexSearch(benchmark::State& state) {
  const std::string text = textOfSize(state);
  DirectRegex regex(kPair);
  for (auto _ : state) {
    std::vector<std::string> texts;
    // Pair i starts at o[2 * i] and ends before o[2 * i + 1]. The texts are "12 beta 3456", "12"
    // and "3456". Both groups take part in each match of kPair, so no pair is unset.
    if (const PCRE2_SIZE* o = regex.match(text))
      for (uint32_t i = 0; i < regex.pairs(); ++i) texts.emplace_back(text, o[2 * i], o[2 * i + 1] - o[2 * i]);
    benchmark::DoNotOptimize(texts.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_DirectRegexReplace(benchmark::State& state) {
  const std::string text = textOfSize(state);
  DirectRegex regex(kNumber);
  for (auto _ : state) {
    std::string out;
    std::size_t copied = 0;
    // Goes from match to match and copies the text between them. The first number is at bytes 6 to
    // 8: "alpha " is appended, then '#', and copied becomes 8. The pattern must not match the
    // empty string, or copied would stay where it is and the loop would not end; kNumber needs at
    // least one digit.
    while (const PCRE2_SIZE* o = regex.match(text, copied)) {
      out.append(text, copied, o[0] - copied);
      out += '#';
      copied = o[1];
    }
    // The rest after the last number, or the whole text if there was no match.
    out.append(text, copied);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_DirectRegexSearchAll(benchmark::State& state) {
  const std::string text = textOfSize(state);
  DirectRegex regex(kNumber);
  for (auto _ : state) {
    std::vector<std::vector<std::string>> matches;
    // The step from = o[1] runs before the next match overwrites the offsets, so it reads the end
    // of the current one. As in the replacement, this moves forward only because kNumber cannot
    // match the empty string.
    for (std::size_t from = 0; const PCRE2_SIZE* o = regex.match(text, from); from = o[1])
      matches.push_back({std::string(text, o[0], o[1] - o[0])});
    benchmark::DoNotOptimize(matches.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// ---- std::regex (ECMAScript); its matcher recurses per character, so it
// runs on the short texts only ----

void BM_StdRegexMatch(benchmark::State& state) {
  const std::string text = textOfSize(state);
  // Compiled outside the loop, as for PCRE2. The optimize flag asks for faster matching at the
  // price of a slower construction.
  const std::regex regex(kWhole, std::regex::ECMAScript | std::regex::optimize);
  for (auto _ : state) benchmark::DoNotOptimize(std::regex_match(text, regex));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_StdRegexSearch(benchmark::State& state) {
  const std::string text = textOfSize(state);
  const std::regex regex(kPair, std::regex::ECMAScript | std::regex::optimize);
  for (auto _ : state) {
    // A new result object for each search, so its allocation is part of the time. Only the match
    // is made; the group texts are not copied out as in the direct version.
    std::smatch match;
    benchmark::DoNotOptimize(std::regex_search(text, match, regex));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_StdRegexReplace(benchmark::State& state) {
  const std::string text = textOfSize(state);
  const std::regex regex(kNumber, std::regex::ECMAScript | std::regex::optimize);
  for (auto _ : state) benchmark::DoNotOptimize(std::regex_replace(text, regex, "#"));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_StdRegexSearchAll(benchmark::State& state) {
  const std::string text = textOfSize(state);
  const std::regex regex(kNumber, std::regex::ECMAScript | std::regex::optimize);
  for (auto _ : state) {
    std::vector<std::vector<std::string>> matches;
    // A default-constructed iterator marks the end; each increment searches on from the end of the
    // previous match.
    for (std::sregex_iterator i(text.begin(), text.end(), regex), end; i != end; ++i)
      matches.push_back({i->str()});
    benchmark::DoNotOptimize(matches.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Starts with a method name and has no arrow of its own, so that it can follow the arrow after
// BENCHMARK(...).
#define REGEX_SIZES ArgName("bytes")->Arg(64)->Arg(1024)->Arg(1 << 20)
BENCHMARK(BM_BuiltinRegexMatch)->REGEX_SIZES;
BENCHMARK(BM_DirectRegexMatch)->REGEX_SIZES;
BENCHMARK(BM_BuiltinRegexSearch)->REGEX_SIZES;
BENCHMARK(BM_DirectRegexSearch)->REGEX_SIZES;
BENCHMARK(BM_BuiltinRegexReplace)->REGEX_SIZES;
BENCHMARK(BM_DirectRegexReplace)->REGEX_SIZES;
BENCHMARK(BM_BuiltinRegexSearchAll)->REGEX_SIZES;
BENCHMARK(BM_DirectRegexSearchAll)->REGEX_SIZES;
BENCHMARK(BM_StdRegexMatch)->ArgName("bytes")->Arg(64)->Arg(1024);
BENCHMARK(BM_StdRegexSearch)->ArgName("bytes")->Arg(64)->Arg(1024);
BENCHMARK(BM_StdRegexReplace)->ArgName("bytes")->Arg(64)->Arg(1024);
BENCHMARK(BM_StdRegexSearchAll)->ArgName("bytes")->Arg(64)->Arg(1024);

// regexPos on a short text: the same pattern (a hit) against 2000 rotating
// ones, more than the cache keeps, so that every call compiles.
void BM_RegexCache(benchmark::State& state) {
  fenu_test::ActiveContext active;
  // Argument 0 repeats one call, argument 1 goes round all 2000.
  const bool rotate = state.range(0) != 0;
  std::vector<EvCell*> calls;
  // The patterns differ in the number at the end, "[a-z]+ 0" to "[a-z]+ 1999", so each is a
  // separate one to compile. The single pattern of the hit case does not occur in the text, as no
  // word there is followed by a 0.
  for (int i = 0; i < (rotate ? 2000 : 1); ++i)
    calls.push_back(regexCalls().call("regexPos", "( String * String -> Int )",
                                      {"alpha 12 beta 3456", "[a-z]+ " + std::to_string(i)}));
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(calls[next]->asInt());
    // Going round in a fixed order puts 1999 other patterns between two uses of the same one. With
    // a single call the index returns to 0 each time.
    if (++next == calls.size()) next = 0;
  }
  for (EvCell* call : calls) EvCell::releaseAndFree(call);
}
BENCHMARK(BM_RegexCache)->ArgName("miss")->Arg(0)->Arg(1);

// utfChars over 1 MB of one- to four-byte characters against a plain loop
// that cuts the same groups into a vector of strings.
std::string mixedCharacters(std::size_t n) {
  // Each round adds five characters of 1, 2, 3, 4 and 1 bytes, 11 bytes together.
  std::string text;
  while (text.size() < n) text += "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 ";
  // Not cut to n, which could split a character. For n = 1,048,576 the text takes 95,326 rounds,
  // so it has 1,048,586 bytes and 476,630 characters.
  return text;
}

void BM_BuiltinUtfChars(benchmark::State& state) {
  fenu_test::ActiveContext active;
  static const Calls stringCalls(FENU_Libraries::StringFunctionLibrary::create());
  const std::string text = mixedCharacters(static_cast<std::size_t>(state.range(0)));
  EvCell* call = stringCalls.call("utfChars", "( String -> List[String] )", {text});
  for (auto _ : state) EvCell::releaseAndFree(call->evaluateToNew());
  EvCell::releaseAndFree(call);
  // Uses the real length, which can be up to 10 bytes above the argument.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_PlainUtf8Chars(benchmark::State& state) {
  const std::string text = mixedCharacters(static_cast<std::size_t>(state.range(0)));
  const char* const end = text.data() + text.size();
  for (auto _ : state) {
    std::vector<std::string> characters;
    std::size_t count = 0;
    // A first pass counts the characters, so that the vector is allocated once at its final size.
    // The loops end only when p is exactly end, so a step must never go beyond it; that is why end
    // is passed along.
    for (const char* p = text.data(); p != end; ++count) p = kvu::utf8Step(p, end);
    characters.reserve(count);
    for (const char* p = text.data(); p != end;) {
      // The end of this character is the start of the next, so the pieces cover the text without
      // gaps.
      const char* next = kvu::utf8Step(p, end);
      characters.emplace_back(p, next);
      p = next;
    }
    benchmark::DoNotOptimize(characters.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_BuiltinUtfChars)->ArgName("bytes")->Arg(1 << 20);
BENCHMARK(BM_PlainUtf8Chars)->ArgName("bytes")->Arg(1 << 20);

}  // namespace
