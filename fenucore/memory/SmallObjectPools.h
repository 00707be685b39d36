#pragma once

#include <cstddef>

namespace ogm {

// Blocks for small objects that are made and dropped by the million (type
// objects, syntax-tree nodes): sizes up to kLargestSmallObject come from
// process-wide thread-cached pools of 8-byte steps, which serve a block in a
// few instructions where the general heap takes a hundred. Any thread may
// free a block. A pool keeps its memory for blocks of its size: objects that
// all die at the end of a phase (the tokens of a source) are better left to
// the general heap, which hands their memory to whatever the next phase
// makes. Larger sizes, and every size under AddressSanitizer (which must see
// each use after a free), go to the general heap.
inline constexpr std::size_t kLargestSmallObject = 64;

// Never null; throws std::bad_alloc.
void* allocateSmallObject(std::size_t bytes);
// bytes as given to allocateSmallObject.
void freeSmallObject(void* block, std::size_t bytes) noexcept;

}  // namespace ogm
