#include "fenucore/libraries/regex/RegexCache.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <deque>
#include <map>
#include <tuple>
#include <utility>

namespace FENU_Regex {

// The owner of a compiled pattern. Outside the anonymous namespace, since
// CompiledRegex, which has external linkage, holds two.
struct Pcre2CodeFree {
  void operator()(pcre2_code* code) const noexcept { pcre2_code_free(code); }
};
using Pcre2Code = std::unique_ptr<pcre2_code, Pcre2CodeFree>;

namespace {

// ECMAScript's habits where PCRE2's differ: \u and \x{..} as ECMAScript
// writes them, a back-reference to an unset group matches empty, '$' only
// at the very end, '[]' matches nothing. Newlines are CR, LF or CR LF.
constexpr uint32_t kBaseFlags =
    PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF | PCRE2_DOLLAR_ENDONLY | PCRE2_ALLOW_EMPTY_CLASS;

// Eviction starts when a miss finds more expressions than this.
constexpr std::size_t kCacheLimit = 1000;

// The engine's limits: a hostile pattern raises RegexError instead of
// running for ever or taking the machine's memory. Neither the interpreter
// (heap frames) nor the JIT (its own stack) grows the thread's stack.
constexpr uint32_t kMatchLimit = 10'000'000;
constexpr uint32_t kHeapLimitKiB = 64 * 1024;
constexpr std::size_t kJitStackStart = 32 * 1024;
constexpr std::size_t kJitStackMax = 8 * 1024 * 1024;

std::string engineMessage(int code) {
  PCRE2_UCHAR buffer[256];
  const int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (n < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

PCRE2_SPTR units(std::string_view bytes) noexcept {
  // The engine refuses a null pointer even for no bytes.
  return reinterpret_cast<PCRE2_SPTR>(bytes.data() != nullptr ? bytes.data() : "");
}

// The part of a key that lookups compare: the pattern's bytes as unsigned
// bytes (a prefix first), then the flags.
struct KeyView {
  std::string_view pattern;
  uint32_t flags;
};
struct Key {
  kvu::kvuStdString pattern;
  uint32_t flags;
  operator KeyView() const noexcept { return {pattern.view(), flags}; }  // NOLINT: lookups compare views
};
struct KeyLess {
  using is_transparent = void;
  static bool less(KeyView a, KeyView b) noexcept {
    return std::tie(a.pattern, a.flags) < std::tie(b.pattern, b.flags);
  }
  bool operator()(const Key& a, const Key& b) const noexcept { return less(a, b); }
  bool operator()(const Key& a, KeyView b) const noexcept { return less(a, b); }
  bool operator()(KeyView a, const Key& b) const noexcept { return less(a, b); }
};

using Cache = std::map<Key, std::shared_ptr<const CompiledRegex>, KeyLess>;

// What one thread holds for its regular expressions, freed when the thread
// ends: the cache and its insertion order, one match data as large as the
// largest pattern needs, the limits and the JIT stack.
class ThreadRegexState {
 public:
  ThreadRegexState() = default;
  ThreadRegexState(const ThreadRegexState&) = delete;
  ThreadRegexState& operator=(const ThreadRegexState&) = delete;
  ~ThreadRegexState() {
    pcre2_match_data_free(matchData_);
    pcre2_match_context_free(matchContext_);
    pcre2_jit_stack_free(jitStack_);
    pcre2_compile_context_free(compileContext_);
  }

  Cache cache;
  std::deque<Cache::iterator> order;  // oldest first, one per entry
  // The entry of the last lookup: a call in a loop asks for the same
  // pattern again and again, and one compare of its bytes is cheaper than
  // the walk down the tree. Null when it has been dropped.
  const Cache::value_type* last = nullptr;

  void evictOldest() {
    last = nullptr;
    for (std::size_t n = order.size() / 2; n > 0; --n) {
      cache.erase(order.front());
      order.pop_front();
    }
  }

  pcre2_compile_context* compileContext() {
    if (compileContext_ == nullptr) {
      compileContext_ = pcre2_compile_context_create(nullptr);
      if (compileContext_ == nullptr) throw std::bad_alloc();
      pcre2_set_newline(compileContext_, PCRE2_NEWLINE_ANYCRLF);
    }
    return compileContext_;
  }

  pcre2_match_context* matchContext() {
    if (matchContext_ == nullptr) {
      pcre2_match_context* context = pcre2_match_context_create(nullptr);
      if (context == nullptr) throw std::bad_alloc();
      pcre2_jit_stack* stack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
      if (stack == nullptr) {
        pcre2_match_context_free(context);
        throw std::bad_alloc();
      }
      pcre2_set_match_limit(context, kMatchLimit);
      pcre2_set_heap_limit(context, kHeapLimitKiB);
      pcre2_jit_stack_assign(context, nullptr, stack);
      matchContext_ = context;
      jitStack_ = stack;
    }
    return matchContext_;
  }

  // Match data with room for pairs offset pairs.
  pcre2_match_data* matchData(uint32_t pairs) {
    if (matchDataPairs_ < pairs) {
      pcre2_match_data* grown = pcre2_match_data_create(pairs, nullptr);
      if (grown == nullptr) throw std::bad_alloc();
      pcre2_match_data_free(matchData_);
      matchData_ = grown;
      matchDataPairs_ = pcre2_get_ovector_count(grown);
      offsets_ = pcre2_get_ovector_pointer(grown);
    }
    return matchData_;
  }
  // The offsets of the last match in the match data.
  const PCRE2_SIZE* offsets() const noexcept { return offsets_; }

 private:
  pcre2_compile_context* compileContext_ = nullptr;
  pcre2_match_context* matchContext_ = nullptr;
  pcre2_jit_stack* jitStack_ = nullptr;
  pcre2_match_data* matchData_ = nullptr;
  uint32_t matchDataPairs_ = 0;  // what matchData_ has room for
  const PCRE2_SIZE* offsets_ = nullptr;
};

thread_local ThreadRegexState threadState;

// The pattern compiled with flags, JIT-compiled where the JIT takes it
// (else the interpreter runs it).
Pcre2Code compile(std::string_view pattern, uint32_t flags) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  Pcre2Code code(pcre2_compile(units(pattern), pattern.size(), flags, &error, &offset, threadState.compileContext()));
  if (!code) throw RegexError("Regex error: " + engineMessage(error) + " at offset " + std::to_string(offset));
  pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);
  return code;
}

}  // namespace

class CompiledRegex {
 public:
  CompiledRegex(std::string_view pattern, uint32_t flags)
      : pattern_(pattern), flags_(flags), code_(compile(pattern, flags)) {
    uint32_t groups = 0;
    pcre2_pattern_info(code_.get(), PCRE2_INFO_CAPTURECOUNT, &groups);
    pairs_ = groups + 1;
  }

