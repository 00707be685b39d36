#include "extlibs/gseq/TandemRepeats.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace FENU_ExternLib::Gseq {

namespace {

void require(bool holds, const char* name, int64_t value, const char* rule) {
  if (!holds)
    throw std::invalid_argument(std::string("findTandemRepeats: ") + name + " must be " + rule + ", not " +
                                std::to_string(value) + "!");
}

// True when the n bytes at p repeat a shorter unit whose length divides n:
// a period i of the block means every i bytes equal the i bytes before.
bool isPeriodic(const char* s, uint64_t p, uint64_t n) {
  for (uint64_t i = 1; i <= n / 2; ++i)
    if (n % i == 0 && std::memcmp(s + p, s + p + i, n - i) == 0) return true;
  return false;
}

bool isCovered(const std::vector<TandemRepeat>& found, uint64_t p, uint64_t length) {
  for (const TandemRepeat& r : found)
    if (r.pos <= p && p + length <= r.pos + r.count * r.singleLen) return true;
  return false;
}

}  // namespace

std::vector<TandemRepeat> findTandemRepeats(std::string_view text, int64_t minCount, int64_t minLen, int64_t maxLen,
                                            int64_t minTotalLen) {
  require(minCount >= 1, "minCount", minCount, "at least 1");
  require(minLen >= 1, "minLen", minLen, "at least 1");
  require(maxLen >= 0, "maxLen", maxLen, "0 or more");
  require(minTotalLen >= 0, "minTotalLen", minTotalLen, "0 or more");
  const char* s = text.data();
  const uint64_t length = text.size(), copies = uint64_t(minCount), total = uint64_t(minTotalLen);
  // Longer units leave no start where minCount copies fit.
  const uint64_t longest = maxLen == 0 ? length / copies : std::min(uint64_t(maxLen), length / copies);

  std::vector<TandemRepeat> found;
  for (uint64_t n = longest; n >= uint64_t(minLen); --n) {
    const uint64_t lastStart = length - copies * n;
    // same: how many bytes from p on equal the bytes n further on (up to the
    // end). The copies of the unit at p are then 1 + same / n. From one start
    // to the next, a run of equal bytes only loses its first byte, so each
    // byte is compared about once per unit length.
    uint64_t same = 0;
    for (uint64_t p = 0; p <= lastStart; ++p) {
      if (same > 0) {
        --same;
      } else {
        while (p + n + same < length && s[p + same] == s[p + n + same]) ++same;
      }
      const uint64_t count = 1 + same / n;
      if (count < copies || (total != 0 && n * count < total)) continue;
      if (isPeriodic(s, p, n) || isCovered(found, p, n * count)) continue;
      found.push_back(TandemRepeat{std::string(s + p, n), p, n, count});
    }
  }
  return found;
}

}  // namespace FENU_ExternLib::Gseq
