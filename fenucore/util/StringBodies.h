#pragma once

#include <cstddef>
#include <typeinfo>

#include "fenucore/util/kvuStdString.h"

namespace kvu {

// Blocks for many string bodies at once, and back: each still comes from
// and goes to the deliverable's string allocator, but when that is its own
// pool the thread's cache is looked up once for the lot instead of once a
// body. For code that makes or drops bodies by the thousand (a text cut
// into its characters, a list of texts released).

// n blocks, each for one tBaseString built with placement new. Throws
// std::bad_alloc with every block of the call given back.
void allocateStringBodies(void** blocks, std::size_t n);
// n blocks whose bodies were destroyed.
void freeStringBodies(void* const* blocks, std::size_t n) noexcept;

// True when body is a tBaseString itself, so that its destructor may be
// called without the virtual dispatch (before freeStringBodies).
inline bool isPlainStringBody(const kvuStdString::tBaseString& body) noexcept {
  return typeid(body) == typeid(kvuStdString::tBaseString);
}

}  // namespace kvu