  uint32_t pairs() const noexcept { return pairs_; }
  const pcre2_code* code() const noexcept { return code_.get(); }
  // Anchored at both ends at compile time: the JIT ignores anchoring asked
  // for at match time.
  const pcre2_code* wholeCode() const {
    if (!whole_) whole_ = compile(pattern_, flags_ | PCRE2_ANCHORED | PCRE2_ENDANCHORED);
    return whole_.get();
  }

 private:
  std::string pattern_;
  uint32_t flags_;
  Pcre2Code code_;
  mutable Pcre2Code whole_;
  uint32_t pairs_ = 1;
};

uint32_t regexFlags(bool ignoreCase) noexcept { return ignoreCase ? kBaseFlags | PCRE2_CASELESS : kBaseFlags; }

const std::shared_ptr<const CompiledRegex>& getCachedRegex(std::string_view pattern, uint32_t flags) {
  ThreadRegexState& state = threadState;
  if (state.last != nullptr && state.last->first.flags == flags && state.last->first.pattern.view() == pattern)
    return state.last->second;
  if (auto found = state.cache.find(KeyView{pattern, flags}); found != state.cache.end()) {
    state.last = &*found;
    return found->second;
  }
  if (state.order.size() > kCacheLimit) state.evictOldest();
  auto compiled = std::make_shared<const CompiledRegex>(pattern, flags);
  const Cache::iterator entry = state.cache.emplace(Key{kvu::kvuStdString(pattern), flags}, std::move(compiled)).first;
  try {
    state.order.push_back(entry);
  } catch (...) {
    state.cache.erase(entry);
    throw;
  }
  state.last = &*entry;
  return entry->second;
}

std::size_t cachedRegexCount() noexcept { return threadState.order.size(); }

std::optional<RegexMatch> findMatch(const CompiledRegex& regex, std::string_view subject, std::size_t start,
                                    MatchMode mode) {
  const pcre2_code* code = mode == MatchMode::Whole ? regex.wholeCode() : regex.code();
  const uint32_t options = mode == MatchMode::NonEmptyAtStart ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
  ThreadRegexState& state = threadState;
  pcre2_match_data* data = state.matchData(regex.pairs());
  const int rc = pcre2_match(code, units(subject), subject.size(), start, options, data, state.matchContext());
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (rc < 0) throw RegexError("Regex error: " + engineMessage(rc));
  return RegexMatch(state.offsets(), regex.pairs());
}

}  // namespace FENU_Regex
