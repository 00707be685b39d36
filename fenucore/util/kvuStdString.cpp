#include "fenucore/util/kvuStdString.h"

#include <new>
#include <ostream>

#include "fenucore/memory/HeapMemoryPool.h"
#include "fenucore/util/StringBodies.h"

namespace kvu {

using Body = kvuStdString::tBaseString;
using StringBodyPool = ogm::HeapMemoryPool<Body, 0, 65536, 3088>;
static_assert(sizeof(Body) == 40, "one body is a vtable pointer and a std::string");

constinit Body::AllocFn Body::allocFn = &Body::allocFnImp;
constinit Body::FreeFn Body::freeFn = &Body::freeFnImp;

namespace {

// The pool lives until the process ends and is never destroyed: strings held
// by static objects that are destroyed after it (or by threads that end
// during exit) must still be able to give their bodies back.
// Made out of line, so that the check for the made pool stays in the
// allocator functions.
[[gnu::noinline]] StringBodyPool* makeStringBodyPool() { return new StringBodyPool("myStringMemoryPool"); }

StringBodyPool& stringBodyPool() {
  static StringBodyPool* const pool = makeStringBodyPool();
  return *pool;
}

}  // namespace

void* Body::allocFnImp() { return stringBodyPool().allocate(); }
void Body::freeFnImp(void* block) { stringBodyPool().free(block); }

void allocateStringBodies(void** blocks, std::size_t n) {
  if (Body::allocFn == &Body::allocFnImp) {
    stringBodyPool().allocateMany(blocks, n);
    return;
  }
  std::size_t made = 0;
  try {
    for (; made < n; ++made) blocks[made] = Body::allocFn();
  } catch (...) {
    freeStringBodies(blocks, made);
    throw;
  }
}

void freeStringBodies(void* const* blocks, std::size_t n) noexcept {
  if (Body::freeFn == &Body::freeFnImp) {
    stringBodyPool().freeMany(blocks, n);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) Body::freeFn(blocks[i]);
}

constinit const kvuStdString::EmptyText kvuStdString::kEmptyText;

const kvuStdString& kvuStdString::nullString() {
  // Never destroyed, for the same reason as the pool.
  static const kvuStdString* const marker = new kvuStdString("NULL\0NULL\0", kNullBytes);
  return *marker;
}

std::ostream& operator<<(std::ostream& out, const kvuStdString& s) { return out << s.str(); }

}  // namespace kvu
