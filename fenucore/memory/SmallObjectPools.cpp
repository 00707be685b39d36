#include "fenucore/memory/SmallObjectPools.h"

#include <new>
#include <string>

#include "fenucore/memory/HeapMemoryPool.h"

namespace ogm {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#elif defined(__has_feature)
constexpr bool kPooled = !__has_feature(address_sanitizer);
#else
constexpr bool kPooled = true;
#endif

template <std::size_t S>
using SmallObjectPool = HeapMemoryPool<long, S, 0, 2048 | kThreadSafePoolFlag>;

// A pool lives until the process ends and is never destroyed: objects held
// by static objects destroyed after it, or by threads that end during exit,
// must still be able to give their blocks back.
template <std::size_t S>
[[gnu::noinline]] SmallObjectPool<S>* makePool() {
  return new SmallObjectPool<S>("SmallObjects_" + std::to_string(S));
}

template <std::size_t S>
SmallObjectPool<S>& pool() {
  static SmallObjectPool<S>* const made = makePool<S>();
  return *made;
}

// Calls f with the pool for blocks of the size (at most kLargestSmallObject).
template <class F>
auto onPool(std::size_t bytes, F&& f) {
  switch ((bytes + 7) / 8) {
    case 0:
    case 1:
    case 2:
      return f(pool<16>());
    case 3:
      return f(pool<24>());
    case 4:
      return f(pool<32>());
    case 5:
      return f(pool<40>());
    case 6:
      return f(pool<48>());
    case 7:
      return f(pool<56>());
    default:
      return f(pool<64>());
  }
}

}  // namespace

void* allocateSmallObject(std::size_t bytes) {
  if (!kPooled || bytes > kLargestSmallObject) return ::operator new(bytes);
  return onPool(bytes, [](auto& p) { return p.allocate(); });
}

void freeSmallObject(void* block, std::size_t bytes) noexcept {
  if (!kPooled || bytes > kLargestSmallObject) {
    ::operator delete(block);
    return;
  }
  onPool(bytes, [block](auto& p) { p.free(block); });
}

}  // namespace ogm
