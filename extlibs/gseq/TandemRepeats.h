#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Tandem repeats: places where a unit of bytes occurs several times in a row.
namespace FENU_ExternLib::Gseq {

struct TandemRepeat {
  std::string seq;     // the unit
  uint64_t pos;        // where the first copy starts
  uint64_t singleLen;  // the unit's length
  uint64_t count;      // consecutive copies
};

// For unit lengths from maxLen (0: the length of s / minCount) down to
// minLen and every start, in that order: each primitive unit (not itself a
// repetition of a shorter one) with at least minCount consecutive copies
// and, unless minTotalLen is 0, at least minTotalLen bytes in all, that lies
// inside no repeat found before. Units are compared byte by byte, NULs
// included. minCount or minLen below 1, or a negative maxLen or
// minTotalLen, raise std::invalid_argument.
std::vector<TandemRepeat> findTandemRepeats(std::string_view s, int64_t minCount, int64_t minLen, int64_t maxLen,
                                            int64_t minTotalLen);

}  // namespace FENU_ExternLib::Gseq
