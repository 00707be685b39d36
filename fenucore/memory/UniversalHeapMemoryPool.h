#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <tuple>
#include <utility>

#include "fenucore/memory/HeapMemoryPool.h"
#include "fenucore/memory/MemoryPool.h"

namespace ogm {

inline constexpr std::size_t kSizeClassCount = 23;

// The size of class i: 8, 12, 16, 24, 32, 48, ... 12288, 16384.
constexpr std::size_t sizeClassSize(std::size_t index) {
  return (index % 2 == 0 ? std::size_t{8} : std::size_t{12}) << (index / 2);
}

// The smallest class of at least total bytes, for 16 <= total <= 16384:
// 2^k, or 1.5 * 2^(k-1) when that is enough.
inline std::size_t sizeClassIndex(std::size_t total) {
  const auto k = static_cast<std::size_t>(std::bit_width(total - 1));
  return 2 * (k - 3) - (total <= (std::size_t{3} << (k - 2)) ? 1 : 0);
}

namespace detail {

template <std::size_t S>
using SizeClass = HeapMemoryPool<long, S, 0, 2048>;

template <std::size_t... I>
auto sizeClassesOf(std::index_sequence<I...>)
    -> std::tuple<std::optional<SizeClass<sizeClassSize(I)>>...>;
using SizeClasses = decltype(sizeClassesOf(std::make_index_sequence<kSizeClassCount>()));

// Calls f with class `index` of classes.
template <std::size_t I = 0, class F>
[[gnu::always_inline]] inline auto onSizeClass(SizeClasses& classes, std::size_t index, F&& f) {
  if constexpr (I + 1 < kSizeClassCount) {
    if (index != I) return onSizeClass<I + 1>(classes, index, f);
  }
  return f(*std::get<I>(classes));
}

}  // namespace detail

// A pool for blocks of any size, for one thread: the smallest of 23 size
// classes from 8 to 16384 bytes serves a block, the general heap a larger
// one (allocateLarge). Every block carries a 16-byte header in front of the address handed
// out (its total size, and the back offset to its start), so that it is
// released by that address alone; a request may ask for a prefix area in
// front of the header, which the caller reaches through the back offset:
//
//   block + 0            the caller's prefix, rounded up to a multiple of 8
//   block + P            total size, 64 bits: bytes + P + 16
//   block + P + 8        back offset, 16 bits: P + 16
//   block + P + 16       the caller's bytes: the address handed out
//
// Rounding the prefix keeps every address handed out 8-aligned. Neither
// operation takes a lock; only a refill of a class touches its shared zone
// manager. A block released on another thread goes into that thread's pool,
// into the class of its size.
class UniversalHeapMemoryPoolBase : public MemoryPoolWithUsageCounter<0> {
 public:
  static constexpr std::size_t kLargestClass = 16384;
  static constexpr std::size_t kHeaderSize = 16;
  // The largest prefix whose rounded size and header fit the back offset.
  static constexpr std::size_t kMaxPrefix = 65512;
  static constexpr std::size_t kHugePage = std::size_t{1} << 21;
  static constexpr std::size_t kHugeBlock = 2 * kHugePage;
  // The caller's first bytes of a block of kHugeBlock bytes or more that lie
  // before its huge pages, with the prefix and the header: room for the
  // header of an array's data.
  static constexpr std::size_t kLargeLead = 64;

 protected:
  // Builds the 23 classes, each registered as "UMPB_" + name + "_" + size;
  // the derived pool enters the registry itself, after them.
  explicit UniversalHeapMemoryPoolBase(const char* name);

 public:

  ~UniversalHeapMemoryPoolBase() override;

  const MemoryPoolInfo& getInfo() const override { return info_; }

  // bytes for the caller after a prefix area of prefix bytes; never null.
  // Throws std::bad_alloc when memory runs out or the total size does not
  // fit a size_t, std::length_error for a prefix above kMaxPrefix.
  void* allocate(std::size_t bytes, unsigned short prefix) {
    if (prefix > kMaxPrefix) [[unlikely]] refusePrefix();
    const std::size_t offset = ((std::size_t{prefix} + 7) & ~std::size_t{7}) + kHeaderSize;
    if (bytes > SIZE_MAX - offset) [[unlikely]] throw std::bad_alloc();
    const std::size_t total = bytes + offset;
    auto* block = static_cast<std::byte*>(
        total <= kLargestClass ? detail::onSizeClass(classes_, sizeClassIndex(total),
                                                     [](auto& c) { return c.allocate(); })
                               : allocateLarge(total, offset));
    std::byte* bytesAt = block + offset;
    const uint64_t total64 = total;
    const auto back = static_cast<uint16_t>(offset);
    std::memcpy(bytesAt - 16, &total64, sizeof total64);
    std::memcpy(bytesAt - 8, &back, sizeof back);
    return bytesAt;
  }

  // Takes back a block by the address that allocate handed out.
  void release(void* address) {
    auto* bytesAt = static_cast<std::byte*>(address);
    const uint64_t total = totalSize(address);
    void* block = bytesAt - backOffset(address);
    if (total > kLargestClass) [[unlikely]]
      releaseLarge(block, total);
    else
      detail::onSizeClass(classes_, sizeClassIndex(total), [block](auto& c) { c.free(block); });
  }

  // The header of a block handed out by allocate.
  static uint64_t totalSize(const void* address) {
    uint64_t total;
    std::memcpy(&total, static_cast<const std::byte*>(address) - 16, sizeof total);
    return total;
  }
  static uint16_t backOffset(const void* address) {
    uint16_t back;
    std::memcpy(&back, static_cast<const std::byte*>(address) - 8, sizeof back);
    return back;
  }

 private:
  template <std::size_t... I>
  void makeClasses(std::index_sequence<I...>);
  template <std::size_t... I>
  void destroyClasses(std::index_sequence<I...>);
  [[noreturn]] static void refusePrefix();
  // A block above the largest class from the general heap; offset is the
  // distance from the block to the address handed out. In one of kHugeBlock
  // bytes or more the caller's bytes from kLargeLead on start on a 2 MiB
  // boundary and run over whole 2 MiB pages, which are offered to the kernel
  // as huge pages: their first touch then takes one fault per 2 MiB instead
  // of one per 4 KiB (each fault costs tens of microseconds on a virtual
  // machine). The prefix, the header and the caller's first kLargeLead bytes
  // end the 2 MiB of small pages in front of them: whoever writes the
  // headers of a new array faults in 4 KiB there, and the huge pages are
  // first touched, and zeroed, by those who fill the cells, in parallel when
  // the workers do. The heap serves such a block from a fresh mapping and
  // unmaps it on release, so the last one released is kept and handed to the
  // next request of its size (until a later release takes its place): a
  // large array made again and again is not faulted in again.
  static void* allocateLarge(std::size_t total, std::size_t offset);
  static void releaseLarge(void* block, std::size_t total) noexcept;

  MemoryPoolInfo info_;
  detail::SizeClasses classes_;
};

// The pool for the cells of one thread; Cell and the size tell its use
// apart from other instances and change nothing.
template <class Cell, int CellSize>
class UniversalHeapMemoryPool : public UniversalHeapMemoryPoolBase {
 public:
  explicit UniversalHeapMemoryPool(const char* name) : UniversalHeapMemoryPoolBase(name) { enterRegistry(); }
};

}  // namespace ogm
