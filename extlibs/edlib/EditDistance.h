#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Edit distance and optimal global alignment of two byte strings over Edlib:
// the first string is Edlib's query, the second its target. A string of
// 2^31 bytes or more raises std::length_error (Edlib counts in int).
namespace FENU_ExternLib::Edlib {

// The edit distance; -1 when Edlib fails.
int64_t distance(std::string_view first, std::string_view second);

// One character per operation of the alignment: '|' match, '+' a byte of
// the first string that the second lacks, '-' a byte of the second that
// the first lacks, '*' mismatch. Empty when Edlib fails.
std::string alignment(std::string_view first, std::string_view second);

// One character per byte of the second string: '.' kept, 'D' deleted, '*'
// substituted; an 'I' marks where the first string has extra bytes before
// that position (a later 'D' or '*' at the position overwrites it).
std::string modifications(std::string_view first, std::string_view second);

// The positions of the second string that the alignment modifies, in
// decimal joined by ","; empty when Edlib fails or the strings are equal.
std::string modificationsLst(std::string_view first, std::string_view second);

}  // namespace FENU_ExternLib::Edlib
