#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fenucore/util/Export.h"
#include "fenucore/util/kvuStdString.h"

// Regular expressions over PCRE2 (8-bit code units, never decoded as
// UTF-8): each thread's cache of compiled expressions and the one search
// step that every matching routine shares. Everything here is per thread:
// no lock is taken, and a compiled expression is never used by two threads.
// The static library holding this is linked into each deliverable that
// needs it, so each module has caches of its own.
namespace FENU_Regex {

// A pattern the engine rejects, or a match that reaches one of the
// engine's limits (steps, heap, JIT stack): "Regex error: " and the
// engine's message, for a pattern also " at offset N".
class FENU_VISIBLE RegexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The compile flags of the case-sensitive forms and of the forms that
// ignore case (ASCII letters fold; other bytes match themselves). They are
// part of a cache entry's key.
uint32_t regexFlags(bool ignoreCase) noexcept;

// A compiled pattern: the searching code, and the code that must match a
// whole subject (compiled on its first use).
class CompiledRegex;

// The compiled expression of pattern (all its bytes) and flags from the
// calling thread's cache, compiled and cached on a miss. Once more than
// 1000 expressions are cached, a miss first drops the older half (first in,
// first out; using an entry does not make it younger). A pattern that does
// not compile raises RegexError and is not cached. The result is the
// cache's own entry, valid until the thread's next lookup (which may drop
// it); a copy of it keeps the expression alive after it is dropped.
const std::shared_ptr<const CompiledRegex>& getCachedRegex(std::string_view pattern, uint32_t flags);

// How many expressions the calling thread's cache holds.
std::size_t cachedRegexCount() noexcept;

// The offsets of one match in the subject searched: pair 0 the whole match,
// pair i capturing group i. Read from the thread's match data: valid until
// the thread's next search.
class RegexMatch {
 public:
  RegexMatch(const std::size_t* offsets, std::size_t pairs) noexcept : offsets_(offsets), pairs_(pairs) {}

  // The number of pairs: the pattern's capturing groups plus one.
  std::size_t pairs() const noexcept { return pairs_; }
  // False for a group that took no part in the match.
  bool isSet(std::size_t i) const noexcept { return offsets_[2 * i] != kUnset; }
  std::size_t start(std::size_t i = 0) const noexcept { return offsets_[2 * i]; }
  std::size_t end(std::size_t i = 0) const noexcept { return offsets_[2 * i + 1]; }
  bool empty() const noexcept { return start() == end(); }
  // The bytes of pair i in subject; empty for an unset group.
  std::string_view text(std::string_view subject, std::size_t i) const noexcept {
    return isSet(i) ? subject.substr(start(i), end(i) - start(i)) : std::string_view();
  }

 private:
  static constexpr std::size_t kUnset = ~static_cast<std::size_t>(0);
  const std::size_t* offsets_;
  std::size_t pairs_;
};

// What findMatch looks for.
enum class MatchMode {
  Search,           // the leftmost match at or after start
  NonEmptyAtStart,  // a match beginning at start that is not empty
  Whole,            // a match of the whole subject (start is 0)
};

// One match of regex in subject, the whole text (anchors and look-behind
// see all of it), looking from byte start; none when there is no match.
// Raises RegexError at the engine's limits.
std::optional<RegexMatch> findMatch(const CompiledRegex& regex, std::string_view subject, std::size_t start = 0,
                                    MatchMode mode = MatchMode::Search);

}  // namespace FENU_Regex
